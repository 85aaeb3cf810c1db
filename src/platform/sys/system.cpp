/*
 * Implements the operating-system services of system.h on POSIX: user, host and folder names, path
 * helpers that read "\" and drive letters as POSIX paths, bounded settings-file reads, dynamic
 * libraries through dlopen and dlsym with a per-thread error text, and process start-up.
 * ShellExecute, SpawnProcess and SpawnDetached all go through Spawn, which passes exec failures
 * back over a close-on-exec pipe. Each then turns the result into its own return convention.
 * Functions that hand a caller's path to the file system pass it through ToPosixPath first, except
 * ReadRegularFile, which uses the path as given. User and host names that are not pure ASCII are
 * converted to the process code page.
 */
#include "platform/sys/system.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/sys/codepage.h"
#include "platform/sys/textutil.h"

namespace qz {

namespace {

// Cleared at the start of each LoadLibrary and GetProcAddress call, set on failure, and read by
// GetLastLibraryError; thread_local, so one thread's failure text is not overwritten by another's.
thread_local std::string t_lastLibraryError;

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Names from the system are UTF-8; the plug-in reads byte texts of the
// process code page.
std::string FromSystemText(const std::string& s) {
  return IsAscii(s) ? s : Utf8ToCodePage(s, GetProcessCodePage());
}

std::string ExePath() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length; a
  // failure gives an empty path, which GetHostExeFolder turns into "./".
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

bool IsDelimiter(char c) {
  return c == '/' || c == '\\';
}

// Position after the last path delimiter or drive colon (0 when none).
size_t NameStart(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    // A colon counts only as the second character, as in "C:name": for "C:a.txt" the loop stops at
    // i == 2, so the name starts at index 2.
    if (IsDelimiter(c) || (c == ':' && i == 2)) return i;
  }
  return 0;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool LooksLikeAddress(const std::string& s) {
  return s.find("://") != std::string::npos || s.compare(0, 7, "mailto:") == 0 ||
         s.compare(0, 4, "www.") == 0;
}

// Starts argv with fork/exec. detached: a double fork, so no child is left
// for the caller to reap. Returns the pid (0 when detached) or -errno.
int Spawn(const std::vector<std::string>& argv, const std::string& dir, bool detached) {
  // An empty argv or program name fails like a missing file, before any fork.
  if (argv.empty() || argv[0].empty()) return -ENOENT;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string workDir = dir.empty() ? std::string() : ToPosixPath(dir);

  int fds[2];
  // The pipe carries an errno from child to parent. Both ends are close-on-exec, so a successful
  // exec closes the write end and the parent reads end-of-file; a failure writes sizeof(int) bytes
  // before _exit.
  if (pipe2(fds, O_CLOEXEC) != 0) return -errno;
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    close(fds[0]);
    close(fds[1]);
    return -e;
  }
  if (pid == 0) {
    close(fds[0]);
    // The first child forks again and exits at once. The grandchild does the chdir and exec, and
    // it is not the caller's child to reap. It still holds the write end, so the parent's read
    // waits for its exec or failure.
    if (detached) {
      pid_t inner = fork();
      if (inner < 0) {
        int e = errno;
        (void)!write(fds[1], &e, sizeof e);
        _exit(127);
      }
      if (inner > 0) _exit(0);
    }
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
      // A missing working directory is reported as ENOTDIR, so ShellErrorOf gives 3 rather than
      // the 2 of a missing program.
      int e = errno == ENOENT ? ENOTDIR : errno;
      (void)!write(fds[1], &e, sizeof e);
      _exit(127);
    }
    execvp(args[0], args.data());
    int e = errno;
    (void)!write(fds[1], &e, sizeof e);
    _exit(127);
  }
  close(fds[1]);
  int childErr = 0;
  ssize_t n;
  // Blocks until every write end is closed, by exec or by _exit, or until an errno arrives; EINTR
  // is retried.
  do {
    n = read(fds[0], &childErr, sizeof childErr);
  } while (n < 0 && errno == EINTR);
  close(fds[0]);
  // Reaps the intermediate child of a detached start, which exits right after its fork, so it
  // leaves no zombie.
  if (detached) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // A full errno means the start failed. A non-detached child is reaped here because the caller
  // gets no pid to reap it. A zero errno becomes EIO, so the result stays negative.
  if (n == static_cast<ssize_t>(sizeof childErr)) {
    if (!detached) {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    return -(childErr ? childErr : EIO);
  }
  return detached ? 0 : pid;
}

// The original's error numbers for a failed start.
int ShellErrorOf(int err) {
  switch (err) {
    case ENOENT:
      return 2;  // file not found
    case ENOTDIR:
      return 3;  // path not found
    case EACCES:
    case EPERM:
      return 5;  // access denied
    case ENOEXEC:
      return 11;  // bad format
    case ENOMEM:
      return 8;
    default:
      return 31;  // no association
  }
}

}  // namespace

std::string GetUserName() {
  std::string name;
  // The effective user's password entry comes first; USER, then LOGNAME, are used when it gives no
  // name.
  if (passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) name = pw->pw_name;
  if (name.empty())
    if (const char* env = std::getenv("USER")) name = env;
  if (name.empty())
    if (const char* env = std::getenv("LOGNAME")) name = env;
  return FromSystemText(name);
}

std::string GetComputerName() {
  char buf[HOST_NAME_MAX + 1] = {};
  // gethostname need not terminate a truncated name; passing one byte less than the zeroed buffer
  // always leaves a terminator.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return FromSystemText(buf);
}

std::string GetOSVersion() {
  utsname u{};
  if (uname(&u) != 0) return "Linux";
  return std::string(u.sysname) + " " + u.release;
}

std::string GetTempFolder() {
  std::string dir;
  if (const char* env = std::getenv("TMPDIR"); env && *env)
    dir = env;
  else
    dir = "/tmp";
  return IncludeTrailingPathDelimiter(dir);
}

std::string GetHostExeFolder() {
  std::string exe = ExePath();
  size_t slash = exe.rfind('/');
  // The path ends with the program name, so keeping everything through the last "/" gives the
  // folder with its delimiter.
  return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}

std::string ToPosixPath(const std::string& path) {
  std::string p = path;
  // "C:\x" names the root of this machine's only tree; "C:x" too.
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
    p.erase(0, 2);
    if (p.empty() || !IsDelimiter(p[0])) p.insert(0, "/");
  }
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

bool HasDrivePart(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) return true;
  // Two leading delimiters ("\\host" or "//host") mark a share and also count as a drive part.
  return path.size() >= 2 && IsDelimiter(path[0]) && IsDelimiter(path[1]);
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  if (!path.empty() && IsDelimiter(path.back())) return path;
  return path + "/";
}

std::string ExtractFilePath(const std::string& path) {
  return path.substr(0, NameStart(path));
}

std::string ExtractFileName(const std::string& path) {
  return path.substr(NameStart(path));
}

std::string ExtractFileExt(const std::string& path) {
  size_t start = NameStart(path);
  size_t dot = path.rfind('.');
  // A dot before the name start belongs to a folder: in "dir.v1\file" the dot at 3 precedes start
  // 7, so there is no extension.
  if (dot == std::string::npos || dot < start) return {};
  return path.substr(dot);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  size_t start = NameStart(path);
  size_t dot = path.rfind('.');
  // "a.b\c" with ".txt" gives "a.b\c.txt"; "c.log" gives "c.txt".
  if (dot == std::string::npos || dot < start) return path + ext;
  return path.substr(0, dot) + ext;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // Anything that exists and is not a directory counts, devices and pipes included.
  return !path.empty() && stat(ToPosixPath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(ToPosixPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
  std::string p = ToPosixPath(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return false;
  if (DirectoryExists(p)) return true;
  size_t slash = p.rfind('/');
  // Parents are created first by recursion; "/a/b" recurses on "/a", whose slash at 0 ends the
  // recursion.
  if (slash != std::string::npos && slash > 0 && !ForceDirectories(p.substr(0, slash))) return false;
  // EEXIST with a directory now in place covers another process creating it between the check and
  // mkdir; the umask further limits the mode.
  return mkdir(p.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(p));
}

bool DeleteFile(const std::string& path) {
  return unlink(ToPosixPath(path).c_str()) == 0;
}

TFileRead ReadRegularFile(const std::string& path, std::string& text, std::string& why, size_t maxBytes) {
  text.clear();
  why.clear();
  // Every failure clears text and sets why, so a caller never sees part of a file.
  auto fail = [&](TFileRead kind, const std::string& reason) {
    text.clear();
    why = reason;
    return kind;
  };
  struct stat st {};
  // Looked at before opening: opening some devices already does something.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    const int e = path.empty() ? ENOENT : errno;
    return fail(e == ENOENT || e == ENOTDIR ? TFileRead::Missing : TFileRead::Unreadable, std::strerror(e));
  }
  if (!S_ISREG(st.st_mode)) return fail(TFileRead::NotRegular, "not a regular file");
  // O_NONBLOCK keeps open from waiting on a FIFO that replaced the file after stat; O_NOCTTY keeps
  // a terminal from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    return fail(e == ENOENT || e == ENOTDIR ? TFileRead::Missing : TFileRead::Unreadable, std::strerror(e));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // The type is checked again on the descriptor, since the path may have been replaced between
  // stat and open.
  if (::fstat(fd, &st) != 0) return fail(TFileRead::Unreadable, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(TFileRead::NotRegular, "not a regular file");
  const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) return fail(TFileRead::Unreadable, tooLarge);
  text.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(TFileRead::Unreadable, std::strerror(errno));
    if (n == 0) break;
    // A file that grows while it is read is still held to the limit.
    if (text.size() + static_cast<size_t>(n) > maxBytes) return fail(TFileRead::Unreadable, tooLarge);
    text.append(buf, static_cast<size_t>(n));
  }
  return TFileRead::Ok;
}

HMODULE LoadLibrary(const std::string& path) {
  t_lastLibraryError.clear();
  if (path.empty()) {
    t_lastLibraryError = "empty library name";
    return nullptr;
  }
  std::string p = ToPosixPath(path);
  // A bare name is looked for beside the host program first, as the
  // original searched the application's folder first.
  if (p.find('/') == std::string::npos) {
    std::string local = GetHostExeFolder() + p;
    if (FileExists(local)) p = local;
  }
  // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than at first use;
  // RTLD_LOCAL keeps the library's symbols out of later look-ups.
  void* h = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = dlerror();
    t_lastLibraryError = e ? e : "cannot load " + p;
  }
  return h;
}

void* GetProcAddress(HMODULE module, const std::string& name) {
  t_lastLibraryError.clear();
  if (!module) {
    t_lastLibraryError = "no library";
    return nullptr;
  }
  // Clears any earlier dlerror text, so the text read after a null dlsym belongs to this look-up.
  dlerror();
  void* sym = dlsym(module, name.c_str());
  if (!sym) {
    const char* e = dlerror();
    t_lastLibraryError = e ? e : "no entry point " + name;
  }
  return sym;
}

bool FreeLibrary(HMODULE module) {
  return module && dlclose(module) == 0;
}

namespace {

// The file a loaded object came from, by the name the loader keeps (empty:
// the main program; relative: as loaded from the current folder).
std::string LoadedObjectPath(const char* loadedName) {
  if (!loadedName || !*loadedName) return ExePath();
  std::string name = loadedName;
  // A relative loader name is resolved against the current folder at call time; if getcwd fails,
  // the relative name is returned.
  if (name[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) name = IncludeTrailingPathDelimiter(cwd) + name;
  }
  return name;
}

}  // namespace

std::string GetModuleFileName(HMODULE module) {
  if (!module) return ExePath();
  link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
  return LoadedObjectPath(map->l_name);
}

std::string GetModuleFileNameOf(const void* address) {
  // The object whose loaded segments hold the address (the loader's own
  // look-up by address also searches the object's symbols for the nearest
  // one, which costs a great deal in a large library).
  struct TFind {
    uintptr_t address = 0;
    bool found = false;
    std::string path;
  } find;
  find.address = reinterpret_cast<uintptr_t>(address);
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto& f = *static_cast<TFind*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          // The subtraction avoids overflowing start + p_memsz: with start 0x1000 and p_memsz
          // 0x200, 0x11ff matches and 0x1200 does not. Returning 1 stops the walk at the first
          // match.
          if (f.address >= start && f.address - start < ph.p_memsz) {
            f.found = true;
            f.path = LoadedObjectPath(info->dlpi_name);
            return 1;
          }
        }
        return 0;
      },
      &find);
  return find.found ? find.path : std::string();
}

std::string GetLastLibraryError() {
  return t_lastLibraryError;
}

std::vector<std::string> SplitCommandLine(const std::string& params) {
  std::vector<std::string> out;
  std::string cur;
  bool inQuotes = false;
  bool any = false;
  for (char c : params) {
    // A quote toggles grouping and is dropped but still marks the argument present: a "b c" ""
    // gives a, b c and an empty text.
    if (c == '"') {
      inQuotes = !inQuotes;
      any = true;
    } else if (!inQuotes && (c == ' ' || c == '\t')) {
      // Runs of blanks outside quotes add no empty arguments, since any is false between them.
      if (any) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) out.push_back(cur);
  return out;
}

int ShellExecute(const std::string& verb, const std::string& file, const std::string& params,
                 const std::string& dir) {
  constexpr int kOk = 42;
  if (file.empty()) return 2;
  const std::string v = LowerAscii(verb);
  // An empty verb means "open"; the verb compares without ASCII case.
  if (!v.empty() && v != "open") return 31;  // no other verb has a meaning here

  std::vector<std::string> argv;
  if (LooksLikeAddress(file)) {
    argv = {"xdg-open", file};
  } else {
    std::string path = ToPosixPath(file);
    // A path naming nothing on disk is run only as a bare name, leaving the PATH search to execvp.
    if (!FileExists(path) && !DirectoryExists(path)) {
      // A bare program name is looked up on the PATH by exec.
      if (path.find('/') != std::string::npos) return 2;
      argv.push_back(path);
      for (auto& a : SplitCommandLine(params)) argv.push_back(a);
      int r = Spawn(argv, dir, true);
      return r < 0 ? ShellErrorOf(-r) : kOk;
    }
    // A regular file the user may execute is run with the split parameters; any other file or a
    // folder goes to xdg-open without params.
    if (IsExecutableFile(path)) {
      argv.push_back(path);
      for (auto& a : SplitCommandLine(params)) argv.push_back(a);
    } else {
      argv = {"xdg-open", path};
    }
  }
  int r = Spawn(argv, dir, true);
  // A missing xdg-open gives 31, as an unknown verb does, rather than file not found.
  if (r < 0) return argv[0] == "xdg-open" && -r == ENOENT ? 31 : ShellErrorOf(-r);
  return kOk;
}

int SpawnProcess(const std::vector<std::string>& argv, const std::string& dir) {
  int r = Spawn(argv, dir, false);
  // Every start failure becomes -1, so the errno is not reported.
  return r < 0 ? -1 : r;
}

int SpawnDetached(const std::vector<std::string>& argv) {
  int r = Spawn(argv, "", true);
  // A failed start's errno is returned as a positive number; 0 means the exec succeeded.
  return r < 0 ? -r : 0;
}

}  // namespace qz
