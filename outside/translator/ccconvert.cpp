#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "cctables.h"

namespace qz::cc {

namespace {

// The length of the UTF-8 character a lead byte starts (1 for a byte that
// starts none), at most what is left.
size_t CharLength(std::string_view s, size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  const size_t n = c < 0x80             ? 1
                   : (c & 0xE0) == 0xC0 ? 2
                   : (c & 0xF0) == 0xE0 ? 3
                   : (c & 0xF8) == 0xF0 ? 4
                                        : 1;
  return std::min(n, s.size() - at);
}

// A key against the first n bytes of a word, as std::string compares.
int CompareKey(const char* key, const char* word, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (key[i] == '\0') return -1;
    if (key[i] != word[i])
      return static_cast<unsigned char>(key[i]) < static_cast<unsigned char>(word[i]) ? -1 : 1;
  }
  return key[n] == '\0' ? 0 : 1;
}

// The entries whose keys begin with the character at word[0] (n its
// length in bytes), as [lo, hi); empty when none does.
void Heads(const TTable& t, const char* word, size_t n, uint32_t& lo, uint32_t& hi) {
  uint32_t h = 0;
  for (size_t i = 0; i < n; ++i) h |= uint32_t(static_cast<unsigned char>(word[i])) << (8 * i);
  const uint32_t* begin = kHeads + 3 * size_t(t.head);
  size_t a = 0, b = t.heads;
  while (a < b) {
    const size_t mid = a + (b - a) / 2;
    if (begin[3 * mid] < h)
      a = mid + 1;
    else
      b = mid;
  }
  if (a < t.heads && begin[3 * a] == h) {
    lo = begin[3 * a + 1];
    hi = begin[3 * a + 2];
  } else {
    lo = hi = 0;
  }
}

// The entry among [lo, hi) whose key is exactly word[0, n), or -1.
long Match(uint32_t lo, uint32_t hi, const char* word, size_t n) {
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const int c = CompareKey(kText + kEntries[2 * mid], word, n);
    if (c == 0) return long(mid);
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return -1;
}

// The entry with the longest key that begins text[at, ...), or -1. A key
// ends where a character ends, so only those lengths are asked.
long MatchPrefix(const TTable& t, std::string_view text, size_t at, size_t& keyLength) {
  const size_t left = text.size() - at;
  uint32_t lo, hi;
  Heads(t, text.data() + at, CharLength(text, at), lo, hi);
  if (lo == hi) return -1;
  for (size_t n = std::min<size_t>(left, t.maxKey); n > 0; --n) {
    if (n < left && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) continue;
    const long e = Match(lo, hi, text.data() + at, n);
    if (e >= 0) {
      keyLength = n;
      return e;
    }
  }
  return -1;
}

const char* Value(long entry) {
  return kText + kEntries[2 * entry + 1];
}

std::vector<std::string> Segment(const TTable& t, std::string_view text) {
  std::vector<std::string> out;
  size_t run = 0, runLength = 0;  // characters that start no word, kept together
  for (size_t at = 0; at < text.size();) {
    size_t n = 0;
    if (MatchPrefix(t, text, at, n) < 0) {
      n = CharLength(text, at);
      if (runLength == 0) run = at;
      runLength += n;
    } else {
      if (runLength > 0) out.emplace_back(text.substr(run, runLength));
      runLength = 0;
      out.emplace_back(text.substr(at, n));
    }
    at += n;
  }
  if (runLength > 0) out.emplace_back(text.substr(run, runLength));
  return out;
}

std::string ConvertStep(const int* group, std::string_view phrase) {
  std::string out;
  out.reserve(phrase.size());
  for (size_t at = 0; at < phrase.size();) {
    long entry = -1;
    size_t n = 0;
    for (const int* d = group; *d >= 0 && entry < 0; ++d) entry = MatchPrefix(kTables[*d], phrase, at, n);
    if (entry < 0) {
      n = CharLength(phrase, at);
      out.append(phrase.substr(at, n));
    } else {
      out += Value(entry);
    }
    at += n;
  }
  return out;
}

}  // namespace

const TConversion* TConversion::Find(std::string_view name) {
  // Made once: a conversion is only a view of its configuration's tables.
  static const std::vector<std::unique_ptr<TConversion>> all = [] {
    std::vector<std::unique_ptr<TConversion>> v;
    for (size_t i = 0; i < kConfigCount; ++i) v.push_back(std::make_unique<TConversion>(kConfigs[i]));
    return v;
  }();
  for (const auto& c : all)
    if (name == c->config_.name) return c.get();
  return nullptr;
}

std::string TConversion::Convert(std::string_view utf8) const {
  std::vector<std::string> segments = Segment(kTables[config_.segmentation], utf8);
  for (unsigned s = 0; s < config_.steps; ++s)
    for (std::string& segment : segments) segment = ConvertStep(config_.chain[s], segment);
  std::string out;
  out.reserve(utf8.size());
  for (const std::string& segment : segments) out += segment;
  return out;
}

}  // namespace qz::cc
