// A daemon's settings file and its secrets.
//
// A settings file holds one setting a line, "key = value", where each key
// is the name of the program's command-line option without its dashes
// ("port = 211" is "--port 211"); a key that is a switch takes yes or no
// ("no-worker = yes"). Blank lines and lines beginning with '#' or ';' are
// comments; a value may be put in double quotes to keep its spaces. The
// file is read before the command line, so an option given there wins.
//
// A program reads the file named by --config FILE, else /etc/qz/<program>.conf
// when that exists; --check-config reads and checks the settings and exits.
//
// Secrets (passwords, private keys) are never settings or options: a
// setting names the file that holds one, and that file must be the
// program's own (or root's) and readable by nobody else (chmod 600).
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace qz {

inline constexpr const char* kConfigFolder = "/etc/qz";

// A key a settings file may hold; a switch is given as yes or no.
struct TConfigKey {
  const char* name;
  bool isSwitch = false;
};

// A program's arguments with its settings file taken in.
struct TProgramArgs {
  std::vector<std::string> args;  // the file's settings as options, then the command line's
  std::string configFile;         // the file read; empty when none
  bool checkOnly = false;         // --check-config
  std::string error;              // why the file or --config could not be used
  // The file's line of each key it set.
  std::vector<std::pair<std::string, int>> keyLines;
  int fileArgs = 0;  // how many of args came from the file

  // args as a main()'s argv, program first (pointing into args).
  std::vector<char*> Argv(char* program) {
    std::vector<char*> argv{program};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
  }

  // An option parser's error text, said of the file's line when it names an
  // option that the file set and the command line did not.
  std::string Where(const std::string& error) const {
    const size_t dashes = error.find("--");
    if (dashes == std::string::npos || configFile.empty()) return error;
    size_t end = dashes + 2;
    while (end < error.size() && (std::isalnum(static_cast<unsigned char>(error[end])) || error[end] == '-'))
      ++end;
    const std::string option = error.substr(dashes, end - dashes);
    for (size_t i = size_t(fileArgs); i < args.size(); ++i)
      if (args[i] == option || args[i].rfind(option + "=", 0) == 0) return error;
    for (auto it = keyLines.rbegin(); it != keyLines.rend(); ++it)
      if ("--" + it->first == option) return configFile + ":" + std::to_string(it->second) + ": " + error;
    return configFile + ": " + error;
  }
};

namespace configfile_detail {

inline std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

}  // namespace configfile_detail

// Reads a settings file into options (appended to args) and the line of
// each key. Answers an error text ("FILE:LINE: ..."), empty when the file
// is good.
inline std::string ReadConfigFile(const std::string& path, const std::vector<TConfigKey>& keys,
                                  std::vector<std::string>& args,
                                  std::vector<std::pair<std::string, int>>* keyLines = nullptr) {
  using configfile_detail::Trim;
  std::ifstream in(path);
  if (!in) return "cannot read the settings file " + path + ": " + std::strerror(errno);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = path + ":" + std::to_string(number) + ": ";
    const std::string text = Trim(line);
    if (text.empty() || text[0] == '#' || text[0] == ';') continue;
    const size_t eq = text.find('=');
    if (eq == std::string::npos) return where + "not a setting (key = value): " + text;
    const std::string key = Trim(text.substr(0, eq));
    std::string value = Trim(text.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    const TConfigKey* known = nullptr;
    for (const TConfigKey& k : keys)
      if (key == k.name) known = &k;
    if (!known) return where + "unknown key '" + key + "'";
    if (known->isSwitch) {
      if (value == "yes" || value == "true" || value == "on" || value == "1") {
        args.push_back("--" + key);
      } else if (!(value == "no" || value == "false" || value == "off" || value == "0")) {
        return where + key + " takes yes or no, not '" + value + "'";
      }
    } else {
      if (value.empty()) return where + key + " needs a value";
      args.push_back("--" + key);
      args.push_back(value);
    }
    if (keyLines) keyLines->emplace_back(key, number);
  }
  if (in.bad()) return "cannot read the settings file " + path;
  return {};
}

// Takes --config FILE (or --config=FILE) and --check-config out of a
// program's command line and reads the settings file (the one named, else
// /etc/qz/<program>.conf when it exists) ahead of the rest.
inline TProgramArgs ProgramArgs(const std::string& program, const std::vector<TConfigKey>& keys,
                                const std::vector<std::string>& commandLine) {
  TProgramArgs out;
  std::vector<std::string> rest;
  bool named = false;
  for (size_t i = 0; i < commandLine.size(); ++i) {
    const std::string& a = commandLine[i];
    if (a == "--check-config") {
      out.checkOnly = true;
    } else if (a == "--config" || a.rfind("--config=", 0) == 0) {
      if (a == "--config") {
        if (i + 1 >= commandLine.size()) {
          out.error = "option --config needs a file name";
          return out;
        }
        out.configFile = commandLine[++i];
      } else {
        out.configFile = a.substr(9);
      }
      if (out.configFile.empty()) {
        out.error = "option --config needs a file name";
        return out;
      }
      named = true;
    } else {
      rest.push_back(a);
    }
  }
  if (!named) {
    const std::string standard = std::string(kConfigFolder) + "/" + program + ".conf";
    struct stat st {};
    if (stat(standard.c_str(), &st) == 0) out.configFile = standard;
  }
  if (out.checkOnly && out.configFile.empty()) {
    out.error = "no settings file to check: give --config FILE (" + std::string(kConfigFolder) + "/" +
                program + ".conf does not exist)";
    return out;
  }
  if (!out.configFile.empty()) {
    out.error = ReadConfigFile(out.configFile, keys, out.args, &out.keyLines);
    if (!out.error.empty()) return out;
  }
  out.fileArgs = int(out.args.size());
  out.args.insert(out.args.end(), rest.begin(), rest.end());
  return out;
}

// Checks that a file holding a secret is a regular file of this process's
// user (or root's) that nobody else may read or change. Answers an error
// text, empty when it may be used.
inline std::string CheckSecretFile(const std::string& path, const std::string& what) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "cannot use " + what + " " + path + ": " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return what + " " + path + " is not a regular file";
  if (st.st_uid != geteuid() && st.st_uid != 0)
    return what + " " + path + " belongs to another user; it must be this program's user's or root's";
  if (st.st_mode & (S_IRWXG | S_IRWXO))
    return what + " " + path + " may be read or changed by others; make it owner-only (chmod 600 " + path +
           ")";
  return {};
}

// Reads a secret (its first line) from a file that CheckSecretFile allows.
inline std::string ReadSecretFile(const std::string& path, const std::string& what, std::string& secret) {
  if (std::string error = CheckSecretFile(path, what); !error.empty()) return error;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return "cannot read " + what + " " + path + ": " + std::strerror(errno);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 && text.size() < 65536) text.append(buf, size_t(n));
  close(fd);
  if (n < 0) return "cannot read " + what + " " + path;
  secret = text.substr(0, text.find('\n'));
  if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  if (secret.empty()) return what + " " + path + " is empty";
  return {};
}

}  // namespace qz
