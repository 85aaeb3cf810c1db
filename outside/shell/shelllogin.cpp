/*
 * Supplies the shell's login password to socket connections. ProcessSources gathers the possible
 * sources. TShellLogin settles the password on the first Credentials call, and Install registers
 * Credentials as the login provider for the whole process until Uninstall or destruction. The
 * password lives in one member and is overwritten with zero bytes when forgotten.
 * ApplyClientTlsSetting separately turns on TLS for every connection from the client folder's ini
 * file.
 */
#include "shelllogin.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "platform/net/socketconnection.h"
#include "platform/sys/inifile.h"
#include "platform/sys/textutil.h"
#include "shellserver.h"

namespace qz {

namespace {

// Overwrites the characters before clearing, so the text does not linger in the string's buffer.
void Wipe(std::string& s) {
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}

void TrimLineEnd(std::string& s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
}

// Reads one line from the controlling terminal with echo off.
bool AskTerminal(const std::string& user, std::string& out) {
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  termios saved{};
  const bool quiet = tcgetattr(fd, &saved) == 0;
  if (quiet) {
    termios noEcho = saved;
    noEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSAFLUSH, &noEcho);
  }
  const std::string prompt = "Password for " + user + ": ";
  (void)!::write(fd, prompt.data(), prompt.size());
  std::string line;
  char c;
  // n keeps the last read's result, so a read error (-1) fails the call, while end of input (0)
  // still hands over what was typed.
  ssize_t n;
  while ((n = ::read(fd, &c, 1)) == 1 && c != '\n') line += c;
  if (quiet) tcsetattr(fd, TCSAFLUSH, &saved);
  (void)!::write(fd, "\n", 1);
  ::close(fd);
  TrimLineEnd(line);
  out = std::move(line);
  Wipe(line);
  return n >= 0;
}

}  // namespace

TShellLogin::TShellLogin(std::string user, Sources sources)
    : user_(std::move(user)), sources_(std::move(sources)) {}

TShellLogin::~TShellLogin() {
  Uninstall();
  Wipe(password_);
}

bool TShellLogin::Credentials(std::string& user, std::string& password) {
  // The password is settled only once: resolved_ is set first, so a source that fails or gives
  // nothing is not asked again, and later calls repeat the first answer.
  if (!resolved_) {
    resolved_ = true;
    // Only the first source that is set is used; a failed stdin read does not fall back to the
    // terminal.
    if (sources_.environment) {
      password_ = *sources_.environment;
      have_ = true;
    } else if (sources_.readStdin) {
      have_ = sources_.readStdin(password_);
    } else if (sources_.askTerminal) {
      have_ = sources_.askTerminal(user_, password_);
    }
    if (sources_.environment) Wipe(*sources_.environment);
    TrimLineEnd(password_);
    if (password_.empty()) have_ = false;
  }
  if (!have_ || user_.empty()) return false;
  user = user_;
  password = password_;
  return true;
}

void TShellLogin::Install() {
  // The lambda holds this, so the object must outlive its installation; the destructor uninstalls
  // it.
  TSocketConnection::SetLoginProvider(
      [this](std::string& user, std::string& password) { return Credentials(user, password); });
  installed_ = true;
}

void TShellLogin::Uninstall() {
  if (installed_) TSocketConnection::SetLoginProvider(nullptr);
  installed_ = false;
}

TShellLogin::Sources TShellLogin::ProcessSources(bool fromStdin) {
  Sources s;
  if (const char* env = std::getenv("QZ_PASSWORD")) {
    s.environment = std::string(env);
    unsetenv("QZ_PASSWORD");
  }
  if (fromStdin)
    s.readStdin = [](std::string& out) { return static_cast<bool>(std::getline(std::cin, out)); };
  // Only a person at a terminal is asked; a script or a test is not held up.
  if (isatty(STDIN_FILENO)) s.askTerminal = AskTerminal;
  return s;
}

bool ApplyClientTlsSetting(const std::string& registryFile) {
  const std::string folder = ConfiguredClientPath(registryFile);
  if (folder.empty()) return false;
  TIniFile ini(folder + "QuorvaneC.ini");
  // The flag is trimmed and compared upper-cased, so " yes " becomes "YES" and turns TLS on;
  // anything else, including a missing key (default "0"), leaves it off.
  const std::string flag = UpperAscii(Trim(ini.ReadString("Server Information", "UseTLS", "0"), " \t"));
  if (flag != "1" && flag != "Y" && flag != "YES" && flag != "TRUE") return false;
  std::string ca = Trim(ini.ReadString("Server Information", "TLSCAFile", ""), " \t");
  if (!ca.empty() && ca.front() != '/') ca = folder + ca;
  TSocketConnection::SetDefaultTls(true, ca);
  return true;
}

}  // namespace qz
