// The registry store reader over any file content: the parsed keys are
// opened through both roots and their values read by name.
#include <cstddef>
#include <cstdint>

#include "fuzz_file.h"
#include "platform/sys/registry.h"

using namespace qz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& file = fuzz::WriteInput(data, size, ".reg");
  SetRegistryFile(file);
  const RegistryData parsed = LoadRegistryData(file);
  for (const HKey root : {HKey::LocalMachine, HKey::CurrentUser}) {
    TRegistry reg(root);
    for (const auto& [path, key] : parsed.keys) {
      // "hkey_local_machine\software\..." opens as "\software\..." under its root.
      const size_t slash = path.find('\\');
      if (!reg.OpenKeyReadOnly(slash == std::string::npos ? std::string("\\") : path.substr(slash))) continue;
      for (const std::string& name : reg.GetValueNames()) {
        reg.ValueExists(name);
        reg.ReadString(name);
      }
      reg.KeyExists("Sub");
      reg.CloseKey();
    }
  }
  return 0;
}
