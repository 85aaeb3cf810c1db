#include "platform/sys/registry.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/sys/codepage.h"
#include "platform/sys/filestamp.h"
#include "platform/sys/system.h"
#include "platform/sys/textutil.h"

namespace qz {

namespace {

std::mutex g_fileMutex;
std::string g_registryFile;

// Key paths: "\" separated, no leading or trailing "\", empty parts
// dropped, lower case for comparing.
std::string NormalizeKey(const std::string& key) {
  std::string out;
  std::string part;
  auto flush = [&] {
    if (!part.empty()) {
      if (!out.empty()) out += '\\';
      out += part;
      part.clear();
    }
  };
  for (char c : key) {
    if (c == '\\' || c == '/')
      flush();
    else
      part += c;
  }
  flush();
  return LowerAscii(out);
}

const char* RootName(HKey root) {
  return root == HKey::CurrentUser ? "hkey_current_user" : "hkey_local_machine";
}

// "HKLM\..." and "HKEY_LOCAL_MACHINE\..." name the same root.
std::string CanonicalRoot(const std::string& normalizedPath) {
  size_t cut = normalizedPath.find('\\');
  std::string root = normalizedPath.substr(0, cut);
  std::string rest = cut == std::string::npos ? std::string() : normalizedPath.substr(cut);
  if (root == "hklm")
    root = "hkey_local_machine";
  else if (root == "hkcu")
    root = "hkey_current_user";
  return root + rest;
}

// Reads a quoted text starting at s[pos] == '"'; "\\" and "\"" are escapes,
// any other backslash stands for itself (so plain Windows paths read as
// written). A value's quote that ends the line closes it even after a
// backslash ("C:\dir\"). Returns false when the closing quote is missing.
bool ReadQuoted(const std::string& s, size_t& pos, std::string& out, bool endsLine = false) {
  out.clear();
  for (size_t i = pos + 1; i < s.size(); ++i) {
    char c = s[i];
    if (endsLine && c == '\\' && i + 2 == s.size() && s[i + 1] == '"') {
      out += c;
      pos = i + 2;
      return true;
    }
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out += s[++i];
    } else if (c == '"') {
      pos = i + 1;
      return true;
    } else {
      out += c;
    }
  }
  return false;
}

}  // namespace

void SetRegistryFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_fileMutex);
  g_registryFile = path;
}

std::string GetRegistryFile() {
  {
    std::lock_guard<std::mutex> lock(g_fileMutex);
    if (!g_registryFile.empty()) return g_registryFile;
  }
  const char* env = std::getenv("QZ_REGISTRY");
  if (env && *env) return env;
  return GetHostExeFolder() + "registry.reg";
}

RegistryData LoadRegistryData(const std::string& fileName) {
  RegistryData data;
  std::string text, why;
  switch (ReadRegularFile(fileName, text, why)) {
    case TFileRead::Ok:
      break;
    case TFileRead::Missing:
      data.error = "There is no registry store at " + fileName;
      return data;
    case TFileRead::NotRegular:
      data.error = "The registry store " + fileName + " is not a regular file";
      return data;
    case TFileRead::Unreadable:
      data.error = "The registry store " + fileName + " cannot be read: " + why;
      return data;
  }
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);

  RegistryData::Key* current = nullptr;
  // Value names seen in the current key, lower case: position in its list.
  std::unordered_map<std::string, size_t> seen;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = Trim(text.substr(pos, eol - pos), kLineBlankChars);
    pos = eol + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t close = line.rfind(']');
      if (close == std::string::npos || close == 0) {
        current = nullptr;  // a broken key line: its values are not trusted
        continue;
      }
      std::string path = CanonicalRoot(NormalizeKey(line.substr(1, close - 1)));
      current = &data.keys[path];
      seen.clear();
      for (size_t i = 0; i < current->values.size(); ++i)
        seen.emplace(LowerAscii(current->values[i].first), i);
      continue;
    }
    if (!current) continue;
    std::string name;
    size_t p = 0;
    if (line[0] == '@') {
      p = 1;  // the key's default value
    } else if (line[0] == '"') {
      if (!ReadQuoted(line, p, name)) continue;
    } else {
      continue;
    }
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    if (p >= line.size() || line[p] != '=') continue;
    ++p;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    std::string value;
    if (p < line.size() && line[p] == '"') {
      if (!ReadQuoted(line, p, value, true) || p != line.size()) continue;
    } else if (LowerAscii(line.substr(p, 6)) == "dword:") {
      // Numbers read as their decimal text.
      char* end = nullptr;
      std::string hex = Trim(line.substr(p + 6), kLineBlankChars);
      unsigned long v = std::strtoul(hex.c_str(), &end, 16);
      if (hex.empty() || *end != '\0' || v > 0xFFFFFFFFul) continue;
      value = std::to_string(v);
    } else {
      continue;
    }
    auto [it, added] = seen.emplace(LowerAscii(name), current->values.size());
    if (added)
      current->values.emplace_back(name, value);
    else
      current->values[it->second].second = value;  // a later line sets the value again, as a merge would
  }
  return data;
}

TRegistry::TRegistry(HKey root) : root_(root) {}

std::string TRegistry::FullPath(const std::string& key) const {
  std::string k = NormalizeKey(key);
  bool absolute = !key.empty() && (key[0] == '\\' || key[0] == '/');
  if (!absolute && !currentPath_.empty()) {
    // Relative to the open key, as the original's OpenKey did.
    std::string rel = currentPath_.substr(std::string(RootName(root_)).size());
    if (!rel.empty() && rel[0] == '\\') rel.erase(0, 1);
    k = rel.empty() ? k : (k.empty() ? rel : rel + "\\" + k);
  }
  return k.empty() ? std::string(RootName(root_)) : std::string(RootName(root_)) + "\\" + k;
}

bool TRegistry::Exists(const RegistryData& data, const std::string& fullPath) {
  if (data.keys.count(fullPath)) return true;
  // A key that only holds sub-keys exists too.
  const std::string prefix = fullPath + "\\";
  auto it = data.keys.lower_bound(prefix);
  return it != data.keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

namespace {

// The store as parsed, kept while its file stays unchanged (every key
// opened reads it: a form opens the same few keys again and again).
std::shared_ptr<const RegistryData> SharedRegistryData(const std::string& fileName) {
  static TFileValueCache<RegistryData> cache;
  return cache.Get(fileName, 0,
                   [&] { return std::make_shared<const RegistryData>(LoadRegistryData(fileName)); });
}

}  // namespace

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  const std::string file = GetRegistryFile();
  const std::shared_ptr<const RegistryData> shared = SharedRegistryData(file);
  const RegistryData& data = *shared;
  std::string full = FullPath(key);
  lastError_ = data.error;
  if (!Exists(data, full)) {
    if (lastError_.empty()) lastError_ = "The registry store " + file + " has no key " + key;
    return false;
  }
  currentPath_ = full;
  values_.clear();
  auto it = data.keys.find(full);
  if (it != data.keys.end()) values_ = it->second.values;
  return true;
}

void TRegistry::CloseKey() {
  currentPath_.clear();
  values_.clear();
}

bool TRegistry::KeyExists(const std::string& key) const {
  return Exists(*SharedRegistryData(GetRegistryFile()), FullPath(key));
}

bool TRegistry::ValueExists(const std::string& name) const {
  const std::string l = LowerAscii(name);
  for (const auto& [n, v] : values_)
    if (LowerAscii(n) == l) return true;
  return false;
}

std::string TRegistry::ReadString(const std::string& name) const {
  const std::string l = LowerAscii(name);
  for (const auto& [n, v] : values_)
    if (LowerAscii(n) == l) return Utf8ToCodePage(v, GetProcessCodePage());
  return {};
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  for (const auto& [n, v] : values_) names.push_back(Utf8ToCodePage(n, GetProcessCodePage()));
  return names;
}

}  // namespace qz
