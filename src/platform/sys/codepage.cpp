#include "platform/sys/codepage.h"

#include <iconv.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/sys/codepagedata.h"

namespace qz {

namespace {

constexpr int kUnsetCodePage = -1;
constexpr int kDefaultCodePage = 936;
std::atomic<int> g_codePage{kUnsetCodePage};

std::string IconvName(int codePage) {
  switch (codePage) {
    case 65001:
      return "UTF-8";
    case 54936:
      return "GB18030";
    case 20127:
      return "ASCII";
    case 1200:
      return "UTF-16LE";
    case 1201:
      return "UTF-16BE";
    default:
      break;
  }
  if (codePage >= 28591 && codePage <= 28599) return "ISO-8859-" + std::to_string(codePage - 28590);
  return "CP" + std::to_string(codePage);
}

// iconv descriptors are costly to open and not safe to share between
// threads: one cache per thread, per direction and code page.
class TIconvCache {
 public:
  ~TIconvCache() {
    for (auto& [key, cd] : map_)
      if (cd != kBad) iconv_close(cd);
  }
  // toWide: code page -> UTF-16LE; otherwise UTF-16LE -> code page. A
  // descriptor is left in its initial state after each use, so it needs no
  // reset here.
  iconv_t Get(int codePage, bool toWide) {
    if (codePage <= 0 || codePage == 1200 || codePage == 1201) return kBad;  // not byte code pages
    const long long key = (static_cast<long long>(codePage) << 1) | (toWide ? 1 : 0);
    if (key == lastKey_) return lastCd_;  // the common case: one code page again and again
    auto it = map_.find(key);
    iconv_t cd;
    if (it != map_.end()) {
      cd = it->second;
    } else {
      const std::string name = IconvName(codePage);
      cd = toWide ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
      map_.emplace(key, cd);
    }
    lastKey_ = key;
    lastCd_ = cd;
    return cd;
  }
  // iconv_open's failure value.
  static inline const iconv_t kBad = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)

 private:
  std::unordered_map<long long, iconv_t> map_;
  long long lastKey_ = -1;
  iconv_t lastCd_ = kBad;
};

// Encodings with shift states need a closing sequence; the others do not,
// and skipping the flush halves the iconv calls per text.
bool IsStateful(int codePage) {
  switch (codePage) {
    case 50220:
    case 50221:
    case 50222:
    case 50225:
    case 50227:
    case 50229:
    case 52936:
    case 65000:
      return true;
    default:
      return false;
  }
}

TIconvCache& Cache() {
  thread_local TIconvCache cache;
  return cache;
}

// Table-driven conversion for the code pages the system lives in. A call
// through iconv costs more than the text work of a short text; the tables
// are made from iconv itself at build time (see codepagedata.h), so they
// give exactly what iconv gives (the same replacements included). A text
// the tables do not hold alone goes to iconv.
class TCodePageTable {
 public:
  static constexpr char16_t kInvalid = TCodePageData::kInvalid;
  static constexpr char16_t kLead = TCodePageData::kLead;

  // False: a character the tables do not hold alone (iconv takes the text).
  static bool Decode(const TCodePageData& t, std::string_view bytes, std::u16string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // One unit takes at least one byte: one allocation of that bound, one
    // pass over the bytes, and the length cut to what was made.
    out.resize(bytes.size());
    char16_t* dst = out.data();
    size_t done = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
      char16_t c = t.Single[p[i]];
      if (c == kLead) {
        char16_t pair = i + 1 < bytes.size() ? t.Pair(p[i], p[i + 1]) : kInvalid;
        if (pair == kLead) return false;  // more than one character: left to iconv
        if (pair != kInvalid) {
          dst[done++] = pair;
          ++i;
          continue;
        }
        c = u'\uFFFD';  // and go on with the next byte, as iconv does here
      } else if (c == kInvalid) {
        c = u'\uFFFD';
      }
      dst[done++] = c;
    }
    out.resize(done);
    return true;
  }

  // Each character written in the code page and read back at once. False:
  // a character whose bytes do not read back as one character alone, or a
  // surrogate pair (the caller goes the long way).
  static bool RoundTrip(const TCodePageData& t, std::u16string_view text, std::u16string& out) {
    out.resize(text.size());
    char16_t* dst = out.data();
    for (size_t i = 0; i < text.size(); ++i) {
      char16_t c = Back(t, text[i]);
      if (c == kInvalid) return false;
      dst[i] = c;
    }
    return true;
  }

  // False: a surrogate pair (iconv takes the text).
  static bool Encode(const TCodePageData& t, std::u16string_view text, std::string& out) {
    out.resize(text.size() * 2);
    size_t done = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      char16_t c = text[i];
      uint16_t code = t.Encode(c);
      if (code == 0 && c != 0) {
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
          return false;
        out[done++] = '?';
      } else if (code > 0xFF) {
        out[done++] = static_cast<char>(code >> 8);
        out[done++] = static_cast<char>(code & 0xFF);
      } else {
        out[done++] = static_cast<char>(code);
      }
    }
    out.resize(done);
    return true;
  }

 private:
  // What one character reads back as; kInvalid where only the long way
  // knows (a lead surrogate, whose pair goes to iconv; a lead byte alone; a
  // pair that reads as more, or less, than one character).
  static char16_t Back(const TCodePageData& t, char16_t c) {
    if (c >= 0xD800 && c <= 0xDBFF) return kInvalid;
    const uint16_t code = t.Encode(c);
    char16_t back;
    if (code == 0 && c != 0)
      back = t.Single[static_cast<unsigned char>('?')];
    else if (code > 0xFF)
      back = t.Pair(code >> 8, code & 0xFF);
    else
      back = t.Single[code];
    return back == kLead ? kInvalid : back;
  }
};

int ReadCodePageFromEnvironment() {
  const char* env = std::getenv("QZ_CODEPAGE");
  if (!env || !*env) return kDefaultCodePage;
  char* end = nullptr;
  long v = std::strtol(env, &end, 10);
  if (*end != '\0' || v <= 0 || v > 65535 || !IsCodePageSupported(static_cast<int>(v)))
    return kDefaultCodePage;
  return static_cast<int>(v);
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

int GetProcessCodePage() {
  int cp = g_codePage.load(std::memory_order_relaxed);
  if (cp == kUnsetCodePage) {
    // Read at the first use, from QZ_CODEPAGE.
    int expected = kUnsetCodePage;
    g_codePage.compare_exchange_strong(expected, ReadCodePageFromEnvironment());
    cp = g_codePage.load();
  }
  return cp;
}

void SetProcessCodePage(int codePage) {
  g_codePage.store(codePage > 0 ? codePage : kDefaultCodePage);
}

bool IsCodePageSupported(int codePage) {
  if (FindCodePageData(codePage)) return true;
  return Cache().Get(codePage, false) != TIconvCache::kBad &&
         Cache().Get(codePage, true) != TIconvCache::kBad;
}

bool SysWideToCodePage(std::u16string_view text, int codePage, std::string& out) {
  out.clear();
  if (text.empty()) return false;
  if (const TCodePageData* table = FindCodePageData(codePage)) {
    if (TCodePageTable::Encode(*table, text, out)) return true;
    out.clear();
  }
  iconv_t cd = Cache().Get(codePage, false);
  if (cd == TIconvCache::kBad) return false;

  char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
  size_t inLeft = text.size() * 2;
  // Two bytes a character covers the double-byte code pages without
  // growing (and keeps short texts in the string's own buffer).
  out.resize(text.size() * 2);
  size_t done = 0;
  while (inLeft > 0) {
    char* dst = out.data() + done;
    size_t outLeft = out.size() - done;
    size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
    done = out.size() - outLeft;
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 8);
    } else if (errno == EILSEQ || errno == EINVAL) {
      // Unmappable character or lone surrogate: the default character,
      // one for a whole surrogate pair.
      char16_t c = *reinterpret_cast<const char16_t*>(in);
      size_t skip = 2;
      if (c >= 0xD800 && c <= 0xDBFF && inLeft >= 4) {
        char16_t low = *reinterpret_cast<const char16_t*>(in + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) skip = 4;
      }
      in += skip;
      inLeft = inLeft >= skip ? inLeft - skip : 0;
      if (done == out.size()) out.resize(out.size() * 2 + 8);
      out[done++] = '?';
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    } else {
      break;
    }
  }
  // Close a stateful encoder's shift sequence (and leave it reset).
  while (IsStateful(codePage)) {
    char* dst = out.data() + done;
    size_t outLeft = out.size() - done;
    size_t r = iconv(cd, nullptr, nullptr, &dst, &outLeft);
    done = out.size() - outLeft;
    if (r == static_cast<size_t>(-1) && errno == E2BIG) {
      out.resize(out.size() * 2 + 8);
      continue;
    }
    break;
  }
  out.resize(done);
  return true;
}

bool SysCodePageToWide(std::string_view bytes, int codePage, std::u16string& out) {
  out.clear();
  if (bytes.empty()) return false;
  if (const TCodePageData* table = FindCodePageData(codePage)) {
    if (TCodePageTable::Decode(*table, bytes, out)) return true;
    out.clear();
  }
  iconv_t cd = Cache().Get(codePage, true);
  if (cd == TIconvCache::kBad) return false;

  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  out.resize(bytes.size() + 4);
  size_t done = 0;  // in char16_t units
  while (inLeft > 0) {
    char* dst = reinterpret_cast<char*>(out.data() + done);
    size_t outLeft = (out.size() - done) * 2;
    size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
    done = out.size() - outLeft / 2;
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 4);
    } else if (errno == EILSEQ || errno == EINVAL) {
      // Invalid or truncated sequence: the replacement character, and go on
      // with the next byte.
      ++in;
      --inLeft;
      if (done == out.size()) out.resize(out.size() * 2 + 4);
      out[done++] = u'\uFFFD';
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    } else {
      break;
    }
  }
  if (IsStateful(codePage)) iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.resize(done);
  return true;
}

bool SysWideRoundTrip(std::u16string_view text, int codePage, std::u16string& out) {
  out.clear();
  if (const TCodePageData* table = FindCodePageData(codePage))
    if (TCodePageTable::RoundTrip(*table, text, out)) return true;
  std::string bytes;
  out.clear();
  if (text.empty()) return IsCodePageSupported(codePage);
  return SysWideToCodePage(text, codePage, bytes) && SysCodePageToWide(bytes, codePage, out);
}

std::string WideToAnsi(std::u16string_view text) {
  std::string out;
  SysWideToCodePage(text, GetProcessCodePage(), out);
  return out;
}

std::u16string AnsiToWide(std::string_view bytes) {
  std::u16string out;
  SysCodePageToWide(bytes, GetProcessCodePage(), out);
  return out;
}

std::u16string Utf8ToWide(std::string_view utf8) {
  // No sequence makes more units than it has bytes: one allocation of that
  // bound, written in place, and the length cut to what was made. A text
  // of a record's size is made on the stack and copied once, so a short
  // result needs no heap block and a longer one a block of its size.
  char16_t small[256];
  if (utf8.size() <= std::size(small)) return std::u16string(small, Utf8ToWideInto(utf8, small));
  std::u16string out(utf8.size(), u'\0');
  out.resize(Utf8ToWideInto(utf8, out.data()));
  return out;
}

size_t Utf8ToWideInto(std::string_view utf8, char16_t* dst) {
  size_t done = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    // Runs of plain ASCII (most of a record's text) sixteen bytes a step,
    // then eight.
#if defined(__SSE2__)
    if (i + 16 <= n) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      if (_mm_movemask_epi8(bytes) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + done),
                         _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + done + 8),
                         _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
        done += 16;
        i += 16;
        continue;
      }
    }
#endif
    uint64_t word;
    if (i + 8 <= n && (std::memcpy(&word, p + i, 8), (word & 0x8080808080808080ull) == 0)) {
#if defined(__SSE2__)
      const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + done), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
#else
      for (int k = 0; k < 8; ++k) dst[done + k] = static_cast<char16_t>(p[i + k]);
#endif
      done += 8;
      i += 8;
      continue;
    }
    unsigned char b = p[i];
    if (b < 0x80) {
      dst[done++] = static_cast<char16_t>(b);
      ++i;
      continue;
    }
    int len = 0;
    char32_t c = 0;
    char32_t min = 0;
    if ((b & 0xE0) == 0xC0) {
      len = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, c = b & 0x07, min = 0x10000;
    }
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        c = (c << 6) | (p[i + k] & 0x3F);
    }
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      dst[done++] = u'\uFFFD';
      ++i;
      continue;
    }
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      dst[done++] = static_cast<char16_t>(0xD800 + (c >> 10));
      dst[done++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      dst[done++] = static_cast<char16_t>(c);
    }
  }
  return done;
}

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // lone surrogate
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string CodePageToUtf8(std::string_view bytes, int codePage) {
  if (codePage == 65001) return WideToUtf8(Utf8ToWide(bytes));  // still mends invalid bytes
  std::u16string wide;
  SysCodePageToWide(bytes, codePage, wide);
  return WideToUtf8(wide);
}

std::string Utf8ToCodePage(std::string_view utf8, int codePage) {
  std::string out;
  SysWideToCodePage(Utf8ToWide(utf8), codePage, out);
  return out;
}

}  // namespace qz
