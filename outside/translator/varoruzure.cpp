// Varoruzure.so: the translation library. Converts byte texts between GB
// (code page 936) and Big5 (code page 950) through Unicode:
//
//   GBtoBIG5: CP936 -> UTF-8 -> OpenCC "s2tw" (simplified to traditional,
//             Taiwan character variants) -> CP950
//   BIG5toGB: CP950 -> UTF-8 -> OpenCC "tw2s" (Taiwan traditional to
//             simplified) -> CP936
//
// Character conversion only: the phrase tables that swap vocabulary
// ("s2twp"/"tw2sp", e.g. one word for "program" for another) are not used,
// because the same two entry points convert data sent to and read from the
// database, where a changed word would no longer find its record.
//
// A character the target code page cannot hold falls back to the nearest
// form OpenCC gives (the plain traditional form without the Taiwan variant,
// the simplified/traditional counterpart, then the Taiwan phrase table's
// form of the character alone), and when none fits, to the full-width
// question mark U+FF1F, which both code pages hold in two bytes, so a text
// keeps its byte length and no double-byte sequence is ever cut. An invalid
// or truncated input sequence is replaced the same way: an unmapped pair as
// one replacement, never with its trail byte left over as ASCII.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cctables.h"
#include "language/translatorabi.h"

namespace {

constexpr const char kReplacement[] = "\xEF\xBC\x9F";  // U+FF1F in UTF-8

// One conversion per configuration. Its dictionaries are constant data of
// this library (see cctables.h): nothing is opened, built or kept.
class TOpenCC {
 public:
  // The configuration by its name or its file's name ("s2tw", "s2tw.json").
  explicit TOpenCC(std::string_view config)
      : conversion_(qz::cc::TConversion::Find(config.substr(0, config.rfind(".json")))) {}
  std::string Convert(std::string_view utf8) const {
    if (!conversion_ || utf8.empty()) return std::string(utf8);
    return conversion_->Convert(utf8);
  }

 private:
  const qz::cc::TConversion* conversion_;
};

TOpenCC& Cc(const char* config) {
  static TOpenCC s2tw(kTraditionalConfig), tw2s(kSimplifiedConfig), tw2t("tw2t"), s2t("s2t"), t2s("t2s"),
      s2twp("s2twp"), tw2sp("tw2sp");
  const std::string_view c(config);
  if (c == "s2tw") return s2tw;
  if (c == "tw2s") return tw2s;
  if (c == "tw2t") return tw2t;
  if (c == "s2t") return s2t;
  if (c == "s2twp") return s2twp;
  if (c == "tw2sp") return tw2sp;
  return t2s;
}

// An iconv descriptor per thread and direction, reset before each use.
class TIconv {
 public:
  TIconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~TIconv() {
    if (Ok()) iconv_close(cd_);
  }
  // iconv_open's failure value is (iconv_t)-1.
  bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }  // NOLINT(performance-no-int-to-ptr)
  iconv_t Get() {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    return cd_;
  }

 private:
  iconv_t cd_;
};

TIconv& Decoder(int codePage) {
  thread_local TIconv gb("UTF-8", "CP936"), big5("UTF-8", "CP950");
  return codePage == 936 ? gb : big5;
}
TIconv& Encoder(int codePage) {
  thread_local TIconv gb("CP936", "UTF-8"), big5("CP950", "UTF-8");
  return codePage == 936 ? gb : big5;
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Whether b can follow a lead byte (0x81..0xFE) in the code page: GBK
// takes 0x40..0x7E and 0x80..0xFE, Big5 0x40..0x7E and 0xA1..0xFE.
bool IsTrailByte(unsigned char b, int codePage) {
  if (b >= 0x40 && b <= 0x7E) return true;
  return codePage == 936 ? b >= 0x80 && b <= 0xFE : b >= 0xA1 && b <= 0xFE;
}

// Code-page bytes to UTF-8; a sequence that cannot be read becomes one
// replacement character. A lead byte with a trail byte after it is one
// unmapped pair, so both go: a trail byte in the ASCII range (a backslash,
// an "@") must not come out as a character of its own.
std::string Decode(std::string_view in, int codePage) {
  std::string out;
  out.reserve(in.size() * 3 / 2 + 8);
  TIconv& cv = Decoder(codePage);
  iconv_t cd = cv.Get();
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buf[4096];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    const size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, size_t(dst - buf));
    if (r == size_t(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ, or EINVAL (truncated at the end): replace the pair, or the
      // one byte when no trail byte follows.
      const auto lead = static_cast<unsigned char>(src[0]);
      const size_t bad = left >= 2 && lead >= 0x81 && lead <= 0xFE &&
                                 IsTrailByte(static_cast<unsigned char>(src[1]), codePage)
                             ? 2
                             : 1;
      out += kReplacement;
      src += bad;
      left -= bad;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

size_t Utf8Length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// One character (or short text) in the code page, appended to `to`; false
// when it does not fit.
bool EncodeOne(TIconv& cv, std::string_view ch, std::string& to) {
  iconv_t c = cv.Get();
  char* s = const_cast<char*>(ch.data());
  size_t l = ch.size();
  char tmp[32];
  char* d = tmp;
  size_t room = sizeof tmp;
  if (iconv(c, &s, &l, &d, &room) == size_t(-1) || l != 0) return false;
  to.append(tmp, size_t(d - tmp));
  return true;
}

// What the characters a code page cannot hold become, remembered per thread
// and code page: the first of the fallback forms that fits, else the
// replacement.
std::unordered_map<std::string, std::string>& Substitutes(int codePage) {
  thread_local std::unordered_map<std::string, std::string> gb, big5;
  return codePage == 936 ? gb : big5;
}

// Works out the substitutes of characters not known yet. Each fallback form
// is asked once for all of them, one per line (no table entry holds a line
// break, so each comes back on its own line as it would alone): a text full
// of such characters (a binary field, a wrong code page) costs a few OpenCC
// calls, not several per character.
void FindSubstitutes(TIconv& cv, std::vector<std::string> pending, int codePage,
                     const char* const* fallbacks) {
  auto& known = Substitutes(codePage);
  for (const char* const* f = fallbacks; *f && !pending.empty(); ++f) {
    std::string joined;
    for (const std::string& ch : pending) joined += ch + "\n";
    const std::string converted = Cc(*f).Convert(joined);
    std::vector<std::string> forms;
    for (size_t i = 0, j; (j = converted.find('\n', i)) != std::string::npos; i = j + 1)
      forms.push_back(converted.substr(i, j - i));
    if (forms.size() != pending.size()) {  // never expected: each alone then
      forms.clear();
      for (const std::string& ch : pending) forms.push_back(Cc(*f).Convert(ch));
    }
    std::vector<std::string> left;
    for (size_t i = 0; i < pending.size(); ++i) {
      std::string bytes;
      if (forms[i] != pending[i] && EncodeOne(cv, forms[i], bytes))
        known[pending[i]] = bytes;
      else
        left.push_back(pending[i]);
    }
    pending.swap(left);
  }
  for (const std::string& ch : pending) EncodeOne(cv, kReplacement, known[ch]);
}

// UTF-8 to the code page, each character that does not fit replaced
// through the fallback chain.
std::string Encode(std::string_view utf8, int codePage, const char* const* fallbacks) {
  std::string out;
  out.reserve(utf8.size());
  TIconv& cv = Encoder(codePage);
  iconv_t cd = cv.Get();
  char* src = const_cast<char*>(utf8.data());
  size_t left = utf8.size();
  char buf[4096];
  // Where each character that does not fit goes, filled in at the end.
  std::vector<std::pair<size_t, std::string_view>> misses;
  // The input goes in a window of whole characters at a time: glibc reads
  // ahead of a character that does not fit and reads it all again on the
  // next call, so on the whole text each miss would cost the rest of it.
  constexpr size_t kWindow = 256;
  while (left > 0) {
    size_t take = std::min(left, kWindow);
    while (take < left && take > 0 && (static_cast<unsigned char>(src[take]) & 0xC0) == 0x80) --take;
    if (take == 0) take = std::min(left, kWindow);
    size_t chunk = take;
    char* dst = buf;
    size_t room = sizeof buf;
    const size_t r = iconv(cd, &src, &chunk, &dst, &room);
    out.append(buf, size_t(dst - buf));
    left -= take - chunk;
    if (r != size_t(-1) || errno == E2BIG) continue;
    // The character at src does not fit the code page (or is broken).
    const size_t len = std::min(Utf8Length(static_cast<unsigned char>(*src)), left);
    misses.emplace_back(out.size(), std::string_view(src, len));
    src += len;
    left -= len;
    cd = cv.Get();
  }
  if (misses.empty()) return out;
  auto& known = Substitutes(codePage);
  std::vector<std::string> unknown;
  std::unordered_set<std::string_view> asked;
  for (const auto& miss : misses) {
    std::string ch(miss.second);
    if (known.count(ch) || !asked.insert(miss.second).second) continue;
    unknown.push_back(std::move(ch));
  }
  if (!unknown.empty()) FindSubstitutes(cv, std::move(unknown), codePage, fallbacks);
  std::string whole;
  whole.reserve(out.size() + misses.size() * 2);
  size_t at = 0;
  for (const auto& [offset, ch] : misses) {
    whole.append(out, at, offset - at);
    whole += known[std::string(ch)];
    at = offset;
  }
  whole.append(out, at, std::string::npos);
  return whole;
}

// OpenCC looks up every position of a text in its phrase tables, ASCII
// included, though no entry of the tables these configurations use holds an
// ASCII character: an ASCII character is always a segment of its own and
// comes out unchanged. So only the runs of other characters go to OpenCC,
// with one gap byte standing for each stretch of ASCII between them, and
// the stretches are put back afterwards: the same text, with far fewer
// lookups where words and numbers stand among the Chinese.
std::string ConvertChinese(TOpenCC& cc, std::string_view utf8) {
  constexpr char kGap = '\n';
  auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  std::string core;
  core.reserve(utf8.size());
  std::vector<std::string_view> stretches;
  for (size_t i = 0, j; i < utf8.size(); i = j) {
    const bool a = ascii(utf8[i]);
    for (j = i + 1; j < utf8.size() && ascii(utf8[j]) == a; ++j) {
    }
    if (a) {
      stretches.push_back(utf8.substr(i, j - i));
      core += kGap;
    } else {
      core.append(utf8.substr(i, j - i));
    }
  }
  if (stretches.empty()) return cc.Convert(utf8);
  if (core.size() == stretches.size()) return std::string(utf8);
  const std::string converted = cc.Convert(core);
  // Should a gap ever be lost or gained, the whole text goes through as is.
  if (size_t(std::count(converted.begin(), converted.end(), kGap)) != stretches.size())
    return cc.Convert(utf8);
  std::string out;
  out.reserve(converted.size() + utf8.size() - core.size() + stretches.size());
  size_t k = 0;
  for (size_t i = 0, j; i < converted.size(); i = j + 1) {
    j = converted.find(kGap, i);
    if (j == std::string::npos) j = converted.size();
    out.append(converted, i, j - i);
    if (j < converted.size()) out.append(stretches[k++]);
  }
  return out;
}

int32_t Convert(const char* text, int32_t length, char* out, int32_t capacity, int from, int to,
                const char* config, const char* const* fallbacks) {
  if (length < 0 || capacity < 0 || (length > 0 && !text) || (capacity > 0 && !out)) return -1;
  const std::string_view in(text ? text : "", size_t(length));
  std::string result;
  if (IsAscii(in)) {
    result.assign(in);  // the same bytes in both code pages
  } else {
    if (!Decoder(from).Ok() || !Encoder(to).Ok()) return -1;
    result = Encode(ConvertChinese(Cc(config), Decode(in, from)), to, fallbacks);
  }
  if (result.size() > size_t(INT32_MAX)) return -1;
  // The caller's buffer gets the bytes and the count, no terminator.
  if (!result.empty() && result.size() <= size_t(capacity))
    std::memcpy(out, result.data(), result.size());  // NOLINT(bugprone-not-null-terminated-result)
  return int32_t(result.size());
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t GBtoBIG5(const char* text, int32_t length, char* out,
                                                        int32_t capacity) {
  // The Taiwan phrase table last: it knows Taiwan forms the character
  // tables lack (醯 for 酰), and for one character alone it swaps no word.
  static const char* const fallbacks[] = {"tw2t", "s2t", "t2s", "s2twp", nullptr};
  return Convert(text, length, out, capacity, 936, 950, "s2tw", fallbacks);
}

__attribute__((visibility("default"))) int32_t BIG5toGB(const char* text, int32_t length, char* out,
                                                        int32_t capacity) {
  static const char* const fallbacks[] = {"t2s", "s2t", "tw2sp", nullptr};
  return Convert(text, length, out, capacity, 950, 936, "tw2s", fallbacks);
}

}  // extern "C"

// Both entry points must match the caller's declaration.
static_assert(std::is_same_v<decltype(&GBtoBIG5), TConvertTextFn>);
static_assert(std::is_same_v<decltype(&BIG5toGB), TConvertTextFn>);
