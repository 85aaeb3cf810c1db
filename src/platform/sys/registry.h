// Read-only registry store backed by a text file.
//
// The file holds sections named by a full key path and quoted string values:
//   [HKEY_LOCAL_MACHINE\Software\KRN\Quorvane]
//   "ClientPath"="/opt/quorvane/client/"
// Key paths compare without regard to letter case, as on the original
// platform. The file's location is a setting (QZ_REGISTRY environment
// variable, or SetRegistryFile); a missing file is an empty registry.
//
// Details of the file: UTF-8 (a leading byte-order mark is skipped); lines
// starting with ";" or "#" and blank lines are ignored, as is any other line
// that is not a key or a value (a "REGEDIT4" header, say). Roots may be
// written HKEY_LOCAL_MACHINE/HKLM or HKEY_CURRENT_USER/HKCU. In quoted
// texts "\\" is a backslash and "\"" a quote; any other backslash stands
// for itself. `@="..."` is the key's default value (name ""), and
// `"Name"=dword:0000001f` reads as the decimal text "31". Value names
// compare without regard to case; a repeated value name takes the last
// value. Values are returned in the process code page. The file is read
// when a key is opened, so a change shows at the next OpenKeyReadOnly (the
// parsed file is kept while the file stays unchanged: filestamp.h). Only
// a regular file is read (a pipe or a device counts as missing), up to
// kMaxSettingsFileBytes; one that cannot be read is reported by LastError.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qz {

enum class HKey { LocalMachine, CurrentUser };

// An empty path goes back to QZ_REGISTRY, or else "registry.reg" beside the
// host executable.
void SetRegistryFile(const std::string& path);
std::string GetRegistryFile();

// The parsed file: key paths in lower case ("hkey_local_machine\software\..."),
// each with its values (name, UTF-8 value) in file order.
struct RegistryData {
  struct Key {
    std::vector<std::pair<std::string, std::string>> values;
  };
  std::map<std::string, Key> keys;
  // Why the store gave nothing: missing, not a regular file, or unreadable
  // (with the path); empty when it was read.
  std::string error;
};
RegistryData LoadRegistryData(const std::string& fileName);

class TRegistry {
 public:
  explicit TRegistry(HKey root = HKey::LocalMachine);
  bool OpenKeyReadOnly(const std::string& key);  // false when the key is absent
  // After a failed OpenKeyReadOnly: why, naming the store's file.
  const std::string& LastError() const { return lastError_; }
  void CloseKey();
  bool KeyExists(const std::string& key) const;
  bool ValueExists(const std::string& name) const;
  std::string ReadString(const std::string& name) const;  // empty when absent
  std::vector<std::string> GetValueNames() const;

 private:
  std::string FullPath(const std::string& key) const;
  static bool Exists(const RegistryData& data, const std::string& fullPath);

  HKey root_;
  std::string currentPath_;
  std::string lastError_;
  std::vector<std::pair<std::string, std::string>> values_;
};

}  // namespace qz
