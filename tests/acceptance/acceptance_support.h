// What the journeys share: an installation of the client in one of its
// interface languages (its own registry store and client folder, the
// shipped language files), and erpshell started on it as a separate
// program, its output read back as UTF-8 text.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace qz::acceptance {

namespace fs = std::filesystem;

// Texts of the shell's output are UTF-8; the test sources' plain literals
// are compiled to the GB code page, so expected texts are written u8"".
inline std::string U8(const char8_t* s) {
  return reinterpret_cast<const char*>(s);
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline double MonotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Waits for a condition, looking every 20 ms, up to `limit` seconds.
inline bool WaitFor(const std::function<bool()>& cond, double limit = 60) {
  const double end = MonotonicSeconds() + limit;
  while (!cond()) {
    if (MonotonicSeconds() > end) return false;
    poll(nullptr, 0, 20);
  }
  return true;
}

// Starts a program with the environment given plus this process's (less
// its QZ_ settings and display); stdout and stderr into `log` and log.err.
inline pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& env,
                   const std::string& log = "") {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> e = env;
  for (char** p = environ; *p; ++p) {
    std::string s(*p);
    if (s.rfind("DISPLAY=", 0) != 0 && s.rfind("QZ_", 0) != 0 && s.rfind("TMPDIR=", 0) != 0) e.push_back(s);
  }
  std::vector<char*> envp;
  for (std::string& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = log.empty() ? "/dev/null" : log, err = log.empty() ? "/dev/null" : log + ".err";
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

inline int Finish(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The interface languages: the client configuration's code page and
// language code, on a GB system and database.
struct Language {
  const char* uiCodePage;  // "936", "950", "437"
  const char* langType;    // "CHS", "CHT", "ENG"
};
inline const Language kChinese{"936", "CHS"}, kTraditional{"950", "CHT"}, kEnglish{"437", "ENG"};

// A client installation of its own in a temporary folder: the build's
// registry store with ClientPath pointing at the folder's client/, whose
// configuration names the interface language and whose MultiLanguage is
// the shipped language files.
class Installation {
 public:
  explicit Installation(const Language& lang) {
    std::string pattern = (fs::temp_directory_path() / "qz_journey_XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    dir_ = pattern;
    fs::create_directories(dir_ / "client");
    fs::create_directory_symlink(QZ_LANG_SOURCE_DIR, dir_ / "client" / "MultiLanguage");
    WriteFile(dir_ / "client" / "QuorvaneC.ini",
              std::string("[Client Components]\nLangType=") + lang.langType +
                  "\n[CodePage]\nUICodePage=" + lang.uiCodePage +
                  "\nDBCodePage=936\n[Server Information]\nComputerName=127.0.0.1\nServerPort=211\n"
                  "SupportCallBack=0\n");
    const std::string registry =
        std::regex_replace(ReadFile(QZ_RUN_REGISTRY), std::regex("\"ClientPath\"=\"[^\"]*\""),
                           "\"ClientPath\"=\"" + (dir_ / "client").string() + "/\"");
    WriteFile(dir_ / "registry.reg", registry);
  }
  ~Installation() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  const fs::path& Dir() const { return dir_; }
  // The environment every run of the shell gets: the GB system, the job
  // store and the reports in the folder.
  std::vector<std::string> Environment() const {
    return {"QZ_CODEPAGE=936", "QZ_JOBSERVER_DB=" + (dir_ / "jobs.db").string(),
            "QZ_REPORT_DIR=" + (dir_ / "reports").string(), "TMPDIR=" + dir_.string(),
            "XDG_CACHE_HOME=" + (dir_ / "cache").string()};
  }
  std::vector<std::string> ShellArgs() const {
    return {QZ_ERPSHELL, "--plugin", QZ_PLUGIN_PATH, "--registry", (dir_ / "registry.reg").string()};
  }

 private:
  fs::path dir_;
};

}  // namespace qz::acceptance
