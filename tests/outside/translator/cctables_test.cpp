// The conversions over the built tables against OpenCC itself, for every
// configuration the translation library uses: the same output for every
// word of every dictionary, one after another with nothing between them
// (so words run into each other and the segmentation is tried at every
// join), and for the words apart, each on its line.
#include "cctables.h"

#include <gtest/gtest.h>
#include <opencc.h>

#include <string>
#include <string_view>

namespace qz::cc {
namespace {

std::string OpenCC(opencc_t od, const std::string& text) {
  char* out = opencc_convert_utf8(od, text.data(), text.size());
  std::string r = out ? out : "";
  opencc_convert_utf8_free(out);
  return r;
}

// The first place two texts differ, with a little around it.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const size_t from = i > 30 ? i - 30 : 0;
  return "at " + std::to_string(i) + ": '" + a.substr(from, 80) + "' against '" + b.substr(from, 80) + "'";
}

TEST(ChineseTables, EveryConfigurationConvertsAsOpenCCDoes) {
  for (size_t c = 0; c < kConfigCount; ++c) {
    const TConfig& config = kConfigs[c];
    SCOPED_TRACE(config.name);
    opencc_t od = opencc_open((std::string(config.name) + ".json").c_str());
    // NOLINTNEXTLINE(performance-no-int-to-ptr): opencc_open's failure value
    ASSERT_NE(od, reinterpret_cast<opencc_t>(-1));
    const TConversion* conversion = TConversion::Find(config.name);
    ASSERT_NE(conversion, nullptr);
    // The keys of the dictionaries this configuration reads, in chunks.
    std::vector<int> tables{config.segmentation};
    for (unsigned s = 0; s < config.steps; ++s)
      for (const int* d = config.chain[s]; *d >= 0; ++d) tables.push_back(*d);
    for (int t : tables) {
      std::string joined, lines;
      auto check = [&] {
        for (const std::string* text : {&joined, &lines}) {
          const std::string ours = conversion->Convert(*text), theirs = OpenCC(od, *text);
          EXPECT_EQ(ours.size(), theirs.size());
          EXPECT_TRUE(ours == theirs) << FirstDifference(ours, theirs);
        }
        joined.clear();
        lines.clear();
      };
      const TTable& table = kTables[t];
      for (uint32_t e = table.first; e < table.first + table.count; ++e) {
        const char* key = kText + kEntries[2 * e];
        joined += key;
        lines += key;
        lines += '\n';
        if (joined.size() > 60000) check();
      }
      check();
    }
    opencc_close(od);
  }
}

TEST(ChineseTables, EverydayTextsAndWhatOpenCCWouldCut) {
  const TConversion* s2tw = TConversion::Find("s2tw");
  const TConversion* tw2s = TConversion::Find("tw2s");
  ASSERT_TRUE(s2tw && tw2s);
  EXPECT_EQ(TConversion::Find("s2hk"), nullptr);
  struct Case {
    const TConversion* conversion;
    std::u8string_view in, out;
  };
  const Case cases[] = {
      {s2tw, u8"药品销售统计报表: 头发, 理发 1 个发", u8"藥品銷售統計報表: 頭髮, 理髮 1 個發"},
      {s2tw, u8"为了里面", u8"為了裡面"},
      {tw2s, u8"藥品銷售統計報表", u8"药品销售统计报表"},
      {s2tw, u8"", u8""},
      // A NUL is a character like any other: nothing after it is lost.
      {s2tw, std::u8string_view(u8"报表\0头发", 13), std::u8string_view(u8"報表\0頭髮", 13)},
  };
  for (const Case& c : cases) {
    const std::string in(reinterpret_cast<const char*>(c.in.data()), c.in.size());
    const std::string out(reinterpret_cast<const char*>(c.out.data()), c.out.size());
    EXPECT_EQ(c.conversion->Convert(in), out) << in;
  }
}

}  // namespace
}  // namespace qz::cc
