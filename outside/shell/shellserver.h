// --server HOST:PORT: a client installation of the shell's own that names
// another application server. It mirrors the installation the registry
// store points at (every file and folder linked, so language files and work
// folders stay where they are) except its client configuration, which is
// copied with the server replaced; a registry store of its own then points
// the client path there. Removed when the object goes.
#pragma once
#include <string>

namespace qz {

// "HOST:PORT" (the port 1..65535, the last ":" separating); false when the
// text is not of that shape.
bool ParseServerSpec(const std::string& spec, std::string& host, int& port);

// The client configuration text with "ComputerName" and "ServerPort" of
// section "Server Information" replaced (the section added when missing).
std::string ClientConfigWithServer(const std::string& iniText, const std::string& host, int port);

// The client installation's folder ("ClientPath" of the registry store's
// "Software\KRN\Quorvane"), ending in "/"; empty when the store has none.
std::string ConfiguredClientPath(const std::string& registryFile);

class TShellServerConfig {
 public:
  TShellServerConfig() = default;
  ~TShellServerConfig();
  TShellServerConfig(const TShellServerConfig&) = delete;
  TShellServerConfig& operator=(const TShellServerConfig&) = delete;

  // registryFile: the store in use. An empty text when the installation is
  // written, else why not.
  std::string Create(const std::string& registryFile, const std::string& host, int port);
  const std::string& RegistryFile() const { return registryFile_; }
  const std::string& ClientPath() const { return clientPath_; }

 private:
  std::string folder_, registryFile_, clientPath_;
};

}  // namespace qz
