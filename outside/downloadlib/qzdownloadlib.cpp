// QZDownLoad.so: the download library's C entry points. Nothing raised
// crosses them; failures come back as false with the reason in the
// caller's 256-byte buffer.
#include <climits>
#include <cstdio>
#include <exception>

#include "downloadlib/downloadlib.h"
#include "services/qzdownload.h"

namespace {

using qz::kQZDownLoadErrorSize;

void PutReason(char* buffer, const std::string& reason) {
  if (buffer) std::snprintf(buffer, kQZDownLoadErrorSize, "%s", reason.c_str());
}

int32_t Clamp(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : int32_t(v);
}

}  // namespace

#define QZ_EXPORT extern "C" __attribute__((visibility("default")))

// True when the local file is missing or older than the server's stamp.
QZ_EXPORT bool CompareFileToDown(const char* stamp, const char* localFile) {
  try {
    return localFile && qz::downloadlib::LocalFileIsStale(stamp ? stamp : "", localFile);
  } catch (...) {
    return false;
  }
}

// mode, reserved, product and timeout are the caller's fixed values: the
// copy is local, so none changes what is done. size gets the bytes written,
// status 0 on success and 1 on failure; flag is not used.
QZ_EXPORT bool QZDownLoadFileEx(int32_t mode, const char* reserved, const char* product, const char* timeout,
                                const char* remoteArchive, const char* localArchive, int32_t* size,
                                char* errorText, int32_t* status, int32_t flag) {
  PutReason(errorText, "");
  std::string reason;
  int64_t bytes = 0;
  bool ok = false;
  try {
    ok = qz::downloadlib::FetchArchive(remoteArchive ? remoteArchive : "", localArchive ? localArchive : "",
                                       bytes, reason);
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "download failed";
  }
  if (size) *size = Clamp(bytes);
  if (status) *status = ok ? 0 : 1;
  if (!ok) PutReason(errorText, reason);
  return ok;
}

// count gets the number of files written.
QZ_EXPORT bool UnZipFilesOrDir(const char* archive, const char* targetFolder, char* errorText,
                               int32_t* count) {
  PutReason(errorText, "");
  std::string reason;
  int files = 0;
  bool ok = false;
  try {
    ok = qz::downloadlib::UnzipArchive(archive ? archive : "", targetFolder ? targetFolder : "", files,
                                       reason);
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "unzip failed";
  }
  if (count) *count = files;
  if (!ok) PutReason(errorText, reason);
  return ok;
}
