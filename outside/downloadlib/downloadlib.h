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

// Unpacks every entry of the archive into the folder (created when
// missing). Every name is checked before anything is written; each file is
// written beside its final name and then renamed over it.
bool UnzipArchive(const std::string& archive, const std::string& folder, int& count, std::string& reason);

}  // namespace qz::downloadlib
