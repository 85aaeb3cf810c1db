/*
 * Builds a private client installation that names another application server. ParseServerSpec
 * splits "HOST:PORT". TShellServerConfig::Create finds the configured client folder through
 * ConfiguredClientPath and makes a temporary folder. It links the folder's entries there, except
 * the client configuration and "profile", and writes a new configuration through
 * ClientConfigWithServer. It then writes a registry store that repeats the key with the new
 * ClientPath. The destructor removes the temporary folder.
 */
#include "shellserver.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/sys/registry.h"
#include "platform/sys/system.h"
#include "platform/sys/textutil.h"

namespace qz {

namespace {

namespace fs = std::filesystem;

// Reads the file as raw bytes; a file that cannot be opened gives an empty text.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A quoted text of the registry store file.
std::string RegistryQuoted(const std::string& s) {
  // Each backslash or quote gets a backslash before it, so a\b becomes "a\\b".
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

bool ParseServerSpec(const std::string& spec, std::string& host, int& port) {
  const size_t colon = spec.rfind(':');
  // The checks refuse an empty host, an empty port and more than five digits, so stoi cannot
  // overflow. For "h:65535", size 7 minus colon 1 is 6, which passes.
  if (colon == std::string::npos || colon == 0 || colon + 1 == spec.size() || spec.size() - colon > 6)
    return false;
  const std::string digits = spec.substr(colon + 1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  const int p = std::stoi(digits);
  if (p < 1 || p > 65535) return false;
  std::string h = spec.substr(0, colon);
  // "[::1]:211": the brackets belong to the notation, not to the address.
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  // A host still holding blanks, tabs, ';' or a stray bracket is refused.
  if (h.find_first_of(" \t;[]") != std::string::npos) return false;
  host = h;
  port = p;
  return true;
}

std::string ClientConfigWithServer(const std::string& iniText, const std::string& host, int port) {
  const std::string section = "server information";
  const std::string ours = "ComputerName=" + host + "\nServerPort=" + std::to_string(port) + "\n";
  std::istringstream in(iniText);
  std::string out;
  bool inSection = false, written = false;
  // Lines are copied unchanged except ComputerName and ServerPort inside the section, matched
  // without regard to case. The new pair goes just before the next section header, so it stays
  // inside its section.
  for (std::string line; std::getline(in, line);) {
    const std::string t = Trim(line, " \t\r");
    if (!t.empty() && t.front() == '[') {
      if (inSection && !written) {
        out += ours;
        written = true;
      }
      inSection = LowerAscii(t) == "[" + section + "]";
    } else if (inSection) {
      const size_t eq = t.find('=');
      // A line without '=' uses its whole trimmed text as the key.
      const std::string key = LowerAscii(Trim(t.substr(0, eq == std::string::npos ? t.size() : eq), " \t\r"));
      if (key == "computername" || key == "serverport") continue;
    }
    out += line + "\n";
  }
  // The section was the last in the text, so the pair ends the text.
  if (inSection && !written) {
    out += ours;
    written = true;
  }
  // No such section was found, so it is appended with its header.
  if (!written) out += "\n[Server Information]\n" + ours;
  return out;
}

std::string ConfiguredClientPath(const std::string& registryFile) {
  std::string path;
  const RegistryData data = LoadRegistryData(registryFile);
  if (auto key = data.keys.find("hkey_local_machine\\software\\krn\\quorvane"); key != data.keys.end())
    for (const auto& [name, value] : key->second.values)
      if (LowerAscii(name) == "clientpath") path = value;  // the last one counts
  // The trailing '/' lets callers append file names directly.
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

TShellServerConfig::~TShellServerConfig() {
  std::error_code ec;
  // Links only: what they point at stays.
  if (!folder_.empty()) fs::remove_all(folder_, ec);
}

std::string TShellServerConfig::Create(const std::string& registryFile, const std::string& host, int port) {
  const std::string original = ConfiguredClientPath(registryFile);

  std::string pattern = GetTempFolder() + "erpshell_client_XXXXXX";
  // mkdtemp replaces the XXXXXX in place, which is why the buffer is passed.
  if (!mkdtemp(pattern.data())) return "cannot make a folder for the client configuration";
  // folder_ is set before any later failure, so the destructor also removes a partly built folder.
  folder_ = pattern;
  clientPath_ = folder_ + "/client/";
  std::error_code ec;
  fs::create_directories(clientPath_, ec);
  if (ec) return "cannot make '" + clientPath_ + "': " + ec.message();

  std::string iniText;
  // With no configured folder, iniText stays empty and the configuration holds only the server
  // section.
  if (!original.empty() && fs::is_directory(original, ec)) {
    for (const fs::directory_entry& e : fs::directory_iterator(original, ec)) {
      const std::string name = e.path().filename().string();
      if (LowerAscii(name) == "quorvanec.ini") {
        iniText = ReadText(e.path().string());
        continue;
      }
      // Both name tests ignore letter case, and the new configuration is always written as
      // "QuorvaneC.ini".
      if (LowerAscii(name) == "profile") continue;  // the copy is read from its base folder
      fs::create_symlink(e.path(), clientPath_ + name, ec);
      if (ec) return "cannot link '" + e.path().string() + "': " + ec.message();
    }
  }
  std::ofstream(clientPath_ + "QuorvaneC.ini", std::ios::binary)
      << ClientConfigWithServer(iniText, host, port);

  // The store in use, then the key again: a later value of the same name wins.
  registryFile_ = folder_ + "/registry.reg";
  std::ofstream reg(registryFile_, std::ios::binary);
  reg << ReadText(registryFile) << "\n; erpshell --server " << host << ":" << port
      << "\n[HKEY_LOCAL_MACHINE\\Software\\KRN\\Quorvane]\n\"ClientPath\"=" << RegistryQuoted(clientPath_)
      << "\n\"ProfileType\"=\"0\"\n";
  if (!reg) return "cannot write '" + registryFile_ + "'";
  return {};
}

}  // namespace qz
