/*
 * Implements late-bound calls on dispatch objects and the creation of objects by ProgID.
 * CallMethod, GetProperty and SetProperty funnel into Call, which widens byte texts in the
 * arguments, invokes the target and copies changed by-reference values back. TAutoObject answers
 * such calls from maps keyed by lower-cased name. CreateOleObject first tries an in-process
 * factory, then resolves the ProgID through the registry to a shared library, loads it once and
 * checks its exported descriptor before calling the factory. One mutex-guarded table holds the
 * in-process factories and the loaded libraries.
 */
#include "platform/com/dispatch.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <mutex>

#include "platform/sys/codepage.h"
#include "platform/sys/registry.h"
#include "platform/sys/system.h"
#include "platform/sys/textutil.h"

namespace qz {

namespace {

[[noreturn]] void UnknownName(const std::string& name) {
  throw EOleError("Method '" + name + "' not supported by automation object");
}

[[noreturn]] void BadParamCount() {
  throw EOleError("Invalid number of parameters");
}

// Byte texts become wide through the process code page, inside arrays
// too, as they did when they crossed into an automation call. Returns
// whether anything changed.
bool MakeTextsWide(Variant& v) {
  // A byte string is replaced by its wide form, and arrays are walked recursively with their
  // elements converted in place.
  if (v.Kind() == VarKind::String) {
    v = Variant(AnsiToWide(v.RawString()));
    return true;
  }
  if (!v.IsArray()) return false;
  bool changed = false;
  for (Variant& e : v.Array().Elements()) changed |= MakeTextsWide(e);
  return changed;
}

// The same walk as MakeTextsWide without changing anything, so a by-reference argument is copied
// only when a conversion will happen.
bool NeedsWidening(const Variant& v) {
  if (v.Kind() == VarKind::String) return true;
  if (!v.IsArray()) return false;
  for (const Variant& e : v.Array().Elements())
    if (NeedsWidening(e)) return true;
  return false;
}

// Every public call helper ends here, and a non-dispatch or null object is refused before any
// argument is touched.
Variant Call(const Variant& obj, const std::string& name, InvokeKind kind, std::vector<DispArg>& args) {
  if (obj.Kind() != VarKind::Dispatch || !obj.AsDispatch())
    throw EOleError("Variant does not reference an automation object");
  DispatchPtr target = obj.AsDispatch();

  // By-reference arguments with byte texts go through a wide copy; the
  // caller's variant gets the callee's new value back, and keeps its own
  // when the callee left the copy alone.
  struct Temp {
    size_t index;
    Variant* callerRef;
    // The widened value as handed over; comparing the copy with it afterwards shows whether the
    // callee wrote to it.
    Variant sent;
    // Held by unique_ptr, so the pointer placed in args stays valid when temps reallocates.
    std::unique_ptr<Variant> copy;
  };
  std::vector<Temp> temps;
  for (size_t i = 0; i < args.size(); ++i) {
    DispArg& a = args[i];
    if (!a.IsByRef()) {
      MakeTextsWide(a.value);
    } else if (NeedsWidening(*a.ref)) {
      Temp t{i, a.ref, *a.ref, nullptr};
      MakeTextsWide(t.sent);
      t.copy = std::make_unique<Variant>(t.sent);
      a.ref = t.copy.get();
      temps.push_back(std::move(t));
    }
  }
  // Puts each caller pointer back and writes back only copies the callee changed. A by-reference
  // byte text sent wide and left alone therefore keeps its bytes.
  auto restore = [&] {
    for (Temp& t : temps) {
      args[t.index].ref = t.callerRef;
      if (!(*t.copy == t.sent)) *t.callerRef = std::move(*t.copy);
    }
    temps.clear();
  };
  // restore runs on success and on each caught exception, so args never keeps pointers into the
  // freed copies. Other std exceptions become EOleError with the same message.
  try {
    Variant result = target->Invoke(name, kind, args);
    restore();
    return result;
  } catch (const EOleError&) {
    restore();
    throw;
  } catch (const std::exception& e) {
    restore();
    throw EOleError(e.what());
  }
}

// One mutex guards both maps, and the lower-cased keys make ProgIDs match regardless of case.
struct FactoryTable {
  std::mutex mutex;
  std::map<std::string, std::function<DispatchPtr()>> inProcess;  // by lower-case ProgID
  std::map<std::string, HMODULE> libraries;                       // loaded ones stay loaded
};

FactoryTable& Factories() {
  static FactoryTable table;
  return table;
}

// The ELF symbol behind an address found by name: its type and size.
bool SymbolIs(const void* address, unsigned char type, size_t minSize) {
  Dl_info info{};
  void* extra = nullptr;
  if (!dladdr1(address, &info, &extra, RTLD_DL_SYMENT) || !extra) return false;
  const auto* sym = static_cast<const ElfW(Sym)*>(extra);
  return ELF64_ST_TYPE(sym->st_info) == type && sym->st_size >= minSize;
}

// The factory of progId in the library: the registry's export, checked
// against the library's descriptor. Nothing of the library is called.
TClassFactoryFn ServedFactory(HMODULE module, const std::string& library, const std::string& progId,
                              const std::string& factory) {
  // Every check happens before anything in the library runs. The symbol must exist, be a data
  // object at least descriptor-sized, carry the magic and this ABI version, and list at most
  // kMaxClasses entries.
  const void* sym = GetProcAddress(module, kClassLibrarySymbol);
  if (!sym)
    throw EOleError("Library " + library + " is not a class library: it exports no " + kClassLibrarySymbol);
  if (!SymbolIs(sym, STT_OBJECT, sizeof(TClassLibraryDescriptor)))
    throw EOleError("Library " + library + ": " + kClassLibrarySymbol + " is not a class-library descriptor");
  const auto* d = static_cast<const TClassLibraryDescriptor*>(sym);
  if (d->magic != kClassLibraryMagic)
    throw EOleError("Library " + library + ": " + kClassLibrarySymbol + " is not a class-library descriptor");
  if (d->abiVersion != kClassLibraryAbi)
    throw EOleError("Library " + library + " was built for class-library version " +
                    std::to_string(d->abiVersion) + "; this program needs version " +
                    std::to_string(kClassLibraryAbi));
  constexpr uint32_t kMaxClasses = 4096;  // a sane list; anything longer is not one
  if (!d->classes || d->count > kMaxClasses)
    throw EOleError("Library " + library + ": its class-library descriptor is damaged");
  TClassFactoryFn served = nullptr;
  // Class names match case-insensitively, null names are skipped, and the first match wins.
  for (uint32_t i = 0; i < d->count && !served; ++i)
    if (d->classes[i].className && LowerAscii(d->classes[i].className) == LowerAscii(progId))
      served = d->classes[i].create;
  if (!served) throw EOleError("Library " + library + " does not serve class '" + progId + "'");
  void* named = GetProcAddress(module, factory);
  if (!named) throw EOleError("Entry point " + factory + " not found in " + library);
  // The registry's export must be the very function the descriptor lists, and a function symbol.
  if (reinterpret_cast<TClassFactoryFn>(named) != served || !SymbolIs(named, STT_FUNC, 0))
    throw EOleError("Entry point " + factory + " of " + library + " is not the class factory of '" + progId +
                    "'");
  return served;
}

}  // namespace

DispArg ByVal(Variant v) {
  DispArg a;
  a.value = std::move(v);
  return a;
}

// The argument holds the address of v, so v must outlive the call it is passed to.
DispArg ByRef(Variant& v) {
  DispArg a;
  a.ref = &v;
  return a;
}

TAutoObject::TAutoObject(std::string className) : className_(std::move(className)) {}

std::string TAutoObject::ClassName() const {
  return className_;
}

void TAutoObject::AddMethod(const std::string& name, Method m) {
  // Registering a name again replaces the earlier entry.
  methods_[LowerAscii(name)] = std::move(m);
}

void TAutoObject::AddProperty(const std::string& name, std::function<Variant()> get,
                              std::function<void(const Variant&)> put) {
  props_[LowerAscii(name)] = {std::move(get), std::move(put)};
}

Variant TAutoObject::Invoke(const std::string& name, InvokeKind kind, std::vector<DispArg>& args) {
  const std::string key = LowerAscii(name);
  auto m = methods_.find(key);
  auto p = props_.find(key);
  switch (kind) {
    case InvokeKind::Method:
    case InvokeKind::PropertyGet:
      // A property read without arguments; a method also answers a read
      // (a property with parameters), and a property a call without any.
      if (p != props_.end() && p->second.first && (args.empty() || m == methods_.end())) {
        // Reached with arguments only when no method of that name exists, so this is a count
        // error.
        if (!args.empty()) BadParamCount();
        return p->second.first();
      }
      if (m != methods_.end()) return m->second(args);
      break;
    case InvokeKind::PropertyPut:
      if (p != props_.end()) {
        if (!p->second.second) throw EOleError("Property '" + name + "' is read-only");
        if (args.size() != 1) BadParamCount();
        p->second.second(args[0].Get());
        return {};
      }
      // A method may also answer a write, and args then holds the value.
      if (m != methods_.end()) return m->second(args);
      break;
  }
  // Reached when the lookup for this kind found nothing usable; UnknownName always throws.
  UnknownName(name);
}

Variant CallMethod(const Variant& obj, const std::string& name, std::vector<DispArg> args) {
  return Call(obj, name, InvokeKind::Method, args);
}

// Every value is passed by value, so nothing is written back to the caller.
Variant CallMethod(const Variant& obj, const std::string& name, std::initializer_list<Variant> args) {
  std::vector<DispArg> list;
  list.reserve(args.size());
  for (const Variant& v : args) list.push_back(ByVal(v));
  return Call(obj, name, InvokeKind::Method, list);
}

Variant GetProperty(const Variant& obj, const std::string& name, std::vector<DispArg> args) {
  return Call(obj, name, InvokeKind::PropertyGet, args);
}

void SetProperty(const Variant& obj, const std::string& name, const Variant& value) {
  std::vector<DispArg> args;
  args.push_back(ByVal(value));
  Call(obj, name, InvokeKind::PropertyPut, args);
}

// A registration here is consulted before the registry store by CreateOleObject and
// LoadClassLibrary.
void RegisterClassFactory(const std::string& progId, std::function<DispatchPtr()> factory) {
  FactoryTable& t = Factories();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.inProcess[LowerAscii(progId)] = std::move(factory);
}

void UnregisterClassFactory(const std::string& progId) {
  FactoryTable& t = Factories();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.inProcess.erase(LowerAscii(progId));
}

// The library the registry store names for progId, loaded (libraries stay
// loaded) and vouched for by its descriptor: the factory that serves it.
static TClassFactoryFn ServedFactoryOf(const std::string& progId, HMODULE* loaded = nullptr) {
  FactoryTable& t = Factories();
  TRegistry reg(HKey::LocalMachine);
  // Backslashes, slashes and brackets are refused, so the ProgID cannot reach another key path.
  if (progId.empty() || progId.find_first_of("\\/[]") != std::string::npos ||
      !reg.OpenKeyReadOnly("\\Software\\Classes\\" + progId))
    throw EOleError("Invalid class string");
  std::string library = ToPosixPath(CodePageToUtf8(reg.ReadString("Library"), GetProcessCodePage()));
  const std::string factory = reg.ReadString("Factory");
  reg.CloseKey();
  if (library.empty() || factory.empty()) throw EOleError("Invalid class string");
  // A relative library path is taken from the registry file's folder.
  if (library[0] != '/') {
    const std::string beside = ExtractFilePath(GetRegistryFile()) + library;
    // When no file exists beside the registry file, the relative name is left as it is.
    if (FileExists(beside)) library = beside;
  }

  HMODULE module = nullptr;
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.libraries.find(library);
    if (it != t.libraries.end()) module = it->second;
  }
  if (!module) {
    // Loaded outside the table's lock: a warm-up loading a library on
    // another thread holds up no other class (the loader counts the two
    // loads of one library as one).
    module = LoadLibrary(library);
    if (!module) throw EOleError("Cannot load library " + library + ": " + GetLastLibraryError());
    std::lock_guard<std::mutex> lock(t.mutex);
    // emplace leaves in place an entry that another thread stored for the same path meanwhile.
    t.libraries.emplace(library, module);
  }
  if (loaded) *loaded = module;
  return ServedFactory(module, library, progId, factory);
}

Variant CreateOleObject(const std::string& progId) {
  FactoryTable& t = Factories();
  std::function<DispatchPtr()> inProcess;
  {
    // The factory is copied out under the lock and called after the lock is released, so it may
    // itself register or create objects without deadlock.
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.inProcess.find(LowerAscii(progId));
    if (it != t.inProcess.end()) inProcess = it->second;
  }
  if (inProcess) {
    DispatchPtr obj;
    try {
      obj = inProcess();
    } catch (const std::exception& e) {
      throw EOleError(e.what());
    }
    if (!obj) throw EOleError("Class factory of '" + progId + "' made no object");
    return Variant(std::move(obj));
  }

  const TClassFactoryFn fn = ServedFactoryOf(progId);
  IDispatchObj* raw = nullptr;
  try {
    // Exceptions from library code become EOleError, and the raw pointer is adopted by
    // DispatchPtr, which takes ownership.
    raw = fn();
  } catch (const std::exception& e) {
    throw EOleError(e.what());
  }
  if (!raw) throw EOleError("Class factory of '" + progId + "' made no object");
  return Variant(DispatchPtr(raw));
}

HMODULE LoadClassLibrary(const std::string& progId) {
  {
    FactoryTable& t = Factories();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Null here means an in-process factory serves the name, so there is no library to load.
    if (t.inProcess.count(LowerAscii(progId))) return nullptr;
  }
  HMODULE module = nullptr;
  ServedFactoryOf(progId, &module);
  return module;
}

bool WarmUpClassLibrary(HMODULE module) {
  // The warm-up export is optional and must be a function symbol before it is called.
  void* warmUp = module ? GetProcAddress(module, kClassLibraryWarmUpSymbol) : nullptr;
  if (!warmUp || !SymbolIs(warmUp, STT_FUNC, 0)) return false;
  reinterpret_cast<void (*)()>(warmUp)();
  return true;
}

}  // namespace qz
