/*
 * Wraps qz::GetTempFolder with a resolved path that ends in "/" and is capped at 260 characters,
 * and checks for the loopback address text.
 */
#include "services/libsys.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/sys/system.h"

namespace qz::libsys {

std::string GetTempFolder() {
  const std::string folder = qz::GetTempFolder();
  if (folder.empty()) return {};
  // realpath allocates its result, which the deleter frees; it fails for a folder that does not
  // exist.
  std::unique_ptr<char, void (*)(void*)> full(realpath(folder.c_str(), nullptr), &std::free);
  if (!full) return {};
  std::string result = full.get();
  if (result.empty() || result.back() != '/') result += '/';
  return result.size() <= 260 ? result : std::string();
}

bool IsLoopbackAddress(std::string_view address) {
  return address == "127.0.0.1";
}

}  // namespace qz::libsys
