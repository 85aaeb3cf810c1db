/*
 * A file cache of measured text extents, kept per font settings and text under the user's cache
 * folder. Each file carries a header and a digest of FontSetupStamp, which covers library
 * versions, locale and font variables, loaded text libraries, font configuration files and font
 * folders. A file whose header or digest does not match is ignored whole. One process-wide store
 * loads the file on first use, takes new entries through KeepExtent (no duplicates, at most 4096)
 * and writes them back from SaveKeptExtents. The new file is written to a temporary file that is
 * then renamed over the old one.
 */
#include "platform/ui/extentstore.h"

#include <cairo.h>
#include <dirent.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <link.h>
#include <pango/pango.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <unordered_set>

#include "platform/sys/system.h"

namespace qz {

namespace {

// Bumped whenever the measuring itself changes (rendering options, the
// resolution, how a text becomes a layout).
constexpr const char* kStoreHeader = "qz-text-extents 1";
// Limits: entries kept or read, bytes read from the file, and font folders descended while
// stamping.
constexpr size_t kMaxEntries = 4096;
constexpr size_t kMaxFileBytes = size_t(1) << 20;
constexpr int kMaxFontFolders = 2000;

// An unset variable and an empty one both give "".
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A file's or folder's identity and last change; "-" when it is missing.
void AddStamp(std::string& out, const std::string& path) {
  // Device, inode, size and change time with nanoseconds. A file replaced by another of the same
  // size and time still changes its inode.
  struct stat st {};
  out += path;
  if (stat(path.c_str(), &st) != 0) {
    out += " -\n";
    return;
  }
  out += ' ' + std::to_string(st.st_dev) + ' ' + std::to_string(st.st_ino) + ' ' + std::to_string(st.st_size) + ' ' +
         std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + '\n';
}

// Sorted so the stamp does not depend on the order readdir returns. A folder that cannot be opened
// gives no names.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A configuration folder and every file in it (the library reads them all).
void AddFolderAndFiles(std::string& out, const std::string& folder) {
  AddStamp(out, folder);
  for (const std::string& name : Entries(folder)) AddStamp(out, folder + "/" + name);
}

// A font folder and the folders below it: the font library notices fonts
// added or removed by the folders' changes.
void AddFontFolders(std::string& out, const std::string& folder, int& budget) {
  // The budget is shared by every root and falls by one per folder descended. Once it is used up,
  // folders are still stamped but not entered. Missing paths get their "-" line.
  struct stat st {};
  if (budget <= 0 || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    AddStamp(out, folder);
    return;
  }
  --budget;
  AddStamp(out, folder);
  for (const std::string& name : Entries(folder)) {
    const std::string path = folder + "/" + name;
    struct stat sub {};
    if (stat(path.c_str(), &sub) == 0 && S_ISDIR(sub.st_mode)) AddFontFolders(out, path, budget);
  }
}

// The loaded libraries that read fonts, shape and lay out text, and decode
// the code pages: a new version of any of them may measure differently.
void AddLibraries(std::string& out) {
  // A library is kept when its path contains any listed name, and the paths are sorted for a
  // stable stamp. Returning 0 lets the walk go on through every loaded object.
  std::vector<std::string> paths;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        static const char* const kParts[] = {"libpango",  "libcairo", "libfontconfig", "libfreetype", "libharfbuzz",
                                             "libfribidi", "libglib",  "libexpat",      "libpixman",   "libc.so"};
        const char* name = info->dlpi_name;
        if (name && *name)
          for (const char* part : kParts)
            if (std::strstr(name, part)) {
              static_cast<std::vector<std::string>*>(data)->emplace_back(name);
              break;
            }
        return 0;
      },
      &paths);
  std::sort(paths.begin(), paths.end());
  for (const std::string& p : paths) AddStamp(out, p);
}

// Tabs and line breaks would split fields and lines, so they are escaped, and so is the backslash
// itself. Unescape reverses this exactly.
std::string Escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

bool Unescape(const std::string& s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    // A trailing backslash or an unknown escape rejects the field, and with it the whole line.
    if (++i == s.size()) return false;
    switch (s[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return false;
    }
  }
  return true;
}

std::vector<std::string> Split(const std::string& line, char sep) {
  // Every separator opens a new part: "a\t\tb" gives three parts with an empty middle one, and an
  // empty line gives one empty part.
  std::vector<std::string> parts(1);
  for (char c : line) {
    if (c == sep)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

bool ToInt(const std::string& s, int& v) {
  // Eleven characters fit "-1000000000", and the range check keeps the value within an int.
  // Trailing characters reject the field.
  if (s.empty() || s.size() > 11) return false;
  char* end = nullptr;
  long n = std::strtol(s.c_str(), &end, 10);
  if (*end || n < -1000000000L || n > 1000000000L) return false;
  v = int(n);
  return true;
}

// The stamp's line in the file: a digest (FNV-1a) and the length.
std::string StampLine(const std::string& stamp) {
  // The file stores only a digest and the length of the stamp. A difference in either discards the
  // file on the next read.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : stamp) h = (h ^ c) * 1099511628211ull;
  char buf[64];
  std::snprintf(buf, sizeof buf, "stamp %016llx %zu", static_cast<unsigned long long>(h), stamp.size());
  return buf;
}

// The mutex guards every field. keys mirrors entries for duplicate checks, and added marks entries
// not yet written.
struct TProcessStore {
  std::mutex lock;
  bool loaded = false;
  std::string path, stamp;
  std::vector<TKeptExtent> entries;
  std::unordered_set<std::string> keys;  // of the entries
  bool added = false;

  // NUL separators keep name and text apart, so "ab"+"c" and "a"+"bc" differ. The measured cx and
  // cy are not part of the key, so a second measurement of the same font and text counts as a
  // duplicate.
  static std::string KeyOf(const TKeptExtent& e) {
    return e.name + '\0' + e.text + '\0' + std::to_string(e.height) + ',' + std::to_string(e.charset) + ',' +
           std::to_string(e.codePage) + ',' + std::to_string(e.style) + ',' + std::to_string(e.pitch);
  }
  void LoadLocked() {
    if (loaded) return;
    // Set before anything can fail, so a missing path or unreadable file is not tried again.
    // Duplicate lines in the file keep only their first entry.
    loaded = true;
    path = ExtentStorePath();
    if (path.empty()) return;
    stamp = FontSetupStamp();
    for (TKeptExtent& e : ReadExtentStore(path, stamp))
      if (keys.insert(KeyOf(e)).second) entries.push_back(std::move(e));
  }
};

TProcessStore& Store() {
  // Never deleted, so the store stays usable while other static objects are being destroyed.
  static TProcessStore* store = new TProcessStore;  // used until the very end
  return *store;
}

}  // namespace

std::string FontSetupStamp() {
  std::string out = kStoreHeader;
  out += '\n';
  out += std::string("pango ") + pango_version_string() + " cairo " + cairo_version_string() + " fontconfig " +
         std::to_string(FcGetVersion()) + '\n';
  // Each variable is written even when empty, so setting or clearing any of them changes the
  // digest.
  for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE", "LANGUAGE", "PANGO_LANGUAGE", "FONTCONFIG_FILE",
                           "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                           "XDG_CACHE_HOME", "QZ_CODEPAGE"})
    out += std::string(name) + '=' + Env(name) + '\n';
  AddLibraries(out);

  const std::string home = Env("HOME");
  // The usual fallbacks under HOME apply when the XDG variables are empty.
  const std::string configHome = !Env("XDG_CONFIG_HOME").empty() ? Env("XDG_CONFIG_HOME") : home + "/.config";
  const std::string dataHome = !Env("XDG_DATA_HOME").empty() ? Env("XDG_DATA_HOME") : home + "/.local/share";
  const std::string cacheHome = !Env("XDG_CACHE_HOME").empty() ? Env("XDG_CACHE_HOME") : home + "/.cache";
  const std::string configDir = !Env("FONTCONFIG_PATH").empty() ? Env("FONTCONFIG_PATH") : "/etc/fonts";
  AddStamp(out, !Env("FONTCONFIG_FILE").empty() ? Env("FONTCONFIG_FILE") : configDir + "/fonts.conf");
  AddStamp(out, configDir);
  AddFolderAndFiles(out, configDir + "/conf.d");
  AddStamp(out, configHome + "/fontconfig/fonts.conf");
  AddFolderAndFiles(out, configHome + "/fontconfig/conf.d");
  AddStamp(out, home + "/.fonts.conf");
  AddFolderAndFiles(out, home + "/.fonts.conf.d");
  int budget = kMaxFontFolders;
  // The four roots share one budget of kMaxFontFolders.
  for (const std::string& folder : {std::string("/usr/share/fonts"), std::string("/usr/local/share/fonts"),
                                    dataHome + "/fonts", home + "/.fonts"})
    AddFontFolders(out, folder, budget);
  // The cache folders are stamped as single entries, without descending.
  for (const std::string& folder :
       {std::string("/var/cache/fontconfig"), cacheHome + "/fontconfig", home + "/.fontconfig"})
    AddStamp(out, folder);
  return out;
}

std::string ExtentStorePath() {
  std::string base = Env("XDG_CACHE_HOME");
  if (base.empty()) {
    const std::string home = Env("HOME");
    // With neither variable set the path is "". LoadLocked then skips loading, and KeepExtent and
    // SaveKeptExtents do nothing.
    if (home.empty()) return "";
    base = home + "/.cache";
  }
  return base + "/qz/text-extents";
}

std::vector<TKeptExtent> ReadExtentStore(const std::string& path, const std::string& stamp) {
  std::vector<TKeptExtent> entries;
  std::string text, why;
  // An unreadable, missing or oversized file gives no entries.
  if (ReadRegularFile(path, text, why, kMaxFileBytes) != TFileRead::Ok) return entries;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kStoreHeader) return entries;
  if (!std::getline(in, line) || line != StampLine(stamp)) return entries;
  // Malformed lines, including negative extents, are skipped one by one, and reading stops at
  // kMaxEntries. Duplicates are left for the caller to drop.
  while (std::getline(in, line) && entries.size() < kMaxEntries) {
    const std::vector<std::string> f = Split(line, '\t');
    TKeptExtent e;
    if (f.size() != 9 || !Unescape(f[0], e.name) || !Unescape(f[1], e.text) || !ToInt(f[2], e.height) ||
        !ToInt(f[3], e.charset) || !ToInt(f[4], e.codePage) || !ToInt(f[5], e.style) || !ToInt(f[6], e.pitch) ||
        !ToInt(f[7], e.cx) || !ToInt(f[8], e.cy) || e.cx < 0 || e.cy < 0)
      continue;
    entries.push_back(std::move(e));
  }
  return entries;
}

bool WriteExtentStore(const std::string& path, const std::string& stamp, const std::vector<TKeptExtent>& entries) {
  // A path without a slash is refused. Failed mkdir calls are not checked, since mkostemp fails
  // anyway when the folder is absent.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string folder = path.substr(0, slash);
  // The folder and the one above it (the cache folder may not exist yet).
  const size_t up = folder.rfind('/');
  // For a path under "/home/u/.cache/qz" this creates "/home/u/.cache" and then
  // "/home/u/.cache/qz". up > 0 skips an empty parent name.
  if (up != std::string::npos && up > 0) mkdir(folder.substr(0, up).c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  std::string text = std::string(kStoreHeader) + '\n' + StampLine(stamp) + '\n';
  for (size_t i = 0; i < entries.size() && i < kMaxEntries; ++i) {
    const TKeptExtent& e = entries[i];
    text += Escape(e.name) + '\t' + Escape(e.text) + '\t' + std::to_string(e.height) + '\t' +
            std::to_string(e.charset) + '\t' + std::to_string(e.codePage) + '\t' + std::to_string(e.style) + '\t' +
            std::to_string(e.pitch) + '\t' + std::to_string(e.cx) + '\t' + std::to_string(e.cy) + '\n';
  }
  // The temporary file sits in the same folder, so rename replaces the store in one step and a
  // reader sees either the old file or the new one.
  std::string temp = path + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  size_t put = 0;
  // write may put fewer bytes than asked, so the loop continues from where it stopped, and an
  // error or zero ends it.
  while (put < text.size()) {
    const ssize_t n = write(fd, text.data() + put, text.size() - put);
    if (n <= 0) break;
    put += size_t(n);
  }
  const bool complete = put == text.size();
  // A failed close counts as a failed write, and any failure removes the temporary file.
  const bool written = close(fd) == 0 && complete;
  if (!written || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

std::vector<TKeptExtent> KeptExtents() {
  TProcessStore& s = Store();
  std::lock_guard<std::mutex> guard(s.lock);
  s.LoadLocked();
  // A copy is returned, so callers use it without holding the lock.
  return s.entries;
}

void KeepExtent(const TKeptExtent& e) {
  TProcessStore& s = Store();
  std::lock_guard<std::mutex> guard(s.lock);
  s.LoadLocked();
  // The key is inserted only when a path exists and there is room, so rejected entries never
  // occupy keys.
  if (s.path.empty() || s.entries.size() >= kMaxEntries || !s.keys.insert(TProcessStore::KeyOf(e)).second) return;
  s.entries.push_back(e);
  s.added = true;
}

void SaveKeptExtents() {
  TProcessStore& s = Store();
  std::lock_guard<std::mutex> guard(s.lock);
  // added is cleared before writing, so a failed write is not tried again until another entry is
  // kept.
  if (!s.added || s.path.empty()) return;
  s.added = false;
  WriteExtentStore(s.path, s.stamp, s.entries);
}

}  // namespace qz
