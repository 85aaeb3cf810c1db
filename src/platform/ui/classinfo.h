// Class information: every class has a name and a parent class, and
// registers its published properties and methods, reached by name.
//
// One static record per class, built on first use by the class's own
// registration function (explicit, never a static constructor that a linker
// could drop). A class's lookups see its own properties and its parents'.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/sys/textutil.h"  // SameText, as the class library compares names
#include "platform/ui/events.h"

namespace qz {

class TClassInfo;

// The object as a T when its class is T or one of T's descendants, else
// null: dynamic_cast by a walk up the class records, cheaper than a search of
// the run-time type graph (forms sort hundreds of components by kind). T
// must have a class record; during construction, as with dynamic_cast, the
// object is of the class whose constructor runs.
template <class T, class O>
T* ClassCast(O* o) {
  return o && o->InheritsFrom(T::StaticClass()) ? static_cast<T*>(o) : nullptr;
}

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject();

  static const TClassInfo* StaticClass();
  virtual const TClassInfo* ClassType() const;
  std::string ClassName() const;
  bool InheritsFrom(const TClassInfo* cls) const;
  bool InheritsFrom(std::string_view className) const;  // case-insensitive
  template <class T>
  bool Is() const {
    return InheritsFrom(T::StaticClass());
  }

  // Published methods by name: the bound handler, or an empty one.
  TMethod MethodAddress(std::string_view name);
  // The published name of a handler bound to this object, or "".
  std::string MethodName(const TMethod& method) const;

  std::shared_ptr<TLifeToken> LifeToken() const;

 protected:
  // Weak references to this object read null from here on.
  void KillLifeToken();

 private:
  mutable std::shared_ptr<TLifeToken> life_;
};

// A reference that reads null once its object is destroyed.
template <class T>
class TWeakRef {
 public:
  TWeakRef() = default;
  TWeakRef(T* p) { Reset(p); }  // NOLINT
  TWeakRef& operator=(T* p) {
    Reset(p);
    return *this;
  }
  void Reset(T* p = nullptr) {
    p_ = p;
    token_ = p ? p->LifeToken() : nullptr;
  }
  T* Get() const { return token_ && token_->alive ? p_ : nullptr; }
  T* operator->() const { return Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  operator T*() const { return Get(); }  // NOLINT

 private:
  T* p_ = nullptr;
  std::shared_ptr<TLifeToken> token_;
};

enum class TTypeKind { tkString, tkInteger, tkEnumeration, tkSet, tkBool, tkFloat, tkClass, tkMethod };
const char* TypeKindName(TTypeKind kind);

// Names of the values of an enumeration (values 0..n-1), also the element
// type of a set.
struct TEnumType {
  std::string Name;
  std::vector<std::string> Values;
  std::string ValueName(int64_t v) const;    // "" when out of range
  int IndexOf(std::string_view name) const;  // -1 when unknown; case-insensitive
};

// Identifier table of an integer type (colours, cursors, character sets).
struct TIdentTable {
  std::string TypeName;
  std::vector<std::pair<std::string, int32_t>> Entries;
  bool IdentToInt(std::string_view ident, int32_t& value) const;  // case-insensitive
  bool IntToIdent(int32_t value, std::string& ident) const;
};

// Set text "[a,b]" <-> bit mask (bit i = value i of the element type).
std::string SetToString(const TEnumType& elem, int64_t mask, bool brackets = true);
bool StringToSet(const TEnumType& elem, std::string_view text, int64_t& mask);

// How a property is read and written: which of the accessor pairs below it
// serves (by the value type its getter returns).
enum class TPropAccess : uint8_t { None, Str, Ord, Float, Obj, Method };

// A published property. Its getter and setter are small callables kept in
// the record itself (no allocation of their own), each called through one
// plain function pointer; the accessors of the other value types read as
// empty (a default value, no write).
struct TPropInfo {
  std::string Name;
  TTypeKind Kind = TTypeKind::tkInteger;
  std::string TypeName;                 // declared type: "string", "Integer", "TFont", "TComboBoxStyle" ...
  const TEnumType* Enum = nullptr;      // enumeration names, or a set's element names
  const TIdentTable* Idents = nullptr;  // named values of an integer type
  const std::type_info* EventSig = nullptr;

  std::string GetStr(TObject& o) const { return Get<std::string>(o); }
  void SetStr(TObject& o, const std::string& v) const { Set<std::string>(o, v); }
  int64_t GetOrd(TObject& o) const { return Get<int64_t>(o); }  // integer, enumeration, set, Boolean
  void SetOrd(TObject& o, int64_t v) const { Set<int64_t>(o, v); }
  double GetFloat(TObject& o) const { return Get<double>(o); }
  void SetFloat(TObject& o, double v) const { Set<double>(o, v); }
  TObject* GetObj(TObject& o) const { return Get<TObject*>(o); }
  void SetObj(TObject& o, TObject* v) const { Set<TObject*>(o, v); }
  TMethod GetMethod(TObject& o) const { return Get<TMethod>(o); }
  // False when the handler is refused (or the property is no event).
  bool SetMethod(TObject& o, const TMethod& m) const { return Set<TMethod>(o, m); }

  TPropAccess Access() const { return access_; }
  bool Readable() const { return get_ != nullptr; }
  bool Writable() const { return set_ != nullptr; }

  // The getter, f(TObject&) -> V, and the setter, f(TObject&, const V&)
  // (-> bool for a TMethod: whether it took the handler), for V one of
  // std::string, int64_t, double, TObject* and TMethod. A callable is
  // trivially copyable and at most two pointers in size (a pointer to
  // member function, a lambda holding one).
  template <class V, class F>
  void SetGetter(F f) {
    Bind<V>(f, getData_);
    get_ = reinterpret_cast<TAnyFn>(&CallGet<V, F>);
  }
  template <class V, class F>
  void SetSetter(F f) {
    Bind<V>(f, setData_);
    set_ = reinterpret_cast<TAnyFn>(&CallSet<V, F>);
  }

 private:
  using TAnyFn = void (*)();
  template <class V>
  using TSetResult = std::conditional_t<std::is_same_v<V, TMethod>, bool, void>;
  template <class V>
  static constexpr TPropAccess AccessOf() {
    if constexpr (std::is_same_v<V, std::string>) return TPropAccess::Str;
    if constexpr (std::is_same_v<V, int64_t>) return TPropAccess::Ord;
    if constexpr (std::is_same_v<V, double>) return TPropAccess::Float;
    if constexpr (std::is_same_v<V, TObject*>) return TPropAccess::Obj;
    if constexpr (std::is_same_v<V, TMethod>) return TPropAccess::Method;
    return TPropAccess::None;
  }
  template <class V, class F>
  void Bind(const F& f, unsigned char* data) {
    static_assert(AccessOf<V>() != TPropAccess::None, "no accessor for this value type");
    static_assert(sizeof(F) <= kDataSize && alignof(F) <= alignof(void*) && std::is_trivially_copyable_v<F>,
                  "a property accessor is a small trivially copyable callable");
    if (access_ != AccessOf<V>()) get_ = set_ = nullptr;  // a getter and setter of one value type
    access_ = AccessOf<V>();
    ::new (static_cast<void*>(data)) F(f);
  }
  template <class V, class F>
  static V CallGet(const unsigned char* data, TObject& o) {
    return (*std::launder(reinterpret_cast<const F*>(data)))(o);
  }
  template <class V, class F>
  static TSetResult<V> CallSet(const unsigned char* data, TObject& o, const V& v) {
    return (*std::launder(reinterpret_cast<const F*>(data)))(o, v);
  }
  template <class V>
  V Get(TObject& o) const {
    if (access_ != AccessOf<V>() || !get_) return V{};
    return reinterpret_cast<V (*)(const unsigned char*, TObject&)>(get_)(getData_, o);
  }
  template <class V>
  TSetResult<V> Set(TObject& o, const V& v) const {
    if (access_ != AccessOf<V>() || !set_) return TSetResult<V>();
    return reinterpret_cast<TSetResult<V> (*)(const unsigned char*, TObject&, const V&)>(set_)(setData_, o,
                                                                                               v);
  }

  static constexpr size_t kDataSize = 2 * sizeof(void*);
  TPropAccess access_ = TPropAccess::None;
  TAnyFn get_ = nullptr;
  TAnyFn set_ = nullptr;
  alignas(void*) unsigned char getData_[kDataSize] = {};
  alignas(void*) unsigned char setData_[kDataSize] = {};
};

struct TMethodInfo {
  std::string Name;
  const std::type_info* Sig = nullptr;
  const void* CodeId = nullptr;
  // The handler bound to an object of the class (a plain function: the
  // method is known when the class registers it).
  TMethod (*Bind)(TObject&) = nullptr;
};

class TComponent;
// Makes a component of the class (a plain function, as the class knows it).
using TComponentFactory = TComponent* (*)(TComponent* owner);

class TClassInfo {
 public:
  using RegisterFn = void (*)(TClassInfo&);
  // Builds the record and files it by name. The class's registration
  // function (its properties, methods and factory) runs once, on the first
  // question about them: a module registers many classes a process never
  // builds, and loading it should cost little.
  static TClassInfo* Make(const char* name, const TClassInfo* parent, RegisterFn reg);

  const std::string& Name() const { return name_; }
  const TClassInfo* Parent() const { return parent_; }
  bool InheritsFrom(const TClassInfo* other) const;

  // Searched up the chain; case-insensitive; nullptr when absent.
  const TPropInfo* FindProp(std::string_view name) const;
  const TMethodInfo* FindMethod(std::string_view name) const;
  // Every published property, the most basic class's first.
  std::vector<const TPropInfo*> AllProps() const;
  class TPropList;
  // The class's own properties in the order they were registered.
  TPropList OwnProps() const;
  const std::deque<TMethodInfo>& OwnMethods() const;

  // Replaces an own property of that name (in place: its address stays).
  // Properties are registered by the class's registration function; each
  // class's index of its own and inherited properties is made by its first
  // FindProp (a property added after that is found in this class's own
  // look-ups, not in its descendants' already indexed).
  TPropInfo& AddProp(TPropInfo&& info);
  void AddMethod(TMethodInfo info);
  void SetFactory(TComponentFactory f);
  // A new instance by class, for classes that registered a factory.
  TComponent* Create(TComponent* owner) const;
  bool CanCreate() const;

 private:
  friend void UnregisterClassesOf(const void* addressInModule);
  TClassInfo(const char* name, const TClassInfo* parent, RegisterFn reg, const void* origin)
      : name_(name), parent_(parent), reg_(reg), origin_(origin) {}
  // Runs the registration function if it has not run (or is not running on
  // this thread); other threads wait for it.
  void EnsureRegistered() const;
  // The index of the chain's properties; under the index lock.
  void IndexPropsLocked();

  std::string name_;
  const TClassInfo* parent_;
  RegisterFn reg_;
  // An address in the code of the class's module (its records go when it
  // is unloaded).
  const void* origin_;
  // 0 not registered, 1 registering, 2 registered; read atomically.
  uint8_t regState_ = 0;
  bool indexed_ = false;
  // The own properties, in the order registered: records of one shared
  // store that is never freed (addresses stay; most classes publish a
  // handful of properties, and a store of their own would be mostly empty).
  struct TPropNode;
  TPropNode* firstProp_ = nullptr;
  uint32_t propCount_ = 0;
  // The own methods, made by the first added: most classes publish none.
  std::deque<TMethodInfo>& MethodsMade();
  std::unique_ptr<std::deque<TMethodInfo>> methods_;
  // The properties of the whole chain by name, open-addressed on
  // TNoCaseHash, a redeclared property in place of the inherited one: a
  // form looks up hundreds of properties by name as it is built, each found
  // by one probe. Made by the class's first lookup, under a lock, and marked
  // done by indexed_ (read atomically).
  std::vector<const TPropNode*> propIndex_;
  TComponentFactory factory_ = nullptr;
};

// A property record with its place in the class's list.
struct TClassInfo::TPropNode {
  TPropInfo Info;
  size_t Hash = 0;  // TNoCaseHash of the name
  TPropNode* Next = nullptr;
};

// The own properties of a class, in the order registered.
class TClassInfo::TPropList {
 public:
  class TIterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TPropInfo;
    using difference_type = std::ptrdiff_t;
    using pointer = const TPropInfo*;
    using reference = const TPropInfo&;
    TIterator() = default;
    explicit TIterator(const TPropNode* n) : n_(n) {}
    reference operator*() const { return n_->Info; }
    pointer operator->() const { return &n_->Info; }
    TIterator& operator++() {
      n_ = n_->Next;
      return *this;
    }
    TIterator operator++(int) {
      TIterator was = *this;
      n_ = n_->Next;
      return was;
    }
    bool operator==(const TIterator&) const = default;

   private:
    const TPropNode* n_ = nullptr;
  };
  TPropList(const TPropNode* first, size_t count) : first_(first), count_(count) {}
  TIterator begin() const { return TIterator(first_); }
  TIterator end() const { return TIterator(); }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  const TPropNode* first_;
  size_t count_;
};

// Classes by name: every class whose record has been built, and those named
// for building on demand (RegisterClassMakers).
const TClassInfo* FindClass(std::string_view name);
// Builds the records of the given classes (a module's init function).
void RegisterClasses(std::initializer_list<const TClassInfo*> classes);

// A class named before its record is built: its record is made the first
// time FindClass asks for it. A name of no built record makes every named
// one (it may be an ancestor of one of them, found by name once any of its
// descendants is built), so a module that names its classes this way finds
// the same classes as one that builds them all, without making the records
// of the classes no form of the process uses.
struct TClassMaker {
  const char* Name;
  const TClassInfo* (*Make)();
};
#define QZ_CLASS_MAKER(Cls) \
  ::qz::TClassMaker {       \
#Cls, &Cls::StaticClass \
  }
void RegisterClassMakers(std::initializer_list<TClassMaker> makers);

// Typed registration on top of the record. Getters and setters are member
// functions, data members or callables taking C&; a setter of nullptr makes
// the property read-only.
template <class C>
class TClassBuilder {
 public:
  explicit TClassBuilder(TClassInfo& ci) : ci_(ci) {}
  TClassInfo& Info() { return ci_; }

  template <class G, class S>
  TClassBuilder& Str(const char* name, G get, S set) {
    TPropInfo p = Base(name, TTypeKind::tkString, "string");
    p.SetGetter<std::string>([get](TObject& o) { return std::string(std::invoke(get, Self(o))); });
    if constexpr (!std::is_null_pointer_v<S>)
      p.SetSetter<std::string>([set](TObject& o, const std::string& v) { std::invoke(set, Self(o), v); });
    ci_.AddProp(std::move(p));
    return *this;
  }
  template <class G, class S>
  TClassBuilder& Int(const char* name, G get, S set, const char* typeName = "Integer",
                     const TIdentTable* idents = nullptr) {
    TPropInfo p = Base(name, TTypeKind::tkInteger, typeName);
    p.Idents = idents;
    p.SetGetter<int64_t>([get](TObject& o) { return int64_t(std::invoke(get, Self(o))); });
    if constexpr (!std::is_null_pointer_v<S>)
      p.SetSetter<int64_t>([set](TObject& o, int64_t v) { InvokeSet(set, Self(o), v); });
    ci_.AddProp(std::move(p));
    return *this;
  }
  template <class G, class S>
  TClassBuilder& Bool(const char* name, G get, S set) {
    TPropInfo p = Base(name, TTypeKind::tkBool, "Boolean");
    p.SetGetter<int64_t>([get](TObject& o) { return int64_t(bool(std::invoke(get, Self(o)))); });
    if constexpr (!std::is_null_pointer_v<S>)
      p.SetSetter<int64_t>([set](TObject& o, int64_t v) { std::invoke(set, Self(o), v != 0); });
    ci_.AddProp(std::move(p));
    return *this;
  }
  template <class G, class S>
  TClassBuilder& Float(const char* name, G get, S set, const char* typeName = "Double") {
    TPropInfo p = Base(name, TTypeKind::tkFloat, typeName);
    p.SetGetter<double>([get](TObject& o) { return double(std::invoke(get, Self(o))); });
    if constexpr (!std::is_null_pointer_v<S>)
      p.SetSetter<double>([set](TObject& o, double v) { std::invoke(set, Self(o), v); });
    ci_.AddProp(std::move(p));
    return *this;
  }
  // Enumerations; values outside the type's range are refused by the
  // by-name layer before the setter sees them.
  template <class G, class S>
  TClassBuilder& Enum(const char* name, G get, S set, const TEnumType& type) {
    TPropInfo p = Base(name, TTypeKind::tkEnumeration, type.Name.c_str());
    p.Enum = &type;
    p.SetGetter<int64_t>([get](TObject& o) { return int64_t(std::invoke(get, Self(o))); });
    if constexpr (!std::is_null_pointer_v<S>)
      p.SetSetter<int64_t>([set](TObject& o, int64_t v) { InvokeSet(set, Self(o), v); });
    ci_.AddProp(std::move(p));
    return *this;
  }
  // Sets as a bit mask over the element type.
  template <class G, class S>
  TClassBuilder& Set(const char* name, G get, S set, const TEnumType& elem, const char* typeName) {
    TPropInfo p = Base(name, TTypeKind::tkSet, typeName);
    p.Enum = &elem;
    p.SetGetter<int64_t>([get](TObject& o) { return int64_t(std::invoke(get, Self(o))); });
    if constexpr (!std::is_null_pointer_v<S>)
      p.SetSetter<int64_t>([set](TObject& o, int64_t v) { InvokeSet(set, Self(o), v); });
    ci_.AddProp(std::move(p));
    return *this;
  }
  // Object properties (TFont, TStrings ...). The setter, when given, takes
  // the object to copy from or to hold.
  template <class G, class S>
  TClassBuilder& Obj(const char* name, G get, S set, const char* typeName) {
    TPropInfo p = Base(name, TTypeKind::tkClass, typeName);
    p.SetGetter<TObject*>([get](TObject& o) -> TObject* { return std::invoke(get, Self(o)); });
    if constexpr (!std::is_null_pointer_v<S>) {
      p.SetSetter<TObject*>([set](TObject& o, TObject* v) {
        using Arg =
            std::remove_pointer_t<std::decay_t<decltype(std::invoke(std::declval<G>(), std::declval<C&>()))>>;
        if (!v) {
          std::invoke(set, Self(o), static_cast<Arg*>(nullptr));
          return;
        }
        if (auto* typed = dynamic_cast<Arg*>(v)) std::invoke(set, Self(o), typed);
      });
    }
    ci_.AddProp(std::move(p));
    return *this;
  }
  template <class G>
  TClassBuilder& Obj(const char* name, G get, const char* typeName) {
    return Obj(name, get, nullptr, typeName);
  }
  // An event stored in a TEvent member.
  template <class Ev>
  TClassBuilder& Event(const char* name, Ev C::*field, const char* typeName = "TNotifyEvent") {
    TPropInfo p = Base(name, TTypeKind::tkMethod, typeName);
    p.EventSig = &Ev::Signature();
    p.SetGetter<TMethod>([field](TObject& o) { return (Self(o).*field).Method(); });
    p.SetSetter<TMethod>([field](TObject& o, const TMethod& m) { return (Self(o).*field).Assign(m); });
    ci_.AddProp(std::move(p));
    return *this;
  }
  // A published method (an event handler found by name), bound as Ev.
  template <class Ev, auto M>
  TClassBuilder& Method(const char* name) {
    TMethodInfo m;
    m.Name = name;
    m.Sig = &Ev::Signature();
    m.CodeId = &kMethodId<M>;
    m.Bind = [](TObject& o) { return Ev::template Bind<M>(&Self(o)).Method(); };
    ci_.AddMethod(std::move(m));
    return *this;
  }
  // Creation by class name.
  TClassBuilder& Factory() {
    ci_.SetFactory([](TComponent* owner) -> TComponent* { return new C(owner); });
    return *this;
  }

 private:
  static C& Self(TObject& o) { return static_cast<C&>(o); }
  template <class S>
  static void InvokeSet(S& set, C& c, int64_t v) {
    CallSet(set, c, v);
  }
  // Converts the stored integer to whatever the setter takes (int, enum ...).
  template <class S>
  static void CallSet(S& set, C& c, int64_t v) {
    if constexpr (std::is_member_function_pointer_v<S>) {
      CallMember(set, c, v);
    } else if constexpr (std::is_member_object_pointer_v<S>) {
      using M = std::remove_reference_t<decltype(c.*set)>;
      c.*set = static_cast<M>(v);
    } else {
      std::invoke(set, c, v);
    }
  }
  template <class R, class K, class A>
  static void CallMember(R (K::*set)(A), C& c, int64_t v) {
    (c.*set)(static_cast<std::decay_t<A>>(v));
  }
  TPropInfo Base(const char* name, TTypeKind kind, const char* typeName) {
    TPropInfo p;
    p.Name = name;
    p.Kind = kind;
    p.TypeName = typeName;
    return p;
  }
  TClassInfo& ci_;
};

}  // namespace qz

// Declares the class record of a class (inside the class body).
#define QZ_CLASS(Cls)                                 \
 public:                                              \
  static const ::qz::TClassInfo* StaticClass();       \
  const ::qz::TClassInfo* ClassType() const override; \
                                                      \
 private:

// Defines it (in the class's .cpp). RegFn(TClassInfo&) registers the
// published properties and methods; it runs once, on first use.
#define QZ_IMPLEMENT_CLASS(Cls, ParentCls, RegFn)                                                        \
  const ::qz::TClassInfo* Cls::StaticClass() {                                                           \
    static const ::qz::TClassInfo* info = ::qz::TClassInfo::Make(#Cls, ParentCls::StaticClass(), RegFn); \
    return info;                                                                                         \
  }                                                                                                      \
  const ::qz::TClassInfo* Cls::ClassType() const {                                                       \
    return StaticClass();                                                                                \
  }
