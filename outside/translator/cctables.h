// The Chinese conversions of the translation library: OpenCC's
// configurations (s2tw, tw2s, ...) applied over tables that a build step
// (gen/mkcctables) writes from the installed OpenCC data, so a conversion
// gives what OpenCC gives for the same configuration while its
// dictionaries stay constant data of the module: nothing is read or built
// at run time, and only the pages of the words looked up are touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qz::cc {

// One dictionary: entries [first, first + count) of kEntries, each a pair of
// offsets into kText (key, first value; NUL-terminated), sorted bytewise by
// key; maxKey the longest key's length in bytes. Heads [head, head +
// heads) of kHeads, triples sorted by their first member, give for each
// first character of a key (its UTF-8 bytes, the first in the lowest byte)
// the entries whose keys begin with it, so a look-up reads only those.
struct TTable {
  uint32_t first, count, maxKey, head, heads;
};

inline constexpr int kMaxGroup = 5;  // dictionaries of one conversion step, with the -1 that ends them
inline constexpr int kMaxChain = 4;  // steps of a configuration

// One configuration: its segmentation's dictionary and its conversion
// chain, each step a group of dictionaries asked in order.
struct TConfig {
  const char* name;
  int segmentation;
  int chain[kMaxChain][kMaxGroup];
  unsigned steps;
};

extern const char kText[];
extern const uint32_t kEntries[];
extern const uint32_t kHeads[];
extern const TTable kTables[];
extern const TConfig kConfigs[];
extern const size_t kConfigCount;

// A configuration's conversion of UTF-8 text: the text is cut into
// segments at the longest words of the segmentation's dictionary (the
// characters between them one segment each run), then every step of the
// chain converts each segment, replacing at each place the longest key
// found in the first of the step's dictionaries that has one. Any byte,
// NUL included, is a character of the text; the caller gives valid UTF-8.
class TConversion {
 public:
  // Null for a configuration the tables do not hold.
  static const TConversion* Find(std::string_view name);
  std::string Convert(std::string_view utf8) const;

  explicit TConversion(const TConfig& config) : config_(config) {}

 private:
  const TConfig& config_;
};

}  // namespace qz::cc
