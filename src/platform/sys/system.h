// Operating-system services: names, folders, files, libraries, processes.
#pragma once
#include <string>
#include <vector>

namespace qz {

std::string GetUserName();  // login name, in the process code page
std::string GetComputerName();
std::string GetOSVersion();      // e.g. "Linux 6.1.0"
std::string GetTempFolder();     // the system temporary folder, ending in "/"; settable via TMPDIR
std::string GetHostExeFolder();  // folder of the running program, ending in "/"

// Paths: the original wrote "\" and drive letters; here a "\" is read as "/",
// and a drive letter ("C:") or a share ("\\host") counts as absolute.
// ToPosixPath drops a drive letter ("C:\Temp" gives "/Temp") and keeps a
// share's two leading delimiters ("//host/share").
std::string ToPosixPath(const std::string& path);
bool HasDrivePart(const std::string& path);
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExtractFilePath(const std::string& path);  // with its trailing "/" or "\" as written
std::string ExtractFileName(const std::string& path);
std::string ExtractFileExt(const std::string& path);  // with the dot
std::string ChangeFileExt(const std::string& path, const std::string& ext);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool ForceDirectories(const std::string& path);
bool DeleteFile(const std::string& path);

// Reads a settings file whole. Only a regular file is opened (a pipe or a
// device could block start-up or never end), without blocking, and only up
// to maxBytes. `why` says what went wrong when the answer is not Ok.
enum class TFileRead { Ok, Missing, NotRegular, Unreadable };
inline constexpr size_t kMaxSettingsFileBytes = size_t(64) << 20;
TFileRead ReadRegularFile(const std::string& path, std::string& text, std::string& why,
                          size_t maxBytes = kMaxSettingsFileBytes);

// Libraries by name. The handle is the dlopen handle; 0/nullptr on failure.
using HMODULE = void*;
HMODULE LoadLibrary(const std::string& path);
void* GetProcAddress(HMODULE module, const std::string& name);
bool FreeLibrary(HMODULE module);
std::string GetModuleFileName(HMODULE module);  // full path of a loaded library; null: the host program
std::string GetModuleFileNameOf(const void* address);  // library holding that address
std::string GetLastLibraryError();

// Runs a program or opens a document: never through a shell. Verb "open"
// on a document or address uses xdg-open; on an executable runs it with
// the parameters split on blanks (quotes group). Returns > 32 on success as
// the original did, and a small error number otherwise.
int ShellExecute(const std::string& verb, const std::string& file, const std::string& params,
                 const std::string& dir);
// Starts argv[0] with the given arguments (no shell); returns the pid or -1
// (also when the program cannot be started). The caller reaps the child.
int SpawnProcess(const std::vector<std::string>& argv, const std::string& dir);
// Starts argv[0] with the given arguments (no shell), detached: nothing is
// left to reap. Returns 0, or the errno of the failed start.
int SpawnDetached(const std::vector<std::string>& argv);
// Parameters as ShellExecute splits them: on blanks, double quotes group
// and are removed.
std::vector<std::string> SplitCommandLine(const std::string& params);

}  // namespace qz
