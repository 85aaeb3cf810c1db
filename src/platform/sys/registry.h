// Read-only registry store backed by a text file.
//
// The file holds sections named by a full key path and quoted string values:
//   [HKEY_LOCAL_MACHINE\Software\KRN\Quorvane]
//   "ClientPath"="/opt/quorvane/client/"
// Key paths compare without regard to letter case, as on the original
// platform. The file's location is a setting (QZ_REGISTRY environment
// variable, or SetRegistryFile); a missing file is an empty registry.
#pragma once
#include <string>
#include <vector>

namespace qz {

enum class HKey { LocalMachine, CurrentUser };

void SetRegistryFile(const std::string& path);
std::string GetRegistryFile();

class TRegistry {
 public:
  explicit TRegistry(HKey root = HKey::LocalMachine);
  bool OpenKeyReadOnly(const std::string& key);  // false when the key is absent
  void CloseKey();
  bool KeyExists(const std::string& key) const;
  bool ValueExists(const std::string& name) const;
  std::string ReadString(const std::string& name) const;  // empty when absent
  std::vector<std::string> GetValueNames() const;
};

}  // namespace qz
