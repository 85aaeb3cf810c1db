/*
 * These tests cover the Windows-style system helpers on a POSIX host. Case tables drive path
 * conversion and splitting, and real calls test folders and files, dynamic libraries, host names,
 * the temporary folder and process launching. Libraries are loaded from the system (libm.so.6),
 * and the executable is compared with /proc/self/exe. Processes run programs found on PATH (touch,
 * true), and a test waits on them with waitpid.
 */
#include "platform/sys/system.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sys/temp_dir.h"

namespace qz {
namespace {

// A drive letter is dropped from the POSIX form, "d:" alone becomes "/" and a UNC prefix keeps its
// double slash. "C_PKG\" has no colon, so it is no drive.
TEST(PathTest, WindowsFormsReadAsPosixPaths) {
  const struct {
    const char* in;
    const char* posix;
    bool drive;
  } cases[] = {
      {"C:\\Temp\\Log", "/Temp/Log", true},
      {"d:", "/", true},
      {"\\\\host\\share\\x", "//host/share/x", true},
      {"\\Profile\\u\\", "/Profile/u/", false},
      {"C_PKG\\", "C_PKG/", false},
      {"/opt/q/", "/opt/q/", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToPosixPath(c.in), c.posix) << c.in;
    EXPECT_EQ(HasDrivePart(c.in), c.drive) << c.in;
  }
}

TEST(PathTest, FileNamePartsAcceptBothDelimiters) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
    const char* ext;
  } cases[] = {
      {"/opt/q/KXVR24C.so", "/opt/q/", "KXVR24C.so", ".so"},
      {"C:\\q\\KXVR24C.DLL", "C:\\q\\", "KXVR24C.DLL", ".DLL"},
      {"C:a.txt", "C:", "a.txt", ".txt"},
      {"/a.b/name", "/a.b/", "name", ""},  // a dot in a folder is no extension
      {"noext", "", "noext", ""},
      {"dir/", "dir/", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.path), c.folder) << c.path;
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
  }
  // ChangeFileExt appends when there is no extension, replaces the one after the last dot of the
  // name and removes it when given "".
  EXPECT_EQ(ChangeFileExt("/a.b/name", ".so"), "/a.b/name.so");
  EXPECT_EQ(ChangeFileExt("x/KXVR24C.dll", ".so"), "x/KXVR24C.so");
  EXPECT_EQ(ChangeFileExt("x/a.log", ""), "x/a");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  // A trailing backslash already counts as a delimiter, so no "/" is added.
  EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\a\\"), "C:\\a\\");
}

TEST(FileTest, CreatesFindsAndDeletes) {
  test::TempDir dir;
  const std::string deep = dir.Path() + "\\Log\\a\\b";  // "\" read as "/"
  EXPECT_TRUE(ForceDirectories(deep));
  // Forcing a folder that already exists still succeeds.
  EXPECT_TRUE(ForceDirectories(deep + "/"));
  EXPECT_TRUE(DirectoryExists(dir.Path() + "/Log/a/b"));
  EXPECT_FALSE(FileExists(dir.Path() + "/Log"));
  const std::string file = dir.Write("f.txt", "x");
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(DirectoryExists(file));
  // It fails when a part of the path is a regular file.
  EXPECT_FALSE(ForceDirectories(file + "/sub"));
  EXPECT_TRUE(DeleteFile(file));
  EXPECT_FALSE(FileExists(file));
  EXPECT_FALSE(DeleteFile(file));
  EXPECT_FALSE(FileExists(""));
}

TEST(LibraryTest, LoadsLibrariesAndEntryPointsByName) {
  HMODULE m = LoadLibrary("libm.so.6");
  ASSERT_NE(m, nullptr) << GetLastLibraryError();
  void* cosAddr = GetProcAddress(m, "cos");
  ASSERT_NE(cosAddr, nullptr);
  EXPECT_EQ(reinterpret_cast<double (*)(double)>(cosAddr)(0.0), 1.0);
  // The module name is the full path the loader resolved, not the bare name passed in.
  EXPECT_EQ(ExtractFileName(GetModuleFileName(m)), "libm.so.6");
  EXPECT_EQ(GetModuleFileName(m)[0], '/');
  EXPECT_EQ(GetModuleFileNameOf(cosAddr), GetModuleFileName(m));

  EXPECT_EQ(GetProcAddress(m, "no_such_entry"), nullptr);
  // A failed symbol lookup also sets the last library error.
  EXPECT_NE(GetLastLibraryError(), "");
  EXPECT_TRUE(FreeLibrary(m));

  EXPECT_EQ(LoadLibrary("/nonexistent/Varoruzure.so"), nullptr);
  EXPECT_NE(GetLastLibraryError(), "");
  EXPECT_EQ(GetProcAddress(nullptr, "cos"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(LibraryTest, TheHostProgramIsItsOwnModule) {
  char exe[4096];
  // readlink does not NUL-terminate, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
  ASSERT_GT(n, 0);
  const std::string self(exe, static_cast<size_t>(n));
  EXPECT_EQ(GetModuleFileName(nullptr), self);
  EXPECT_EQ(GetModuleFileNameOf(reinterpret_cast<const void*>(&ToPosixPath)), self);
  // The folder includes its trailing "/", as ExtractFilePath gives it.
  EXPECT_EQ(GetHostExeFolder(), ExtractFilePath(self));
}

TEST(SystemTest, NamesOfUserMachineAndSystem) {
  EXPECT_NE(GetUserName(), "");
  EXPECT_NE(GetComputerName(), "");
  EXPECT_EQ(GetOSVersion().rfind("Linux ", 0), 0u) << GetOSVersion();
}

TEST(SystemTest, TempFolderFollowsTmpdir) {
  const char* old = std::getenv("TMPDIR");
  // The old value is copied, because setenv may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  setenv("TMPDIR", "/var/tmp", 1);
  // A trailing "/" is added to TMPDIR, and "/tmp/" is used when it is unset.
  EXPECT_EQ(GetTempFolder(), "/var/tmp/");
  unsetenv("TMPDIR");
  EXPECT_EQ(GetTempFolder(), "/tmp/");
  if (old) setenv("TMPDIR", saved.c_str(), 1);
}

TEST(ProcessTest, ParametersSplitOnBlanksWithQuotesGrouping) {
  using V = std::vector<std::string>;
  const struct {
    const char* params;
    V expected;
  } cases[] = {
      {"a b  c", V{"a", "b", "c"}},
      {"\"x y\" z", V{"x y", "z"}},
      {"--url=\"a b\"", V{"--url=a b"}},
      {"\"\"", V{""}},
      {"a;rm -rf $(x)", V{"a;rm", "-rf", "$(x)"}},
      {"   ", V{}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.params), c.expected) << c.params;
}

TEST(ProcessTest, SpawnPassesArgumentsWithoutAShell) {
  test::TempDir dir;
  // Only an exec without a shell can create a file with exactly this name.
  const std::string name = "a;b $(echo c) `d`";
  int pid = SpawnProcess({"touch", name}, dir.Path());
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(FileExists(dir.Path() + "/" + name));

  // Failures return -1: a missing program, an empty argument list or a missing working folder.
  EXPECT_EQ(SpawnProcess({"/nonexistent/program"}, ""), -1);
  EXPECT_EQ(SpawnProcess({}, ""), -1);
  EXPECT_EQ(SpawnProcess({"true"}, dir.Path() + "/missing"), -1);
}

TEST(ProcessTest, ShellExecuteReportsLikeTheOriginal) {
  test::TempDir dir;
  // Success is any value above 32. A missing file or program gives 2, a missing working folder 3
  // and an unknown verb 31.
  EXPECT_GT(ShellExecute("open", "/bin/true", "x y", ""), 32);
  EXPECT_GT(ShellExecute("", "true", "", dir.Path()), 32);
  EXPECT_EQ(ShellExecute("open", dir.Path() + "/missing.txt", "", ""), 2);
  EXPECT_EQ(ShellExecute("open", "no-such-program-qz", "", ""), 2);
  EXPECT_EQ(ShellExecute("open", "", "", ""), 2);
  EXPECT_EQ(ShellExecute("open", "/bin/true", "", dir.Path() + "/missing"), 3);
  EXPECT_EQ(ShellExecute("properties", "/bin/true", "", ""), 31);
}

}  // namespace
}  // namespace qz
