// A system library opened by the first call that needs it (libcurl,
// OpenSSL): opened by its soname through the loader's own search, never
// from the program's folder, and its entry points bound by name. Either
// failure throws std::runtime_error naming the library and what is missing.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace qz {

inline void* OpenSystemLibrary(const char* soname) {
  void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    throw std::runtime_error(std::string("cannot load ") + soname +
                             (why ? std::string(": ") + why : std::string()));
  }
  return lib;
}

template <class F>
void BindSystemCall(void* lib, const char* soname, F& f, const char* name) {
  void* p = dlsym(lib, name);
  if (!p) throw std::runtime_error(std::string(soname) + " has no " + name);
  f = reinterpret_cast<F>(p);
}

}  // namespace qz
