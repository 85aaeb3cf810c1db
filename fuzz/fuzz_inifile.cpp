// The configuration file reader over any file content: every section, name
// and value is read back the ways the forms read them.
#include <cstddef>
#include <cstdint>

#include "fuzz_file.h"
#include "platform/sys/inifile.h"

using namespace qz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& file = fuzz::WriteInput(data, size, ".ini");
  const TIniFile ini(file);
  for (const std::string& section : ini.ReadSections()) {
    ini.SectionExists(section);
    ini.ReadSection(section);
    for (const auto& [name, value] : ini.ReadSectionValues(section)) {
      ini.ValueExists(section, name);
      ini.ReadString(section, name, "");
      ini.ReadInteger(section, name, 0);
      ini.ReadBool(section, name, false);
    }
  }
  ini.ReadString("Server Information", "ComputerName", "");
  ini.ReadInteger("Server Information", "ServerPort", 211);
  return 0;
}
