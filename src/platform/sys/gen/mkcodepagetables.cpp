// Build step: writes the conversion tables of the system's code pages (936,
// 950, 437, 1252) as C++ data, read from the C library's converters one
// character at a time, so the tables give exactly what those converters
// give (the same replacements included). The runtime then maps the tables
// with its code instead of asking the converters some hundred thousand
// times at every start.
//
// Usage: mkcodepagetables OUTPUT.cpp
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr char16_t kInvalid = 0xFFFF;  // no character
constexpr char16_t kLead = 0xFFFE;     // first byte of a pair, or left to the converter

// One conversion through a fresh state: the units made, or -1 with errno.
int Convert(iconv_t cd, const char* in, size_t inBytes, char* out, size_t outBytes, size_t& used) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in);
  char* dst = out;
  size_t inLeft = inBytes, outLeft = outBytes;
  size_t r = iconv(cd, &src, &inLeft, &dst, &outLeft);
  used = inBytes - inLeft;
  if (r == static_cast<size_t>(-1)) return -1;
  return int(outBytes - outLeft);
}

struct Tables {
  char16_t single[256] = {};
  std::vector<char16_t> pairs;   // 128 rows of 256 (lead bytes 0x80-0xFF); empty without lead bytes
  std::vector<uint16_t> encode;  // 65536 codes: 0 unmappable, <= 0xFF one byte, else two
};

bool BuildDecode(const std::string& name, Tables& t) {
  iconv_t cd = iconv_open("UTF-16LE", name.c_str());
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char16_t unit[4];
  size_t used = 0;
  bool anyLead = false;
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    int made = Convert(cd, &in, 1, reinterpret_cast<char*>(unit), sizeof unit, used);
    if (made == 2)
      t.single[b] = unit[0];
    else if (made < 0 && errno == EINVAL && b >= 0x80)
      t.single[b] = kLead;
    else
      t.single[b] = kInvalid;
    // A byte that makes no unit or two is left to the converter: treated as
    // a lead byte whose pairs all fall back.
    if (made == 0 || made > 2) t.single[b] = b >= 0x80 ? kLead : kInvalid;
    anyLead |= t.single[b] == kLead;
  }
  if (anyLead) {
    t.pairs.assign(size_t(128) * 256, kInvalid);
    for (int lead = 0x80; lead < 256; ++lead) {
      if (t.single[lead] != kLead) continue;
      for (int trail = 0; trail < 256; ++trail) {
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        int made = Convert(cd, in, 2, reinterpret_cast<char*>(unit), sizeof unit, used);
        char16_t& slot = t.pairs[size_t(lead - 0x80) * 256 + size_t(trail)];
        if (made == 2 && used == 2 && unit[0] != kInvalid && unit[0] != kLead)
          slot = unit[0];
        else if (made < 0)
          slot = kInvalid;
        else
          slot = kLead;  // anything else: the converter takes the text
      }
    }
  }
  iconv_close(cd);
  return true;
}

bool BuildEncode(const std::string& name, Tables& t) {
  iconv_t cd = iconv_open(name.c_str(), "UTF-16LE");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  t.encode.assign(65536, 0);
  char bytes[8];
  size_t used = 0;
  for (uint32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // unmappable alone: '?'
    char16_t unit = static_cast<char16_t>(c);
    int made = Convert(cd, reinterpret_cast<const char*>(&unit), 2, bytes, sizeof bytes, used);
    if (made == 1)
      t.encode[c] = static_cast<unsigned char>(bytes[0]);
    else if (made == 2)
      t.encode[c] =
          uint16_t(static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]));
    // Anything else stays unmappable, which is what the converter's answer
    // gives (a single byte 0 and longer sequences do not occur here).
  }
  iconv_close(cd);
  return true;
}

void WriteArray(FILE* out, const char* type, const std::string& name, const uint16_t* v, size_t n) {
  std::fprintf(out, "const %s %s[%zu] = {", type, name.c_str(), n);
  for (size_t i = 0; i < n; ++i) std::fprintf(out, "%s0x%x,", i % 16 ? "" : "\n", unsigned(v[i]));
  std::fprintf(out, "\n};\n");
}

// The encoding table in blocks of 256 codes: block 0 is all unmappable and
// stands for every block without a mappable character.
void WriteEncode(FILE* out, const std::string& prefix, const std::vector<uint16_t>& encode) {
  std::vector<uint16_t> index(256, 0), blocks(256, 0);
  for (int hi = 0; hi < 256; ++hi) {
    const uint16_t* block = &encode[size_t(hi) * 256];
    bool empty = true;
    for (int lo = 0; lo < 256 && empty; ++lo) empty = block[lo] == 0;
    if (empty) continue;
    index[hi] = uint16_t(blocks.size() / 256);
    blocks.insert(blocks.end(), block, block + 256);
  }
  WriteArray(out, "uint16_t", prefix + "EncodeIndex", index.data(), index.size());
  WriteArray(out, "uint16_t", prefix + "EncodeBlocks", blocks.data(), blocks.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkcodepagetables OUTPUT.cpp\n");
    return 2;
  }
  const std::string target = argv[1], temporary = target + ".new";
  FILE* out = std::fopen(temporary.c_str(), "w");
  if (!out) {
    std::perror(temporary.c_str());
    return 1;
  }
  std::fprintf(out,
               "// Made by mkcodepagetables at build time from the C library's converters.\n"
               "#include \"platform/sys/codepagedata.h\"\n\nnamespace qz {\n\nnamespace {\n\n");
  const int pages[] = {936, 950, 437, 1252};
  std::string entries;
  for (int cp : pages) {
    Tables t;
    const std::string name = "CP" + std::to_string(cp), prefix = "k" + std::to_string(cp);
    if (!BuildDecode(name, t) || !BuildEncode(name, t)) {
      std::fprintf(stderr, "mkcodepagetables: no converter for %s\n", name.c_str());
      std::fclose(out);
      std::remove(temporary.c_str());
      return 1;
    }
    std::vector<uint16_t> single(t.single, t.single + 256);
    WriteArray(out, "char16_t", prefix + "Single", single.data(), single.size());
    if (!t.pairs.empty()) {
      std::vector<uint16_t> pairs(t.pairs.begin(), t.pairs.end());
      WriteArray(out, "char16_t", prefix + "Pairs", pairs.data(), pairs.size());
    }
    WriteEncode(out, prefix, t.encode);
    entries += "      {" + std::to_string(cp) + ", " + prefix + "Single, " +
               (t.pairs.empty() ? "nullptr" : prefix + "Pairs") + ", " + prefix + "EncodeIndex, " + prefix +
               "EncodeBlocks},\n";
  }
  std::fprintf(out,
               "\nconst TCodePageData kTables[] = {\n%s};\n\n}  // namespace\n\n"
               "const TCodePageData* FindCodePageData(int codePage) {\n"
               "  for (const TCodePageData& t : kTables)\n"
               "    if (t.codePage == codePage) return &t;\n"
               "  return nullptr;\n}\n\n}  // namespace qz\n",
               entries.c_str());
  if (std::fclose(out) != 0 || std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::perror(target.c_str());
    return 1;
  }
  return 0;
}
