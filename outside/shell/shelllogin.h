// The shell's login to job servers that check users: its user (--user) with
// a password from the environment variable QZ_PASSWORD, or the first line of
// standard input (--password-stdin), or asked on the terminal (not echoed)
// the first time a server wants it. The password stays in this process's
// memory; it is never taken from the command line and never printed.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qz {

class TShellLogin {
 public:
  // Where the password comes from, tried in this order.
  struct Sources {
    std::optional<std::string> environment;       // the value of QZ_PASSWORD, if set
    std::function<bool(std::string&)> readStdin;  // set with --password-stdin
    std::function<bool(const std::string& user, std::string&)> askTerminal;  // when stdin is a terminal
  };

  TShellLogin(std::string user, Sources sources);
  ~TShellLogin();  // forgets the password
  TShellLogin(const TShellLogin&) = delete;
  TShellLogin& operator=(const TShellLogin&) = delete;

  // The login for a connection; false when there is no password to give
  // (the connection then goes without one). Asks the terminal at most once.
  bool Credentials(std::string& user, std::string& password);

  // Makes this the login of every socket connection the process opens
  // (the plug-in's too), until Uninstall or destruction.
  void Install();
  void Uninstall();

  // The sources of the running shell: QZ_PASSWORD (taken out of the
  // environment, so programs the shell starts do not inherit it), stdin
  // when fromStdin, and the controlling terminal when there is one.
  static Sources ProcessSources(bool fromStdin);

 private:
  std::string user_, password_;
  Sources sources_;
  bool resolved_ = false, have_ = false, installed_ = false;
};

// The client configuration's TLS setting, made the default of every socket
// connection the process opens: "UseTLS" (1, Y, YES or TRUE) and
// "TLSCAFile" (the trusted certificates, PEM; relative to the client
// folder; empty: the system's) in section "Server Information" of
// QuorvaneC.ini in the client folder the registry store names. Answers
// whether TLS was turned on.
bool ApplyClientTlsSetting(const std::string& registryFile);

}  // namespace qz
