// New-file download: before a server-side library is loaded in process, its
// local copy is brought up to date from the server through the download
// library "QZDownLoad.so", when the registry switch allows it.
//
// Paths: the server's texts may use "\"; here they are read as "/" (the
// folder of a file-list path ends at its last "\", "/" or ":"). A local file
// name with two delimiters in a row ("//" or "\\") is a network path and is
// never updated.
//
// The library is looked for beside the module holding this code (the
// plug-in's folder, where the build puts QZDownLoad.so), then by the
// loader's search path; SetQZDownLoadLibrary names another file.
#pragma once
#include <cstdint>
#include <string>

#include "platform/sys/system.h"

namespace qz {

// The download library's entry points, with C linkage. Texts are
// zero-terminated byte texts; error buffers hold 256 bytes.
inline constexpr int kQZDownLoadErrorSize = 256;
// True when the local file must be downloaded again.
using TCompareFileToDown = bool (*)(const char* stamp, const char* localFile);
// Fetches the remote archive into the local archive name.
using TQZDownLoadFileEx = bool (*)(int32_t mode, const char* reserved, const char* product,
                                   const char* timeout, const char* remoteArchive, const char* localArchive,
                                   int32_t* size, char* errorText, int32_t* status, int32_t flag);
// Unpacks the archive into the folder.
using TUnZipFilesOrDir = bool (*)(const char* archive, const char* targetFolder, char* errorText,
                                  int32_t* count);

// The download library for one download: loaded at creation, unloaded at
// destruction. A library that does not load, or an entry point it lacks,
// leaves that entry point null.
class TQZDownLoad {
 public:
  TQZDownLoad();
  ~TQZDownLoad();
  TQZDownLoad(const TQZDownLoad&) = delete;
  TQZDownLoad& operator=(const TQZDownLoad&) = delete;

  bool Loaded() const { return module_ != nullptr; }
  TQZDownLoadFileEx QZDownLoadFileEx = nullptr;
  TUnZipFilesOrDir UnZipFilesOrDir = nullptr;
  TCompareFileToDown CompareFileToDown = nullptr;

 private:
  HMODULE module_ = nullptr;
};

// The library file TQZDownLoad loads; empty goes back to the search above.
void SetQZDownLoadLibrary(const std::string& path);

// The registry switch: value "GoAhead" of "Software\WBLT\Mirelbrook" is "1".
bool IsUpgradeEnabled();

// The stamp and the server path of a file-list entry, tag form first; the
// folder of the path up to and including its last delimiter.
struct TFileListItem {
  std::string Stamp;
  std::string Path;
  std::string Folder;
};
TFileListItem ParseFileListEntry(const std::string& entry);

// Reads stamp and server folder from a file-list entry and downloads.
bool UpdateFromFileList(const std::string& entry, const std::string& localFile, bool interactive,
                        std::string& errorText);
// True when localFile may be used: it was current, it was replaced, or the
// mechanism is off. False with errorText set when an update failed.
bool DownloadNewFile(const std::string& stamp, const std::string& serverFolder, const std::string& localFile,
                     bool interactive, std::string& errorText);

}  // namespace qz
