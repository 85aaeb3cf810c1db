#include "platform/sys/textutil.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qz {

std::string_view TrimView(std::string_view s, std::string_view chars) {
  size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

std::string Trim(std::string_view s, std::string_view chars) {
  return std::string(TrimView(s, chars));
}

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

namespace {

// A word of text with its ASCII capitals made small: names are compared and
// hashed eight bytes at a time.
inline uint64_t FoldCase(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  // Each byte's low seven bits plus an offset stay below 256, so no byte
  // carries into the next; a byte's top bit then tells where it lies.
  const uint64_t low = x & (0x7F * kOnes);
  const uint64_t atLeastA = low + (0x80 - 'A') * kOnes;
  const uint64_t aboveZ = low + (0x80 - 'Z' - 1) * kOnes;
  const uint64_t capital = atLeastA & ~aboveZ & ~x & (0x80 * kOnes);
  return x | (capital >> 2);  // 0x80 >> 2 is the case bit 0x20
}

inline uint64_t Load8(const char* p) {
  uint64_t x = 0;
  std::memcpy(&x, p, 8);
  return x;
}

inline uint64_t Load4(const char* p) {
  uint32_t x = 0;
  std::memcpy(&x, p, 4);
  return x;
}

// The bytes of a text of n bytes (n > 0) that its whole words leave, in one
// word made of loads inside the text: the last eight bytes (overlapping the
// words before) of a text of eight or more; of a shorter one, its first and
// last four bytes, or its first, middle and last byte. Two texts of one
// length have the same such word exactly when those bytes are the same.
inline uint64_t LastWord(const char* s, size_t n) {
  if (n >= 8) return Load8(s + n - 8);
  if (n >= 4) return Load4(s) | (Load4(s + n - 4) << 32);
  return uint64_t(static_cast<unsigned char>(s[0])) | uint64_t(static_cast<unsigned char>(s[n / 2])) << 8 |
         uint64_t(static_cast<unsigned char>(s[n - 1])) << 16;
}

}  // namespace

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const size_t n = a.size();
  if (n == 0) return true;
  for (size_t i = 0; i + 8 < n; i += 8)
    if (FoldCase(Load8(a.data() + i)) != FoldCase(Load8(b.data() + i))) return false;
  return FoldCase(LastWord(a.data(), n)) == FoldCase(LastWord(b.data(), n));
}

size_t TNoCaseHash::operator()(std::string_view s) const noexcept {
  // The lower-cased text a word at a time (as SameText reads it), each word
  // mixed in by a multiply and a shift, and the whole mixed once more so
  // that every bit (the property index reads the top ones too) depends on
  // every byte.
  constexpr uint64_t kMul = 0xFF51AFD7ED558CCDull;
  uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  const size_t n = s.size();
  if (n > 0) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      h = (h ^ FoldCase(Load8(s.data() + i))) * kMul;
      h ^= h >> 29;
    }
    h = (h ^ FoldCase(LastWord(s.data(), n))) * kMul;
    h ^= h >> 29;
  }
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return static_cast<size_t>(h);
}

int CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(UpperAscii(a[i]));
    const auto y = static_cast<unsigned char>(UpperAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void AppendQuoted(std::string& out, std::string_view text, TQuoteStyle style) {
  // JSON writers print \u escapes in lower case, the script notation in upper.
  const char* hex = style == TQuoteStyle::Json ? "0123456789abcdef" : "0123456789ABCDEF";
  out += '"';
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (style == TQuoteStyle::Json && b < 0x20) {
          out += "\\u00";
          out += hex[b >> 4];
          out += hex[b & 15];
        } else if (style == TQuoteStyle::Script && (b < 0x20 || b == 0x7f)) {
          out += "\\x";
          out += hex[b >> 4];
          out += hex[b & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

bool StartsWithNoCase(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && SameText(s.substr(0, head.size()), head);
}

bool EndsWithNoCase(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && SameText(s.substr(s.size() - tail.size()), tail);
}

}  // namespace qz
