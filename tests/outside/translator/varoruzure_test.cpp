// The translation library as the translator calls it: by its two entry
// points, with the caller's buffer.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <opencc.h>

#include <string>

#include "language/translatorabi.h"
#include "platform/sys/codepage.h"

namespace qz {
namespace {

std::string U8(const char8_t* s) {
  return reinterpret_cast<const char*>(s);
}

class VaroruzureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lib_ = dlopen(QZ_TRANSLATOR_MODULE, RTLD_NOW);
    ASSERT_NE(lib_, nullptr) << dlerror();
    toBig5_ = reinterpret_cast<TConvertTextFn>(dlsym(lib_, "GBtoBIG5"));
    toGB_ = reinterpret_cast<TConvertTextFn>(dlsym(lib_, "BIG5toGB"));
    ASSERT_NE(toBig5_, nullptr);
    ASSERT_NE(toGB_, nullptr);
  }
  static std::string Call(TConvertTextFn fn, const std::string& in) {
    const int32_t n = fn(in.data(), int32_t(in.size()), nullptr, 0);
    EXPECT_GE(n, 0);
    std::string out(size_t(n), '\0');
    EXPECT_EQ(fn(in.data(), int32_t(in.size()), out.data(), n), n);
    return out;
  }
  // UTF-8 in and out, through the code pages the library speaks.
  static std::string ToBig5(const std::string& utf8) {
    return CodePageToUtf8(Call(toBig5_, Utf8ToCodePage(utf8, 936)), 950);
  }
  static std::string ToGB(const std::string& utf8) {
    return CodePageToUtf8(Call(toGB_, Utf8ToCodePage(utf8, 950)), 936);
  }

  static void* lib_;
  static TConvertTextFn toBig5_, toGB_;
};
void* VaroruzureTest::lib_ = nullptr;
TConvertTextFn VaroruzureTest::toBig5_ = nullptr;
TConvertTextFn VaroruzureTest::toGB_ = nullptr;

TEST_F(VaroruzureTest, ConvertsCharactersBothWaysWithTaiwanVariants) {
  struct Case {
    const char8_t* gb;
    const char8_t* big5;
  };
  const Case cases[] = {
      {u8"程序与程序代号不符", u8"程序與程序代號不符"},
      {u8"养护药品: 批号 A-01", u8"養護藥品: 批號 A-01"},
      {u8"为", u8"為"},  // the Taiwan form, not 爲
      {u8"确定", u8"確定"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToBig5(U8(c.gb)), U8(c.big5)) << U8(c.gb);
    EXPECT_EQ(ToGB(U8(c.big5)), U8(c.gb)) << U8(c.big5);
  }
  // Characters only: no vocabulary is swapped (程式 stays 程式).
  EXPECT_EQ(ToGB(U8(u8"程式")), U8(u8"程式"));
  EXPECT_EQ(ToBig5(U8(u8"软件")), U8(u8"軟件"));
}

// ASCII between the Chinese changes nothing of how the Chinese converts:
// the same text as OpenCC gives for the whole, phrases included.
TEST_F(VaroruzureTest, AsciiAroundTheChineseConvertsAsOpenCCDoesTheWhole) {
  opencc_t cc = opencc_open("s2tw.json");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): opencc_open's failure value
  ASSERT_NE(cc, reinterpret_cast<opencc_t>(-1));
  const char8_t* texts[] = {
      u8"头发", u8"A头发B发现 C", u8"[F2]发现\r\n头发\r\n", u8" 理发 1 个发 ", u8"x=发\ty=发型;", u8"web报表",
  };
  for (const char8_t* t : texts) {
    char* whole = opencc_convert_utf8(cc, U8(t).data(), U8(t).size());
    EXPECT_EQ(ToBig5(U8(t)), whole) << U8(t);
    opencc_convert_utf8_free(whole);
  }
  opencc_close(cc);
}

TEST_F(VaroruzureTest, AsciiEmptyAndBufferProtocol) {
  EXPECT_EQ(Call(toBig5_, "Report 2024/01 OK"), "Report 2024/01 OK");
  EXPECT_EQ(Call(toGB_, ""), "");
  const std::string gb = Utf8ToCodePage(U8(u8"药品"), 936);
  char small[3] = {'x', 'x', 'x'};
  EXPECT_EQ(toBig5_(gb.data(), int32_t(gb.size()), small, 3), 4) << "the size needed";
  EXPECT_EQ(std::string(small, 3), "xxx") << "nothing written into a short buffer";
  EXPECT_LT(toBig5_(gb.data(), -1, small, 3), 0);
  EXPECT_LT(toBig5_(nullptr, 4, small, 3), 0);
  EXPECT_LT(toBig5_(gb.data(), 4, nullptr, 3), 0);
}

TEST_F(VaroruzureTest, WhatDoesNotFitBecomesAWholeReplacement) {
  // GB's pinyin letter and a lone GB lead byte have no Big5 form: each is
  // the full-width question mark, two whole bytes.
  const std::string gb = "a" + Utf8ToCodePage(U8(u8"ǎ"), 936) + "b\xD6";
  const std::string big5 = Call(toBig5_, gb);
  EXPECT_EQ(big5,
            "a\xA1\x48"
            "b\xA1\x48");
  // A broken Big5 pair in the middle: the lead becomes the replacement, the
  // ASCII after it survives.
  EXPECT_EQ(Call(toGB_, "x\xA4\n"), "x\xA3\xBF\n");
  // Every output decodes cleanly.
  std::u16string wide;
  ASSERT_TRUE(SysCodePageToWide(big5, 950, wide));
  EXPECT_EQ(wide.find(u'\uFFFD'), std::u16string::npos);
}

// A lead byte with a trail byte after it that the code page leaves
// unmapped is one character gone: one replacement, two bytes, and no part
// of the pair left over as ASCII (a backslash would end up in a path or a
// quoted text).
TEST_F(VaroruzureTest, AnUnmappedPairBecomesOneReplacement) {
  struct Case {
    TConvertTextFn* fn;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {&toGB_, "\x8E\x5C", "\xA3\xBF"},  // Big5 8E 5C: "\" as its trail byte
      {&toGB_, "a\xFA\x40z",
       "a\xA3\xBF"
       "z"},                                                             // Big5 FA 40: "@" as its trail byte
      {&toGB_, "\xA4\x40\x8E\x5C\xA4\x40", "\xD2\xBB\xA3\xBF\xD2\xBB"},  // 一 ? 一
      {&toBig5_, "\xA1\x40", "\xA1\x48"},                                // GB A1 40: "@" as its trail byte
      {&toBig5_, "x\xA1\x40\\y", "x\xA1\x48\\y"},                        // a real backslash after it stays
      {&toGB_, "\xFF\xFF", "\xA3\xBF\xA3\xBF"},                          // no lead byte: each byte alone
  };
  for (const Case& c : cases) EXPECT_EQ(Call(*c.fn, c.in), c.out) << c.in;
}

// Drug names of the sample company: every character that Big5 holds in
// some form comes through (酰 as the Taiwan form 醯, which only the phrase
// table knows); 肟, which Big5 lacks, is one replacement.
TEST_F(VaroruzureTest, DrugNamesKeepEveryCharacterBig5CanHold) {
  struct Case {
    const char8_t* gb;
    const char8_t* big5;
  };
  const Case cases[] = {
      {u8"对乙酰氨基酚片", u8"對乙醯氨基酚片"},
      {u8"头孢克肟分散片", u8"頭孢克？分散片"},
      {u8"酰胺 肟", u8"醯胺 ？"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToBig5(U8(c.gb)), U8(c.big5)) << U8(c.gb);
  EXPECT_EQ(ToGB(U8(u8"對乙醯氨基酚片")), U8(u8"对乙醯氨基酚片")) << "醯 is a GB character too";
}

}  // namespace
}  // namespace qz
