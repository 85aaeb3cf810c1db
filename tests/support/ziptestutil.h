// Small zip archives and their published checksums, made in the tests.
#pragma once
#include <openssl/evp.h>
#include <zip.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qz::test {

// Entries are (name, content); a name ending in "/" is a folder.
inline bool MakeZip(const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) return false;
  for (const auto& [name, content] : entries) {
    if (!name.empty() && name.back() == '/') {
      if (zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
        zip_discard(za);
        return false;
      }
      continue;
    }
    zip_source_t* src = zip_source_buffer(za, content.data(), content.size(), 0);
    if (!src || zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(src);
      zip_discard(za);
      return false;
    }
  }
  return zip_close(za) == 0;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string Sha256Hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) {
    hex += kHex[md[i] >> 4];
    hex += kHex[md[i] & 15];
  }
  return hex;
}

// Writes "<archive>.sha256" in the sha256sum format for the archive as it is.
inline void PublishSha256(const std::string& archive) {
  const size_t slash = archive.find_last_of('/');
  const std::string name = slash == std::string::npos ? archive : archive.substr(slash + 1);
  std::ofstream(archive + ".sha256", std::ios::binary) << Sha256Hex(ReadAll(archive)) << "  " << name << "\n";
}

}  // namespace qz::test
