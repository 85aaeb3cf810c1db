// Late-bound automation: objects answer method calls and property reads and
// writes by name, with arguments by value or by reference.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/variant.h"
#include "platform/sys/system.h"

namespace qz {

// Raised for an unknown name, a wrong argument count, or a failure inside
// the callee; the text is what the caller's error message shows.
class EOleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class InvokeKind { Method, PropertyGet, PropertyPut };

// One argument. By value it carries its value; by reference it points at the
// caller's variant, which the callee may change.
struct DispArg {
  Variant value;
  Variant* ref = nullptr;
  const Variant& Get() const { return ref ? *ref : value; }
  void Set(const Variant& v) {
    if (ref) *ref = v;
  }
  bool IsByRef() const { return ref != nullptr; }
};
DispArg ByVal(Variant v);
DispArg ByRef(Variant& v);

class IDispatchObj : public std::enable_shared_from_this<IDispatchObj> {
 public:
  virtual ~IDispatchObj() = default;
  virtual std::string ClassName() const = 0;
  // Byte texts in arguments have already been made wide by the caller side
  // (CallMethod and friends); results are returned as the callee made them.
  virtual Variant Invoke(const std::string& name, InvokeKind kind, std::vector<DispArg>& args) = 0;
};

// An object whose members are registered by name (case-insensitive), for the
// stand-ins and tests.
class TAutoObject : public IDispatchObj {
 public:
  using Method = std::function<Variant(std::vector<DispArg>& args)>;
  explicit TAutoObject(std::string className);
  std::string ClassName() const override;
  Variant Invoke(const std::string& name, InvokeKind kind, std::vector<DispArg>& args) override;
  void AddMethod(const std::string& name, Method m);
  void AddProperty(const std::string& name, std::function<Variant()> get,
                   std::function<void(const Variant&)> put = {});

 private:
  std::string className_;
  std::map<std::string, Method> methods_;
  std::map<std::string, std::pair<std::function<Variant()>, std::function<void(const Variant&)>>> props_;
};

// Late-bound calls on a variant that holds a dispatch object. Byte-text
// arguments (top level and inside arrays) become wide texts through the
// process code page before the call, as the class library did; by-reference
// arguments get their new values back (a by-reference byte text travels as a
// wide copy and keeps its bytes when the callee leaves it alone). Unknown
// names raise EOleError "Method '<name>' not supported by automation object";
// other exceptions of the callee arrive as EOleError with their message.
Variant CallMethod(const Variant& obj, const std::string& name, std::vector<DispArg> args = {});
Variant CallMethod(const Variant& obj, const std::string& name, std::initializer_list<Variant> args);
Variant GetProperty(const Variant& obj, const std::string& name, std::vector<DispArg> args = {});
void SetProperty(const Variant& obj, const std::string& name, const Variant& value);

// What a library that serves classes exports under the name
// kClassLibrarySymbol: a versioned list of the classes (ProgIDs) it makes,
// each with its factory. A name found in a library says nothing of its
// type, so a library is used only when this descriptor vouches for it:
//
//   const qz::TClassFactoryEntry kClasses[] = {{"My.Class", &CreateMyClass}};
//   QZ_CLASS_LIBRARY const qz::TClassLibraryDescriptor QzClassLibrary = {
//       qz::kClassLibraryMagic, qz::kClassLibraryAbi, 1, kClasses};
//
// The factory returns a new object; ownership goes to the caller.
using TClassFactoryFn = IDispatchObj* (*)();
struct TClassFactoryEntry {
  const char* className;
  TClassFactoryFn create;
};
struct TClassLibraryDescriptor {
  uint32_t magic;
  uint32_t abiVersion;
  uint32_t count;
  const TClassFactoryEntry* classes;
};
inline constexpr char kClassLibrarySymbol[] = "QzClassLibrary";
inline constexpr uint32_t kClassLibraryMagic = 0x4C435A51;  // "QZCL"
// Raised when the object interface or the descriptor changes shape.
inline constexpr uint32_t kClassLibraryAbi = 1;
#define QZ_CLASS_LIBRARY extern "C" __attribute__((visibility("default")))

// Objects by class name (ProgID). The registry store maps
//   [HKEY_LOCAL_MACHINE\Software\Classes\<ProgID>]  "Library"="<path .so>"  "Factory"="<export>"
// The library must export a valid descriptor (magic, this ABI version) that
// serves the ProgID, and <export> must be the factory the descriptor names
// for it; anything else is refused before any code of the library is
// called. Libraries stay loaded. Failures raise EOleError ("Invalid class
// string" for an unknown ProgID, texts naming the library otherwise).
Variant CreateOleObject(const std::string& progId);
// The library that serves progId, loaded and checked as CreateOleObject
// loads and checks it (raising the same errors), without making an object;
// null when an in-process registration serves the name.
HMODULE LoadClassLibrary(const std::string& progId);
// A class library may also export kClassLibraryWarmUpSymbol, a function
// void() that does ahead of time what its first object will need (opening
// a local store, say) and keeps every failure to itself, so the object's
// factory meets it again and reports it. Calls it; false when the library
// has none.
inline constexpr char kClassLibraryWarmUpSymbol[] = "QzClassLibraryWarmUp";
bool WarmUpClassLibrary(HMODULE module);
// In-process registration, for the host and tests (checked before the store).
void RegisterClassFactory(const std::string& progId, std::function<DispatchPtr()> factory);
void UnregisterClassFactory(const std::string& progId);

}  // namespace qz
