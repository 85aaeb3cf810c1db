// Sectioned configuration files as the original platform read them.
// Section and key names compare without regard to letter case; the first
// occurrence of a key wins; a missing or unreadable file reads as empty.
// Lines starting with ";" are comments; names and values are trimmed of
// surrounding blanks, values are otherwise kept as written (quotes too).
// Only a regular file is read (a pipe or device reads as missing), up to
// kMaxSettingsFileBytes.
// The file holds byte text in the process code page; a file that starts
// with a UTF-16 or UTF-8 byte-order mark is converted to it. The file is
// read once, when the object is made; the parsed file is kept for the
// process while the file stays unchanged (see filestamp.h), so objects made
// again and again for the same file read it once.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qz {

class TIniFile {
 public:
  explicit TIniFile(const std::string& fileName);
  const std::string& FileName() const;
  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  int ReadInteger(const std::string& section, const std::string& key, int def) const;  // def when not decimal
  bool ReadBool(const std::string& section, const std::string& key,
                bool def) const;  // "0" false, other int true
  // Every entry of the section in file order, as (name, value).
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(const std::string& section) const;
  std::vector<std::string> ReadSection(const std::string& section) const;  // names only
  std::vector<std::string> ReadSections() const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  struct Parsed {
    std::vector<Section> sections;                  // in file order
    std::unordered_map<std::string, size_t> index;  // lower-case name: position in sections
  };
  static std::shared_ptr<const Parsed> Parse(const std::string& fileName);
  const Section* Find(const std::string& section) const;
  const std::string* FindValue(const std::string& section, const std::string& key) const;

  std::string fileName_;
  std::shared_ptr<const Parsed> parsed_;
};

}  // namespace qz
