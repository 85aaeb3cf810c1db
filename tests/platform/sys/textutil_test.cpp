#include "platform/sys/textutil.h"

#include <gtest/gtest.h>

#include <string>

namespace qz {
namespace {

TEST(TextUtilTest, TrimTakesBlanksOrTheGivenCharactersFromBothEnds) {
  EXPECT_EQ(Trim(" \t a b \v\f\r\n"), "a b");
  EXPECT_EQ(Trim(" \t\r\n"), "");
  EXPECT_EQ(Trim(""), "");
  // Line readers keep vertical tab and form feed.
  EXPECT_EQ(Trim("\v x \n", kLineBlankChars), "\v x");
  EXPECT_EQ(TrimView("  ab", kLineBlankChars), "ab");
}

TEST(TextUtilTest, LetterCaseTouchesOnlyAsciiLetters) {
  const std::string gb = "\xD6\xD0\xCE\xC4";  // two GB characters; trail bytes in the letter range stay
  EXPECT_EQ(LowerAscii("AbC-" + gb + "Z"), "abc-" + gb + "z");
  EXPECT_EQ(UpperAscii("aBc\xB0\x61"), "ABC\xB0\x41");
  EXPECT_EQ(LowerAscii('['), '[');
  EXPECT_EQ(UpperAscii('`'), '`');
}

TEST(TextUtilTest, SameTextAndAffixesIgnoreAsciiCaseOnly) {
  EXPECT_TRUE(SameText("Caption", "cAPTION"));
  EXPECT_FALSE(SameText("Caption", "Captions"));
  EXPECT_FALSE(SameText("[", "{"));  // '[' is not the lower case of '{'
  EXPECT_FALSE(SameText("\xC1", "\xE1"));
  EXPECT_TRUE(StartsWithNoCase("Report.PNG", "report"));
  EXPECT_TRUE(EndsWithNoCase("Report.PNG", ".png"));
  EXPECT_FALSE(EndsWithNoCase("png", ".png"));
  EXPECT_TRUE(StartsWithNoCase("x", ""));
}

// Names are compared and hashed several bytes at a time: every pair of
// bytes, at every place of a text up to past two words long, is equal
// exactly when the bytes are equal but for ASCII case, and texts that are
// the same text hash alike.
TEST(TextUtilTest, SameTextAndItsHashAgreeWithByteByByteCaseFolding) {
  const TNoCaseHash hash;
  for (size_t len : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 16u, 19u}) {
    for (size_t at : {size_t(0), len / 2, len - 1}) {
      std::string a(len, 'q'), b(len, 'Q');
      for (int x = 0; x < 256; ++x) {
        for (int y = 0; y < 256; ++y) {
          a[at] = char(x);
          b[at] = char(y);
          const bool same = LowerAscii(char(x)) == LowerAscii(char(y));
          ASSERT_EQ(SameText(a, b), same) << len << " " << at << " " << x << " " << y;
          if (same) {
            ASSERT_EQ(hash(a), hash(b)) << len << " " << at << " " << x << " " << y;
          }
        }
      }
    }
  }
  EXPECT_TRUE(SameText("", ""));
  EXPECT_EQ(hash(""), hash(std::string_view()));
  EXPECT_NE(hash("Left"), hash("Top"));
}

TEST(TextUtilTest, CompareTextOrdersByUpperCasedAsciiThenLength) {
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_LT(CompareText("ab", "AB_"), 0);
  EXPECT_GT(CompareText("_", "a"), 0);     // '_' sorts after 'A'..'Z'
  EXPECT_GT(CompareText("\xB0", "z"), 0);  // high bytes by their unsigned value
}

TEST(TextUtilTest, QuotedTextEscapesPerNotation) {
  struct Case {
    const char* text;
    const char* json;
    const char* script;
  } cases[] = {
      {"a\"b\\c", "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\""},
      {"\n\r\t", "\"\\n\\r\\t\"", "\"\\n\\r\\t\""},
      {"\x01\x1f", "\"\\u0001\\u001f\"", "\"\\x01\\x1F\""},
      {"\x7f\xC3\xA9", "\"\x7f\xC3\xA9\"", "\"\\x7F\xC3\xA9\""},
  };
  for (const Case& c : cases) {
    std::string json, script;
    AppendQuoted(json, c.text, TQuoteStyle::Json);
    AppendQuoted(script, c.text, TQuoteStyle::Script);
    EXPECT_EQ(json, c.json) << c.text;
    EXPECT_EQ(script, c.script) << c.text;
  }
}

}  // namespace
}  // namespace qz
