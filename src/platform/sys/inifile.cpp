/*
 * Reads a sectioned settings file into a shared, read-only Parsed value that each TIniFile holds.
 * The constructor asks the process-wide file cache, which calls Parse only when no kept value
 * matches the file's current stamp. Parse takes the text from ReadAsAnsi, which first converts a
 * file with a byte-order mark to the process code page, and builds the sections in file order plus
 * an index by lower-case name. Every reader goes through Find and FindValue, so section and key
 * names are trimmed and matched without regard to ASCII case in the same way everywhere.
 */
#include "platform/sys/inifile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/sys/codepage.h"
#include "platform/sys/filestamp.h"
#include "platform/sys/system.h"
#include "platform/sys/textutil.h"

namespace qz {

namespace {

// Section names compare without regard to ASCII letter case.
std::string SectionKey(const std::string& name) {
  return LowerAscii(name);
}

// The file as byte text of the process code page; what is not a readable
// regular file reads as empty.
std::string ReadAsAnsi(const std::string& fileName) {
  std::string raw, why;
  // Any failure from ReadRegularFile, whatever its kind, reads as an empty file, which Parse turns
  // into no sections.
  if (ReadRegularFile(ToPosixPath(fileName), raw, why) != TFileRead::Ok) return {};
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF &&
      static_cast<unsigned char>(raw[1]) == 0xFE) {
    // UTF-16LE after the FF FE mark; a trailing odd byte is dropped, so 7 raw bytes give (7-2)/2 =
    // 2 units.
    std::u16string wide((raw.size() - 2) / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
      wide[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 + 2 * i]) |
                                      (static_cast<unsigned char>(raw[3 + 2 * i]) << 8));
    return WideToAnsi(wide);
  }
  if (raw.compare(0, 3, "\xEF\xBB\xBF") == 0)
    return Utf8ToCodePage(std::string_view(raw).substr(3), GetProcessCodePage());
  return raw;
}

}  // namespace

TIniFile::TIniFile(const std::string& fileName) : fileName_(fileName) {
  // Keyed by the code page too: the text is read in it.
  static TFileValueCache<Parsed> cache;
  // The cache key is the same POSIX path that ReadAsAnsi reads. The lambda runs inside Get before
  // the constructor returns, so capturing fileName by reference holds.
  parsed_ = cache.Get(ToPosixPath(fileName), GetProcessCodePage(), [&] { return Parse(fileName); });
}

std::shared_ptr<const TIniFile::Parsed> TIniFile::Parse(const std::string& fileName) {
  auto parsed = std::make_shared<Parsed>();
  std::vector<Section>& sections = parsed->sections;
  std::unordered_map<std::string, size_t>& index = parsed->index;
  const std::string text = ReadAsAnsi(fileName);
  Section* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    // Either CR or LF ends a line, so a CRLF pair yields an empty line between them, which the
    // empty-line check below skips.
    size_t eol = text.find_first_of("\r\n", pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = Trim(text.substr(pos, eol - pos));
    pos = eol + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // The name runs to the first ']', or to the end of the line when there is none; any text
      // after ']' is ignored.
      std::string name = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      // A section written twice continues the first one (found by name in
      // constant time: files with very many sections stay linear to read).
      auto [it, added] = index.emplace(SectionKey(name), sections.size());
      if (added) sections.push_back({name, {}});
      // The pointer is taken after any push_back, so a reallocation of sections cannot leave it
      // dangling. The next push happens only at another header, which sets current again.
      current = &sections[it->second];
      continue;
    }
    if (!current) continue;  // entries before the first section belong nowhere
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    // Duplicate keys are all kept in order: FindValue returns the first, while ReadSectionValues
    // and ReadSection show every one.
    current->entries.emplace_back(std::move(key), Trim(line.substr(eq + 1)));
  }
  return parsed;
}

const std::string& TIniFile::FileName() const {
  return fileName_;
}

const TIniFile::Section* TIniFile::Find(const std::string& section) const {
  auto it = parsed_->index.find(SectionKey(Trim(section)));
  return it == parsed_->index.end() ? nullptr : &parsed_->sections[it->second];
}

const std::string* TIniFile::FindValue(const std::string& section, const std::string& key) const {
  const Section* s = Find(section);
  if (!s) return nullptr;
  const std::string name = Trim(key);
  // A linear scan in file order, so the first matching key wins.
  for (const auto& [k, v] : s->entries)
    if (SameText(k, name)) return &v;
  return nullptr;
}

bool TIniFile::SectionExists(const std::string& section) const {
  return Find(section) != nullptr;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  return FindValue(section, key) != nullptr;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  const std::string* v = FindValue(section, key);
  return v ? *v : def;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  const std::string* v = FindValue(section, key);
  if (!v || v->empty()) return def;
  const std::string& s = *v;
  size_t i = 0;
  // Only an optional sign followed by decimal digits passes: "+" alone, "12a" or "0x10" all give
  // def.
  if (s[0] == '+' || s[0] == '-') i = 1;
  if (i >= s.size()) return def;
  for (size_t k = i; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return def;
  errno = 0;
  long long n = std::strtoll(s.c_str(), nullptr, 10);
  // strtoll sets ERANGE beyond long long, and the int bounds catch the rest, so "3000000000" gives
  // def.
  if (errno == ERANGE || n < INT_MIN || n > INT_MAX) return def;
  return static_cast<int>(n);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  // def enters as 1 or 0, so a missing or non-decimal value keeps def, "0" is false and any other
  // number, such as "-2", is true.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(
    const std::string& section) const {
  const Section* s = Find(section);
  return s ? s->entries : std::vector<std::pair<std::string, std::string>>{};
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> names;
  if (const Section* s = Find(section))
    for (const auto& [k, v] : s->entries) names.push_back(k);
  return names;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  // Names appear as first written, in file order; a repeated header adds no second name.
  for (const auto& s : parsed_->sections) names.push_back(s.name);
  return names;
}

}  // namespace qz
