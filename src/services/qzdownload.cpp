/*
 * Checks a local file against a server stamp and, when the registry switch is on, fetches a zipped
 * copy of it into the temp folder and unpacks it beside the file. The work goes through entry
 * points looked up in a separately loaded download library. DownloadNewFile reads the switch,
 * holds a TQZDownLoad for the length of the call, then compares, downloads, unzips and compares
 * again; the download and the unzip each run in a retry loop that may ask the user.
 * UpdateFromFileList parses a file-list entry and passes its stamp and folder on. The library
 * override path is process-wide state, read each time a TQZDownLoad is created.
 */
#include "services/qzdownload.h"

#include <cctype>

#include "platform/sys/registry.h"
#include "platform/sys/textutil.h"
#include "platform/ui/dialogs.h"
#include "services/alertlog.h"
#include "services/libstrs.h"
#include "services/libsys.h"

namespace qz {

namespace {

constexpr char kLibraryName[] = "QZDownLoad.so";
constexpr char kLogName[] = "QZDownLoadNewFileU";
constexpr char kSwitchKey[] = "Software\\WBLT\\Mirelbrook";

// A function-local static holds one path for every later load; empty means the default search
// order.
std::string& LibraryOverride() {
  static std::string path;
  return path;
}

void Log(const std::string& text) {
  WriteLocalAlertLog(kLogName, text, "D");
}

enum class TSwitch { KeyMissing, Off, On };

// KeyMissing is kept apart from Off so that DownloadNewFile can log it. After trimming, only "1"
// counts as On: " 1 " is On, "yes" is Off.
TSwitch ReadSwitch() {
  TRegistry reg(HKey::LocalMachine);
  if (!reg.OpenKeyReadOnly(kSwitchKey)) return TSwitch::KeyMissing;
  return TrimText(reg.ReadString("GoAhead")) == "1" ? TSwitch::On : TSwitch::Off;
}

// The text after open up to the next close; empty when close never comes.
std::string Between(const std::string& text, size_t from, const std::string& close) {
  const size_t end = text.find(close, from);
  return end == std::string::npos ? std::string() : text.substr(from, end - from);
}

// The tag form wins: "<Path>a\b.so</Path>" gives "a\b.so", and "Path = 'x'" gives x. An open tag
// with no closing tag gives empty and does not fall back to the assignment form.
std::string FindItem(const std::string& entry, const std::string& tag, const std::string& assign) {
  const std::string open = "<" + tag + ">";
  if (size_t p = entry.find(open); p != std::string::npos)
    return Between(entry, p + open.size(), "</" + tag + ">");
  if (size_t p = entry.find(assign); p != std::string::npos) return Between(entry, p + assign.size(), "'");
  return {};
}

bool IsNetworkPath(const std::string& path) {
  // A doubled delimiter anywhere in the text counts, not only at the start.
  return path.find("\\\\") != std::string::npos || path.find("//") != std::string::npos;
}

// A server folder keeps its form when it is an address ("file://...");
// otherwise its "\" are read as "/".
std::string ServerFolderPath(const std::string& folder) {
  std::string f = TrimText(folder);
  if (f.find("://") != std::string::npos) return IncludeTrailingPathDelimiter(f);
  return IncludeTrailingPathDelimiter(ToPosixPath(f));
}

// Stops at the first zero or after kQZDownLoadErrorSize bytes, so a buffer the library filled
// without a terminator is not read past its end.
std::string BufferText(const char* buf) {
  size_t n = 0;
  while (n < size_t(kQZDownLoadErrorSize) && buf[n] != '\0') ++n;
  return std::string(buf, n);
}

// Runs one outside step until it succeeds; on failure the user may retry
// (interactive) or the step fails with its text.
template <typename Step>
bool RunWithRetry(const std::string& format, const std::string& localFile, bool interactive,
                  std::string& errorText, Step step) {
  // errorText is cleared on each try, so a success after retries leaves it empty. Any answer but
  // Retry ends in failure.
  for (;;) {
    errorText.clear();
    std::string reason;
    if (step(reason)) return true;
    errorText = format + "[" + localFile + "] failed. " + reason;
    if (!interactive) return false;
    if (MessageDlg(errorText, mtError, DlgBtn(mbAbort) | DlgBtn(mbRetry)) != mrRetry) return false;
  }
}

}  // namespace

TQZDownLoad::TQZDownLoad() {
  const std::string& chosen = LibraryOverride();
  if (!chosen.empty()) {
    module_ = LoadLibrary(chosen);
  } else {
    // Beside the plug-in first (the host may live elsewhere), then the
    // host's folder and the loader's search path.
    const std::string here =
        ExtractFilePath(GetModuleFileNameOf(reinterpret_cast<const void*>(&IsUpgradeEnabled)));
    // The address of IsUpgradeEnabled finds the module that holds this code, whatever the host's
    // own folder is.
    if (!here.empty() && FileExists(here + kLibraryName)) module_ = LoadLibrary(here + kLibraryName);
    if (!module_) module_ = LoadLibrary(kLibraryName);
  }
  // With no module, all three entry points stay null, and callers check each one before use.
  if (!module_) return;
  QZDownLoadFileEx = reinterpret_cast<TQZDownLoadFileEx>(GetProcAddress(module_, "QZDownLoadFileEx"));
  UnZipFilesOrDir = reinterpret_cast<TUnZipFilesOrDir>(GetProcAddress(module_, "UnZipFilesOrDir"));
  CompareFileToDown = reinterpret_cast<TCompareFileToDown>(GetProcAddress(module_, "CompareFileToDown"));
}

TQZDownLoad::~TQZDownLoad() {
  if (module_) FreeLibrary(module_);
}

void SetQZDownLoadLibrary(const std::string& path) {
  LibraryOverride() = path;
}

bool IsUpgradeEnabled() {
  return ReadSwitch() == TSwitch::On;
}

TFileListItem ParseFileListEntry(const std::string& entry) {
  TFileListItem item;
  item.Stamp = FindItem(entry, "Modify", "Modify = '");
  item.Path = FindItem(entry, "Path", "Path = '");
  // "bin\sub/x.so" gives Folder "bin\sub/". A path with no delimiter leaves Folder empty.
  const size_t last = item.Path.find_last_of("\\/:");
  if (last != std::string::npos) item.Folder = item.Path.substr(0, last + 1);
  return item;
}

bool UpdateFromFileList(const std::string& entry, const std::string& localFile, bool interactive,
                        std::string& errorText) {
  const TFileListItem item = ParseFileListEntry(entry);
  return DownloadNewFile(item.Stamp, item.Folder, localFile, interactive, errorText);
}

bool DownloadNewFile(const std::string& stamp, const std::string& serverFolder, const std::string& localFile,
                     bool interactive, std::string& errorText) {
  errorText.clear();
  // A missing key and an Off switch both return true, so the caller goes on with the local file
  // unchanged.
  switch (ReadSwitch()) {
    case TSwitch::KeyMissing:
      Log("Read Upgrader Registry Error: No UPGRADER_REGISTRY_PATH");
      return true;
    case TSwitch::Off:
      return true;
    case TSwitch::On:
      break;
  }

  auto fail = [&](const std::string& text) {
    errorText = text;
    Log(text);
    return false;
  };

  // The library is unloaded when this function returns. The step lambdas capture it by reference,
  // so they must run within this scope.
  TQZDownLoad lib;
  const std::string local = ToPosixPath(localFile);
  if (!lib.CompareFileToDown) return fail("function QzDownLoad.CompareFileToDown not found!");
  // A false result means the local file is current and nothing is fetched.
  if (!lib.CompareFileToDown(stamp.c_str(), local.c_str())) return true;
  if (IsNetworkPath(localFile)) return fail("Net File can't update![" + localFile + "]");

  // The server's file name in lower case, as the server keeps it; the folder
  // keeps its letter case, which matters on this file system.
  const std::string name = ExtractFileName(local);
  // Folder "srv\lib" and local "/opt/app/Foo.so" give "srv/lib/foo.so.zip".
  const std::string remoteArchive = ServerFolderPath(serverFolder) + LowerAscii(name + ".zip");
  std::string temp = TrimText(libsys::GetTempFolder());
  // The library's own temp folder is tried first; if it is blank, the platform's is used.
  if (temp.empty()) temp = GetTempFolder();
  const std::string localArchive = IncludeTrailingPathDelimiter(temp) + name + ".zip";
  const std::string target = ExtractFilePath(local);

  bool ok = RunWithRetry("DownLoad new file", localFile, interactive, errorText, [&](std::string& reason) {
    if (!lib.QZDownLoadFileEx) {
      reason = "function QzDownLoad.QZDownLoadFile not found!";
      return false;
    }
    char buf[kQZDownLoadErrorSize] = {};
    int32_t size = 0, status = 0;
    const bool done = lib.QZDownLoadFileEx(0, "", "WBLT", "60", remoteArchive.c_str(), localArchive.c_str(),
                                           &size, buf, &status, 0);
    // The buffer is read on success too, but RunWithRetry uses the reason only on failure.
    reason = BufferText(buf);
    return done;
  });
  // errorText already holds the formatted text; fail keeps it and writes it to the log.
  if (!ok) return fail(errorText);

  ok = RunWithRetry("Unzip new file", localFile, interactive, errorText, [&](std::string& reason) {
    if (!lib.UnZipFilesOrDir) {
      reason = "function QzDownLoad.UnZipFilesOrDir not found!";
      return false;
    }
    char buf[kQZDownLoadErrorSize] = {};
    int32_t count = 0;
    // The archive unpacks into the local file's folder, so it replaces the file only if it holds
    // an entry with the same name, which the second compare below checks.
    const bool done = lib.UnZipFilesOrDir(localArchive.c_str(), target.c_str(), buf, &count);
    reason = BufferText(buf);
    return done;
  });
  if (!ok) return fail(errorText);
  // An archive that did not hold this file leaves the old one: say so
  // rather than run it (and download again at every start).
  if (lib.CompareFileToDown(stamp.c_str(), local.c_str()))
    return fail("Update new file[" + localFile + "] failed. The archive " + remoteArchive +
                " did not replace it: the file is still older than the server's (" + stamp + ")");
  return true;
}

}  // namespace qz
