#include "platform/ui/classinfo.h"

#include <link.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <iterator>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/sys/textutil.h"
#include "platform/ui/classunload.h"
#include "platform/ui/component.h"

namespace qz {

namespace {

struct NameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return CompareText(a, b) < 0; }
};

// Keyed by the records' own names, hashed without regard to case: every
// component a form description makes is looked up here by its class name.
// Room for the classes a process usually files is made at once. This table
// and the locks below are never freed: a
// module's exit handlers unregister its classes, and one of them may run
// after this library's statics made later than it were destroyed.
using TClassTable = std::unordered_map<std::string_view, const TClassInfo*, TNoCaseHash, TNoCaseEqual>;
TClassTable& ClassTable() {
  static auto* table = [] {
    auto* t = new TClassTable;
    t->reserve(1024);
    return t;
  }();
  return *table;
}

// Held while a registration function runs: records are shared by every
// thread, and a registration may ask about another class.
std::recursive_mutex& RegisterLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

constexpr uint8_t kUnregistered = 0;
constexpr uint8_t kRegistering = 1;
constexpr uint8_t kRegistered = 2;

// The record whose registration function runs on this thread (innermost):
// what it adds needs no lock.
thread_local const TClassInfo* registeringHere = nullptr;

}  // namespace

std::shared_ptr<TLifeToken> LifeTokenOf(const TObject* obj) {
  return obj ? obj->LifeToken() : nullptr;
}
bool LifeTokenAlive(const std::shared_ptr<TLifeToken>& token) {
  return token && token->alive;
}

const char* TypeKindName(TTypeKind kind) {
  switch (kind) {
    case TTypeKind::tkString:
      return "tkString";
    case TTypeKind::tkInteger:
      return "tkInteger";
    case TTypeKind::tkEnumeration:
      return "tkEnumeration";
    case TTypeKind::tkSet:
      return "tkSet";
    case TTypeKind::tkBool:
      return "tkBool";
    case TTypeKind::tkFloat:
      return "tkFloat";
    case TTypeKind::tkClass:
      return "tkClass";
    case TTypeKind::tkMethod:
      return "tkMethod";
  }
  return "?";
}

// ---- TObject ---------------------------------------------------------------

TObject::~TObject() {
  KillLifeToken();
}

const TClassInfo* TObject::StaticClass() {
  static const TClassInfo* info = TClassInfo::Make("TObject", nullptr, nullptr);
  return info;
}
const TClassInfo* TObject::ClassType() const {
  return StaticClass();
}

std::string TObject::ClassName() const {
  return ClassType()->Name();
}

bool TObject::InheritsFrom(const TClassInfo* cls) const {
  return ClassType()->InheritsFrom(cls);
}

bool TObject::InheritsFrom(std::string_view className) const {
  for (const TClassInfo* c = ClassType(); c; c = c->Parent())
    if (SameText(c->Name(), className)) return true;
  return false;
}

TMethod TObject::MethodAddress(std::string_view name) {
  const TMethodInfo* m = ClassType()->FindMethod(name);
  return m ? m->Bind(*this) : TMethod{};
}

std::string TObject::MethodName(const TMethod& method) const {
  if (!method.Code || method.Data != static_cast<const void*>(this)) return "";
  for (const TClassInfo* c = ClassType(); c; c = c->Parent())
    for (const TMethodInfo& m : c->OwnMethods())
      if (m.CodeId == method.CodeId) return m.Name;
  return "";
}

std::shared_ptr<TLifeToken> TObject::LifeToken() const {
  if (!life_) life_ = std::make_shared<TLifeToken>();
  return life_;
}

void TObject::KillLifeToken() {
  if (life_) life_->alive = false;
}

// ---- enumerations, identifiers, sets --------------------------------------

std::string TEnumType::ValueName(int64_t v) const {
  return v >= 0 && v < int64_t(Values.size()) ? Values[size_t(v)] : std::string();
}

int TEnumType::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < Values.size(); ++i)
    if (SameText(Values[i], name)) return int(i);
  return -1;
}

bool TIdentTable::IdentToInt(std::string_view ident, int32_t& value) const {
  for (const auto& [name, v] : Entries)
    if (SameText(name, ident)) {
      value = v;
      return true;
    }
  return false;
}

bool TIdentTable::IntToIdent(int32_t value, std::string& ident) const {
  for (const auto& [name, v] : Entries)
    if (v == value) {
      ident = name;
      return true;
    }
  return false;
}

std::string SetToString(const TEnumType& elem, int64_t mask, bool brackets) {
  std::string out;
  for (size_t i = 0; i < elem.Values.size() && i < 64; ++i)
    if (mask & (int64_t(1) << i)) {
      if (!out.empty()) out += ',';
      out += elem.Values[i];
    }
  return brackets ? "[" + out + "]" : out;
}

bool StringToSet(const TEnumType& elem, std::string_view text, int64_t& mask) {
  std::string t = Trim(text);
  if (!t.empty() && t.front() == '[') {
    if (t.back() != ']') return false;
    t = t.substr(1, t.size() - 2);
  }
  int64_t result = 0;
  size_t pos = 0;
  while (pos <= t.size()) {
    size_t comma = t.find(',', pos);
    std::string item =
        Trim(std::string_view(t).substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (!item.empty()) {
      int i = elem.IndexOf(item);
      if (i < 0) return false;
      result |= int64_t(1) << i;
    } else if (comma != std::string::npos) {
      return false;  // "a,,b"
    }
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  mask = result;
  return true;
}

// ---- class records ---------------------------------------------------------

// Not inlined: the return address is in the code of the class's module.
__attribute__((noinline)) TClassInfo* TClassInfo::Make(const char* name, const TClassInfo* parent,
                                                       RegisterFn reg) {
  // Lives as long as its module.
  auto* info = new TClassInfo(name, parent, reg, __builtin_return_address(0));
  if (!reg) info->regState_ = kRegistered;
  ClassTable().insert_or_assign(std::string_view(info->name_), info);
  return info;
}

void TClassInfo::EnsureRegistered() const {
  if (std::atomic_ref<uint8_t>(const_cast<uint8_t&>(regState_)).load(std::memory_order_acquire) ==
      kRegistered)
    return;
  std::lock_guard<std::recursive_mutex> hold(RegisterLock());
  auto* self = const_cast<TClassInfo*>(this);
  std::atomic_ref<uint8_t> state(self->regState_);
  // Registered meanwhile, or being registered further up this thread's stack.
  if (state.load(std::memory_order_relaxed) != kUnregistered) return;
  state.store(kRegistering, std::memory_order_relaxed);
  const TClassInfo* outer = registeringHere;
  registeringHere = this;
  try {
    if (reg_) reg_(*self);
  } catch (...) {
    registeringHere = outer;
    state.store(kUnregistered, std::memory_order_relaxed);
    throw;
  }
  registeringHere = outer;
  state.store(kRegistered, std::memory_order_release);
}

std::deque<TMethodInfo>& TClassInfo::MethodsMade() {
  if (!methods_) methods_ = std::make_unique<std::deque<TMethodInfo>>();
  return *methods_;
}

TClassInfo::TPropList TClassInfo::OwnProps() const {
  EnsureRegistered();
  return {firstProp_, propCount_};
}

const std::deque<TMethodInfo>& TClassInfo::OwnMethods() const {
  EnsureRegistered();
  static const std::deque<TMethodInfo> none;
  return methods_ ? *methods_ : none;
}

bool TClassInfo::CanCreate() const {
  EnsureRegistered();
  return factory_ != nullptr;
}

namespace {
// Held while an index is made: records are shared by every thread.
std::mutex& IndexLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

// An open-addressed table of the chain's properties, at most half full,
// the most basic class's first so that a redeclared one takes the place of
// the inherited one.
void TClassInfo::IndexPropsLocked() {
  std::vector<const TClassInfo*> chain;
  size_t count = 0;
  for (const TClassInfo* c = this; c; c = c->parent_) {
    chain.push_back(c);
    count += c->propCount_;
  }
  size_t size = 4;
  while (size < count * 2) size *= 2;
  std::vector<const TPropNode*> index(size, nullptr);
  const size_t mask = size - 1;
  for (auto c = chain.rbegin(); c != chain.rend(); ++c)
    for (const TPropNode* n = (*c)->firstProp_; n; n = n->Next) {
      size_t i = n->Hash & mask;
      while (index[i] && !(index[i]->Hash == n->Hash && SameText(index[i]->Info.Name, n->Info.Name)))
        i = (i + 1) & mask;
      index[i] = n;
    }
  propIndex_ = std::move(index);
}

bool TClassInfo::InheritsFrom(const TClassInfo* other) const {
  for (const TClassInfo* c = this; c; c = c->parent_)
    if (c == other) return true;
  return false;
}

const TPropInfo* TClassInfo::FindProp(std::string_view name) const {
  if (name.empty()) return nullptr;
  if (!std::atomic_ref<bool>(const_cast<bool&>(indexed_)).load(std::memory_order_acquire)) {
    for (const TClassInfo* c = this; c; c = c->parent_) c->EnsureRegistered();
    std::lock_guard<std::mutex> hold(IndexLock());
    std::atomic_ref<bool> indexed(const_cast<bool&>(indexed_));
    if (!indexed.load(std::memory_order_relaxed)) {
      const_cast<TClassInfo*>(this)->IndexPropsLocked();
      indexed.store(true, std::memory_order_release);
    }
  }
  const size_t hash = TNoCaseHash()(name);
  const size_t mask = propIndex_.size() - 1;
  for (size_t i = hash & mask; propIndex_[i]; i = (i + 1) & mask)
    if (propIndex_[i]->Hash == hash && SameText(propIndex_[i]->Info.Name, name)) return &propIndex_[i]->Info;
  return nullptr;
}

const TMethodInfo* TClassInfo::FindMethod(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (const TClassInfo* c = this; c; c = c->parent_)
    for (const TMethodInfo& m : c->OwnMethods())
      if (SameText(m.Name, name)) return &m;
  return nullptr;
}

std::vector<const TPropInfo*> TClassInfo::AllProps() const {
  std::vector<const TClassInfo*> chain;
  for (const TClassInfo* c = this; c; c = c->parent_) chain.push_back(c);
  std::vector<const TPropInfo*> out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const TPropInfo& p : (*it)->OwnProps()) {
      // A redeclared property replaces the inherited one in place.
      auto same =
          std::find_if(out.begin(), out.end(), [&](const TPropInfo* q) { return SameText(q->Name, p.Name); });
      if (same != out.end())
        *same = &p;
      else
        out.push_back(&p);
    }
  return out;
}

namespace {
// Room for one more record of the store of every class's properties, kept
// in blocks; never freed, as the records are not (see ClassTable). Taken
// under the registration lock.
void* PropNodePlace(size_t size) {
  constexpr size_t kPerBlock = 64;
  static char* block = nullptr;
  static size_t used = kPerBlock;
  if (used == kPerBlock) {
    block = static_cast<char*>(::operator new(size* kPerBlock));
    used = 0;
  }
  return block + size * used++;
}
}  // namespace

TPropInfo& TClassInfo::AddProp(TPropInfo&& info) {
  // Its own registration comes first; outside it, the store and the list
  // are taken under the lock it holds.
  std::unique_lock<std::recursive_mutex> hold;
  if (registeringHere != this) {
    EnsureRegistered();
    hold = std::unique_lock<std::recursive_mutex>(RegisterLock());
  }
  const size_t hash = TNoCaseHash()(info.Name);
  TPropNode** tail = &firstProp_;
  for (TPropNode* n = firstProp_; n; n = n->Next) {
    if (n->Hash == hash && SameText(n->Info.Name, info.Name)) {
      n->Info = std::move(info);  // where an index has it already
      return n->Info;
    }
    tail = &n->Next;
  }
  auto* node = ::new (PropNodePlace(sizeof(TPropNode))) TPropNode{std::move(info), hash, nullptr};
  *tail = node;
  ++propCount_;
  if (std::atomic_ref<bool>(indexed_).load()) {
    std::lock_guard<std::mutex> index(IndexLock());
    IndexPropsLocked();
  }
  return node->Info;
}

void TClassInfo::AddMethod(TMethodInfo info) {
  if (registeringHere != this) EnsureRegistered();
  std::deque<TMethodInfo>& methods = MethodsMade();
  for (TMethodInfo& m : methods)
    if (m.Name.size() == info.Name.size() && SameText(m.Name, info.Name)) {
      m = std::move(info);
      return;
    }
  methods.push_back(std::move(info));
}

void TClassInfo::SetFactory(TComponentFactory f) {
  if (registeringHere != this) EnsureRegistered();
  factory_ = f;
}

TComponent* TClassInfo::Create(TComponent* owner) const {
  EnsureRegistered();
  return factory_ ? factory_(owner) : nullptr;
}

namespace {

// The classes named for building on demand, not built yet; never freed (see
// ClassTable): it is first used long after a plug-in's exit handler is made.
std::map<std::string, const TClassInfo* (*)(), NameLess>& ClassMakers() {
  static auto* makers = new std::map<std::string, const TClassInfo* (*)(), NameLess>;
  return *makers;
}
std::mutex& MakersLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

}  // namespace

const TClassInfo* FindClass(std::string_view name) {
  auto& t = ClassTable();
  auto it = t.find(name);
  if (it != t.end()) return it->second;
  const std::string key(name);
  // The named class itself, or else every named one: the name may be an
  // ancestor that building one of them would have made.
  std::vector<const TClassInfo* (*)()> make;
  {
    std::lock_guard<std::mutex> hold(MakersLock());
    auto& makers = ClassMakers();
    if (makers.empty()) return nullptr;
    auto m = makers.find(key);
    if (m != makers.end()) {
      make.push_back(m->second);
      makers.erase(m);
    } else {
      for (const auto& [makerName, fn] : makers) make.push_back(fn);
      makers.clear();
    }
  }
  for (auto* fn : make) fn();
  it = t.find(key);
  return it == t.end() ? nullptr : it->second;
}

void RegisterClasses(std::initializer_list<const TClassInfo*> classes) {
  (void)classes;  // building each record (to get the pointer) registered it
}

void RegisterClassMakers(std::initializer_list<TClassMaker> makers) {
  std::lock_guard<std::mutex> hold(MakersLock());
  for (const TClassMaker& m : makers)
    if (m.Name && m.Make && !ClassTable().count(m.Name)) ClassMakers().emplace(m.Name, m.Make);
}

namespace {

// The address ranges (loaded segments) of the loaded object that holds the
// address; none when no object holds it.
std::vector<std::pair<uintptr_t, uintptr_t>> ModuleRanges(const void* address) {
  struct TFind {
    uintptr_t at;
    std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
  } find{reinterpret_cast<uintptr_t>(address), {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto& f = *static_cast<TFind*>(data);
        std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
        bool holds = false;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          ranges.emplace_back(start, start + ph.p_memsz);
          holds |= f.at >= start && f.at - start < ph.p_memsz;
        }
        if (!holds) return 0;
        f.ranges = std::move(ranges);
        return 1;
      },
      &find);
  return find.ranges;
}

}  // namespace

void UnregisterClassesOf(const void* addressInModule) {
  const auto ranges = ModuleRanges(addressInModule);
  const auto inModule = [&](const void* p) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    return std::any_of(ranges.begin(), ranges.end(),
                       [at](const auto& r) { return at >= r.first && at < r.second; });
  };
  {
    // Named classes of the module that were never built go unbuilt.
    std::lock_guard<std::mutex> hold(MakersLock());
    auto& makers = ClassMakers();
    for (auto m = makers.begin(); m != makers.end();)
      m = inModule(reinterpret_cast<const void*>(m->second)) ? makers.erase(m) : std::next(m);
  }
  std::lock_guard<std::recursive_mutex> hold(RegisterLock());
  auto& t = ClassTable();
  for (auto it = t.begin(); it != t.end();) {
    if (inModule(it->second->origin_)) {
      // A registration function that never ran never will: its code goes.
      auto* info = const_cast<TClassInfo*>(it->second);
      if (info->regState_ == kUnregistered) info->reg_ = nullptr;
      // Kept, never freed: the destructors of its handlers' closures are
      // code of the library that goes.
      static auto* retired = new std::vector<const TClassInfo*>;
      retired->push_back(it->second);
      it = t.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace qz
