// The work of the download library "QZDownLoad.so", apart from its C entry
// points: comparing a server stamp with a local file, fetching an archive
// checked against its published SHA-256, and unpacking it safely.
// Every function reports by its result and fills `reason` on failure.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace qz::downloadlib {

// A server stamp in UTC, "yyyymmddhhnnss" or "yyyy-mm-dd hh:nn:ss"; none
// when the text is neither or names no real moment.
std::optional<std::time_t> ParseStamp(const std::string& stamp);

// True when the local file is missing or older than the stamp. A stamp that
// cannot be read never replaces an existing file.
bool LocalFileIsStale(const std::string& stamp, const std::string& localFile);

// The file a remote name stands for: a path as it is, or a "file://"
// address (host empty or "localhost", %XX decoded). None for other addresses.
std::optional<std::string> RemoteToPath(const std::string& remote, std::string& reason);

// Lower-case hex SHA-256 of a file; none when it cannot be read.
std::optional<std::string> FileSha256(const std::string& path, std::string& reason);

// The checksum published for `archiveName` in a sha256sum-format text: the
// line naming that file (path parts ignored), or a line naming none.
std::optional<std::string> FindPublishedSha256(const std::string& sumsText, const std::string& archiveName);

// Copies remote to local when remote matches the checksum in remote +
// ".sha256". Writes through a temporary file, so a refused or broken copy
// leaves an existing local archive as it was. `size` gets the bytes copied.
bool FetchArchive(const std::string& remote, const std::string& local, int64_t& size, std::string& reason);

// An entry name that stays inside the target folder: relative, no ".."
// part, no drive letter; "\" counts as a delimiter.
bool IsSafeEntryName(const std::string& name);

// Writes all of data to fd; a full disk is reported as such. `what` names
// the file in the reason.
bool WriteAll(int fd, const char* data, size_t size, const std::string& what, std::string& reason);

// How far an archive may expand. An entry, and all entries together, may
// not exceed maxBytes; an entry larger than ratioFloorBytes, and the whole
// archive when larger than that, may not expand more than maxRatio times its
// compressed size. An archive of more than maxEntries entries is refused
// before its directory is read.
struct UnzipLimits {
  uint64_t maxBytes = uint64_t(512) << 20;
  uint64_t maxRatio = 200;
  uint64_t ratioFloorBytes = uint64_t(1) << 20;
  uint64_t maxEntries = 10000;
};
// The defaults, or QZ_UNZIP_MAX_BYTES, QZ_UNZIP_MAX_RATIO and
// QZ_UNZIP_MAX_ENTRIES (decimal) when set.
UnzipLimits DefaultUnzipLimits();

// Unpacks every entry of the archive into the folder (created when
// missing). Names, sizes and the folder's existing paths are checked before
// anything is written; every file is then written into a staging folder
// inside the target and moved into place only when all were written, so a
// refused or broken archive changes nothing. No symbolic link inside the
// target is followed or replaced. A name that matches an existing file or
// folder of the target without regard to letter case replaces or fills that
// one (archives made on case-blind systems).
bool UnzipArchive(const std::string& archive, const std::string& folder, int& count, std::string& reason,
                  const UnzipLimits& limits = DefaultUnzipLimits());

}  // namespace qz::downloadlib
