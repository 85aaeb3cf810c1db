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
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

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
class IconvCache {
 public:
  ~IconvCache() {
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
  static inline const iconv_t kBad = reinterpret_cast<iconv_t>(-1);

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

IconvCache& Cache() {
  thread_local IconvCache cache;
  return cache;
}

// Table-driven conversion for the code pages the system lives in. A call
// through iconv costs more than the text work of a short text; the tables
// are read from iconv itself at first use, one character at a time, so they
// give exactly what iconv gives (the same replacements included).
class CodePageTable {
 public:
  static constexpr char16_t kInvalid = 0xFFFF;  // no character (never valid input here)
  static constexpr char16_t kLead = 0xFFFE;     // first byte of a pair
  // No table for this code page: iconv serves it.
  static CodePageTable* For(int codePage) {
    const int slot = SlotOf(codePage);
    if (slot < 0) return nullptr;
    // Made once and kept for the life of the process; no lock once made.
    static std::atomic<CodePageTable*> tables[kSlots];
    CodePageTable* t = tables[slot].load(std::memory_order_acquire);
    if (!t) {
      static std::mutex guard;
      std::lock_guard<std::mutex> lock(guard);
      t = tables[slot].load(std::memory_order_acquire);
      if (!t) {
        t = new CodePageTable(codePage);
        tables[slot].store(t, std::memory_order_release);
      }
    }
    return t->usable_ ? t : nullptr;
  }

  // The tables of a code page are promised to a thread that will build them
  // (BuildAhead): until then, callers go through iconv instead of waiting or
  // building. The promise is made without the table itself, whose making
  // opens the converters (loading their modules), so the promising thread
  // does not wait for that.
  static void Reserve(int codePage) {
    if (const int slot = SlotOf(codePage); slot >= 0) Promised(slot).store(true, std::memory_order_release);
  }
  // Builds every table of the code page on the calling thread, and ends
  // its promise.
  static void BuildAhead(int codePage) {
    const int slot = SlotOf(codePage);
    if (slot < 0) return;
    if (CodePageTable* table = For(codePage)) table->BuildAll();
    Promised(slot).store(false, std::memory_order_release);
  }

  // False: a character the tables do not hold alone (iconv takes the text).
  bool Decode(std::string_view bytes, std::u16string& out) {
    if (!Built(decodeReady_, &CodePageTable::BuildDecode)) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // One unit takes at least one byte: one allocation of that bound, one
    // pass over the bytes, and the length cut to what was made.
    out.resize(bytes.size());
    char16_t* dst = out.data();
    size_t done = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
      char16_t c = single_[p[i]];
      if (c == kLead) {
        char16_t pair = i + 1 < bytes.size() ? pairs_[size_t(p[i] - 0x80) * 256 + p[i + 1]] : kInvalid;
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

  // Each character written in the code page and read back at once: one
  // lookup in a table made of the two directions. False: a character whose
  // bytes do not read back as one character alone, or a surrogate pair
  // (the caller goes the long way).
  bool RoundTrip(std::u16string_view text, std::u16string& out) {
    if (!Built(encodeReady_, &CodePageTable::BuildEncode) || !Built(decodeReady_, &CodePageTable::BuildDecode) ||
        !Built(roundReady_, &CodePageTable::BuildRoundTrip))
      return false;
    out.resize(text.size());
    char16_t* dst = out.data();
    for (size_t i = 0; i < text.size(); ++i) {
      char16_t c = round_[text[i]];
      if (c == kInvalid) return false;
      dst[i] = c;
    }
    return true;
  }

  // False: a surrogate pair (iconv takes the text).
  bool Encode(std::u16string_view text, std::string& out) {
    if (!Built(encodeReady_, &CodePageTable::BuildEncode)) return false;
    out.resize(text.size() * 2);
    size_t done = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      char16_t c = text[i];
      uint16_t code = encode_[c];
      if (code == 0 && c != 0) {
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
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
  static constexpr int kSlots = 4;
  static int SlotOf(int codePage) {
    switch (codePage) {
      case 936: return 0;
      case 950: return 1;
      case 437: return 2;
      case 1252: return 3;
      default: return -1;
    }
  }
  static std::atomic<bool>& Promised(int slot) {
    static std::atomic<bool> promised[kSlots];
    return promised[slot];
  }

  void BuildAll() {
    std::lock_guard<std::mutex> lock(building_);
    const std::pair<std::atomic<bool>*, void (CodePageTable::*)()> steps[] = {
        {&decodeReady_, &CodePageTable::BuildDecode},
        {&encodeReady_, &CodePageTable::BuildEncode},
        {&roundReady_, &CodePageTable::BuildRoundTrip}};
    for (auto [ready, build] : steps) {
      if (ready->load(std::memory_order_relaxed)) continue;
      (this->*build)();
      ready->store(true, std::memory_order_release);
    }
  }

  explicit CodePageTable(int codePage) : codePage_(codePage) {
    const std::string name = IconvName(codePage);
    iconv_t a = iconv_open("UTF-16LE", name.c_str()), b = iconv_open(name.c_str(), "UTF-16LE");
    usable_ = a != IconvCache::kBad && b != IconvCache::kBad;
    if (a != IconvCache::kBad) iconv_close(a);
    if (b != IconvCache::kBad) iconv_close(b);
  }

  // One conversion through a fresh state: the units made, or -1 with errno.
  static int Convert(iconv_t cd, const char* in, size_t inBytes, char* out, size_t outBytes, size_t& used) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in);
    char* dst = out;
    size_t inLeft = inBytes, outLeft = outBytes;
    size_t r = iconv(cd, &src, &inLeft, &dst, &outLeft);
    used = inBytes - inLeft;
    if (r == static_cast<size_t>(-1)) return -1;
    return int(outBytes - outLeft);
  }

  void BuildDecode() {
    iconv_t cd = iconv_open("UTF-16LE", IconvName(codePage_).c_str());
    pairs_.assign(size_t(128) * 256, kInvalid);
    char16_t unit[4];
    size_t used = 0;
    for (int b = 0; b < 256; ++b) {
      char in = static_cast<char>(b);
      int made = Convert(cd, &in, 1, reinterpret_cast<char*>(unit), sizeof unit, used);
      if (made == 2)
        single_[b] = unit[0];
      else if (made < 0 && errno == EINVAL && b >= 0x80)
        single_[b] = kLead;
      else
        single_[b] = kInvalid;
      // A byte that makes no unit or two is left to iconv: treat it as a
      // lead byte whose pairs all fall back.
      if (made == 0 || made > 2) {
        single_[b] = b >= 0x80 ? kLead : kInvalid;
      }
    }
    for (int lead = 0x80; lead < 256; ++lead) {
      if (single_[lead] != kLead) continue;
      for (int trail = 0; trail < 256; ++trail) {
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        int made = Convert(cd, in, 2, reinterpret_cast<char*>(unit), sizeof unit, used);
        char16_t& slot = pairs_[size_t(lead - 0x80) * 256 + size_t(trail)];
        if (made == 2 && used == 2 && unit[0] != kInvalid && unit[0] != kLead)
          slot = unit[0];
        else if (made < 0)
          slot = kInvalid;
        else
          slot = kLead;  // anything else: iconv converts the text
      }
    }
    iconv_close(cd);
  }

  void BuildEncode() {
    iconv_t cd = iconv_open(IconvName(codePage_).c_str(), "UTF-16LE");
    encode_.assign(65536, 0);
    char bytes[8];
    size_t used = 0;
    for (uint32_t c = 1; c < 0x10000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;  // unmappable alone: '?'
      char16_t unit = static_cast<char16_t>(c);
      int made = Convert(cd, reinterpret_cast<const char*>(&unit), 2, bytes, sizeof bytes, used);
      if (made == 1)
        encode_[c] = static_cast<unsigned char>(bytes[0]);
      else if (made == 2)
        encode_[c] = uint16_t(static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]));
      // Anything else stays unmappable, which is what iconv's answer gives
      // (a single byte 0 and longer sequences do not occur in these pages).
    }
    iconv_close(cd);
  }

  // Both directions are built first.
  void BuildRoundTrip() {
    round_.assign(65536, kInvalid);
    for (uint32_t c = 0; c < 0x10000; ++c) {
      // Surrogates: a pair goes to iconv, a lone one is the default character.
      if (c >= 0xD800 && c <= 0xDBFF) continue;
      uint16_t code = encode_[c];
      char16_t back = kInvalid;
      if (code == 0 && c != 0)
        back = single_[static_cast<unsigned char>('?')];
      else if (code > 0xFF)
        back = pairs_[size_t((code >> 8) - 0x80) * 256 + (code & 0xFF)];
      else
        back = single_[code];
      // A lead byte alone, a pair that reads as more (or less) than one
      // character: only the long way knows what follows it.
      if (back == kLead) back = kInvalid;
      round_[c] = back;
    }
  }

  int codePage_;
  bool usable_ = false;
  // False while a thread builds the tables ahead (BuildAhead): the caller
  // converts through iconv meanwhile, which gives the same answers.
  bool Built(std::atomic<bool>& ready, void (CodePageTable::*build)()) {
    if (ready.load(std::memory_order_acquire)) return true;
    if (Promised(SlotOf(codePage_)).load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(building_);
    if (!ready.load(std::memory_order_relaxed)) {
      (this->*build)();
      ready.store(true, std::memory_order_release);
    }
    return true;
  }

  std::mutex building_;
  std::atomic<bool> decodeReady_{false}, encodeReady_{false}, roundReady_{false};
  char16_t single_[256] = {};
  std::vector<char16_t> pairs_;
  std::vector<uint16_t> encode_;
  std::vector<char16_t> round_;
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

// Read at start-up, so the setting holds before any conversion.
[[maybe_unused]] const bool g_envRead = [] {
  int expected = kUnsetCodePage;
  g_codePage.compare_exchange_strong(expected, ReadCodePageFromEnvironment());
  return true;
}();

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
    // Called before the start-up read (from another static initialiser).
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
  return Cache().Get(codePage, false) != IconvCache::kBad && Cache().Get(codePage, true) != IconvCache::kBad;
}

bool SysWideToCodePage(std::u16string_view text, int codePage, std::string& out) {
  out.clear();
  if (text.empty()) return false;
  if (CodePageTable* table = CodePageTable::For(codePage)) {
    if (table->Encode(text, out)) return true;
    out.clear();
  }
  iconv_t cd = Cache().Get(codePage, false);
  if (cd == IconvCache::kBad) return false;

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
  if (CodePageTable* table = CodePageTable::For(codePage)) {
    if (table->Decode(bytes, out)) return true;
    out.clear();
  }
  iconv_t cd = Cache().Get(codePage, true);
  if (cd == IconvCache::kBad) return false;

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

void ReserveCodePageTables(int codePage) {
  CodePageTable::Reserve(codePage);
}

void BuildCodePageTables(int codePage) {
  CodePageTable::BuildAhead(codePage);
}

void ReadyThreadConverters() {
  Cache();
}

void OpenCodePageConverters(int codePage) {
  CodePageTable::For(codePage);
  Cache().Get(codePage, true);
  Cache().Get(codePage, false);
}

bool SysWideRoundTrip(std::u16string_view text, int codePage, std::u16string& out) {
  out.clear();
  if (CodePageTable* table = CodePageTable::For(codePage))
    if (table->RoundTrip(text, out)) return true;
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
  // bound, written in place, and the length cut to what was made. A short
  // text (a field of a record) is made on the stack and copied once, so a
  // short result needs no heap block and a longer one a block of its size.
  char16_t small[64];
  const bool isShort = utf8.size() <= std::size(small);
  std::u16string out;
  if (!isShort) out.resize(utf8.size());
  char16_t* dst = isShort ? small : out.data();
  size_t done = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    // Runs of plain ASCII (most of a record's text) eight bytes a step.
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
  if (isShort) return std::u16string(small, done);
  out.resize(done);
  return out;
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
