/*
 * Tests the conversions between UTF-16 text and numbered code pages: SysWideToCodePage and
 * SysCodePageToWide, the Utf8, Ansi and CodePageToUtf8 helpers, and the one-step SysWideRoundTrip.
 * The fixture saves the process code page before each test and puts it back afterwards, so a test
 * that calls SetProcessCodePage leaves nothing behind for later tests. A few samples are checked
 * against literal bytes. The exhaustive tests compare every byte, byte pair and BMP code unit with
 * what iconv gives when opened as "CP" plus the page number. Unmappable characters and surrogates
 * encode as '?', and invalid bytes decode as U+FFFD.
 */
#include "platform/sys/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <string>

namespace qz {
namespace {

class CodePageTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = GetProcessCodePage(); }
  void TearDown() override { SetProcessCodePage(saved_); }
  // SetUp overwrites this before every test, so the initializer is only seen if SetUp never ran.
  int saved_ = 936;
};

struct RoundTrip {
  int codePage;
  std::u16string text;
  std::string bytes;  // expected encoding
};

TEST_F(CodePageTest, RoundTripsThroughEachCodePage) {
  // Each sample is encoded and then decoded, and must come back unchanged, so it holds only
  // characters its page can map; the 65001 sample carries a non-BMP character as a surrogate pair.
  const RoundTrip cases[] = {
      {936, u"制表日期 OK", "\xD6\xC6\xB1\xED\xC8\xD5\xC6\xDA OK"},
      {950, u"中華民國", "\xA4\xA4\xB5\xD8\xA5\xC1\xB0\xEA"},
      {437, u"Caf\u00E9 \u00FC", "Caf\x82 \x81"},
      {1252, u"Caf\u00E9 \u20AC", "Caf\xE9 \x80"},
      {65001, u"中 \U0001F600", "\xE4\xB8\xAD \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    std::string bytes;
    // ASSERT ends the test at the first failed conversion instead of comparing an unfilled string.
    ASSERT_TRUE(SysWideToCodePage(c.text, c.codePage, bytes));
    EXPECT_EQ(bytes, c.bytes);
    std::u16string back;
    ASSERT_TRUE(SysCodePageToWide(bytes, c.codePage, back));
    EXPECT_EQ(back, c.text);
  }
}

TEST_F(CodePageTest, LiteralsAreGbBytes) {
  // The narrow literal is read as code page 936 bytes, so this holds only when the build stores
  // narrow literals in that code page.
  EXPECT_EQ(CodePageToUtf8("制表日期", 936), "\xE5\x88\xB6\xE8\xA1\xA8\xE6\x97\xA5\xE6\x9C\x9F");
}

TEST_F(CodePageTest, UnmappableCharactersBecomeQuestionMarks) {
  const struct {
    int codePage;
    std::u16string text;
    std::string expected;
  } cases[] = {
      {437, u"中文a", "??a"},
      {1252, u"x中", "x?"},
      {936, u"a\U0001F600b", "a?b"},  // a surrogate pair is one character
      {936,
       std::u16string(u"a\xD800"
                      u"b"),
       "a?b"},            // a lone surrogate
      {950, u"简", "?"},  // simplified only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    std::string out;
    // A replaced character is not a failure: the call still answers true.
    EXPECT_TRUE(SysWideToCodePage(c.text, c.codePage, out));
    EXPECT_EQ(out, c.expected);
  }
}

TEST_F(CodePageTest, InvalidBytesBecomeReplacementCharacters) {
  const struct {
    int codePage;
    std::string bytes;
    std::u16string expected;
  } cases[] = {
      {936, "a\x81", u"a\uFFFD"},  // truncated double-byte character
      {65001, "x\xFFy", u"x\uFFFDy"},
      {65001, "\xE4\xB8", u"\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    std::u16string out;
    // A cut-off sequence gives one U+FFFD for each leftover byte, as the two-byte 65001 case
    // shows.
    EXPECT_TRUE(SysCodePageToWide(c.bytes, c.codePage, out));
    EXPECT_EQ(out, c.expected);
  }
}

TEST_F(CodePageTest, NoOutputOnlyForUnsupportedCodePageOrEmptyInput) {
  std::string bytes = "stale";
  std::u16string wide = u"stale";
  for (int cp : {0, -1, 12345, 1200}) {
    SCOPED_TRACE(cp);
    EXPECT_FALSE(IsCodePageSupported(cp));
    EXPECT_FALSE(SysWideToCodePage(u"abc", cp, bytes));
    EXPECT_FALSE(SysCodePageToWide("abc", cp, wide));
  }
  // Each failing call must have cleared its output, not left the "stale" text in place.
  EXPECT_TRUE(bytes.empty());
  EXPECT_TRUE(wide.empty());
  // Empty input also answers false, so false does not always mean the code page is at fault.
  EXPECT_FALSE(SysWideToCodePage(u"", 936, bytes));
  EXPECT_FALSE(SysCodePageToWide("", 936, wide));
  for (int cp : {936, 950, 437, 1252, 65001}) EXPECT_TRUE(IsCodePageSupported(cp)) << cp;
}

TEST_F(CodePageTest, ImplicitConversionsFollowTheProcessCodePage) {
  SetProcessCodePage(950);
  EXPECT_EQ(GetProcessCodePage(), 950);
  // WideToAnsi and AnsiToWide take no code page: they use whatever SetProcessCodePage last set.
  EXPECT_EQ(WideToAnsi(u"中華"), "\xA4\xA4\xB5\xD8");
  EXPECT_EQ(AnsiToWide("\xA4\xA4\xB5\xD8"), u"中華");
  SetProcessCodePage(936);
  EXPECT_EQ(AnsiToWide("中华"), u"中华");
  EXPECT_EQ(WideToAnsi(u""), "");
}

TEST_F(CodePageTest, Utf8HelpersMendInvalidInput) {
  EXPECT_EQ(Utf8ToWide("a\xC3\xA9\xF0\x9F\x98\x80"), u"a\u00E9\U0001F600");
  // An invalid lead byte is replaced on its own, so the two bytes give two replacements.
  EXPECT_EQ(Utf8ToWide("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong form
  // Plain ASCII goes eight bytes a step: other bytes before, inside and
  // right after such a step.
  EXPECT_EQ(Utf8ToWide("abcdefgh"), u"abcdefgh");
  // The two-byte sequence starts at offset 7, across the end of the first eight-byte step; below,
  // a bad byte sits right after one step, and a four-byte sequence right after two.
  EXPECT_EQ(Utf8ToWide("abcdefg\xC3\xA9hijklmnopq"), u"abcdefg\u00E9hijklmnopq");
  EXPECT_EQ(Utf8ToWide("abcdefgh\xFFijklmnop\xE4\xB8\xAD"), u"abcdefgh\uFFFDijklmnop\u4E2D");
  EXPECT_EQ(Utf8ToWide("0123456789abcdef\xF0\x9F\x98\x80x"), u"0123456789abcdef\U0001F600x");
  // Texts on either side of the length made on the stack.
  for (size_t n : {size_t(61), size_t(62), size_t(64), size_t(65), size_t(200)}) {
    // The input is exactly n bytes; for example n = 65 gives 62 'a' plus one three-byte character.
    const std::string bytes = std::string(n - 3, 'a') + "\xE4\xB8\xAD";
    EXPECT_EQ(Utf8ToWide(bytes), std::u16string(n - 3, u'a') + u"\u4E2D") << n;
  }
  // A lone low surrogate is written as the UTF-8 form of U+FFFD.
  EXPECT_EQ(WideToUtf8(std::u16string(u"\xDC00")), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf8ToCodePage("\xE4\xB8\xAD", 950), "\xA4\xA4");
}

// The system code pages convert through tables read from iconv: every byte,
// every byte pair and every character give what iconv itself gives, with
// the same replacements.
std::u16string IconvDecode(const std::string& bytes, int codePage) {
  // iconv_open takes the target first; decoding runs in chunks of eight UTF-16 units.
  iconv_t cd = iconv_open("UTF-16LE", ("CP" + std::to_string(codePage)).c_str());
  std::u16string out;
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char16_t buf[8];
    char* dst = reinterpret_cast<char*>(buf);
    size_t outLeft = sizeof buf;
    size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
    // Whatever iconv wrote is kept, even when it stopped on an error; bytes written / 2 gives the
    // units.
    out.append(buf, (sizeof buf - outLeft) / 2);
    // E2BIG only means the chunk filled up, so the loop calls again from where `in` now points;
    // any other error leaves `in` at the bad byte, which is skipped after one U+FFFD.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out += u'\uFFFD';  // a bad byte: replaced, and on with the next one
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return out;
}

std::string IconvEncode(char16_t c, int codePage) {
  iconv_t cd = iconv_open(("CP" + std::to_string(codePage)).c_str(), "UTF-16LE");
  char buf[8];
  char* in = reinterpret_cast<char*>(&c);
  size_t inLeft = 2, outLeft = sizeof buf;
  char* dst = buf;
  size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
  iconv_close(cd);
  // Any iconv failure is compared as "?", the default character the code under test writes.
  return r == static_cast<size_t>(-1) ? std::string("?") : std::string(buf, sizeof buf - outLeft);
}

TEST_F(CodePageTest, SystemCodePagesGiveExactlyWhatIconvGives) {
  for (int cp : {936, 950, 437, 1252}) {
    SCOPED_TRACE(cp);
    std::u16string wide;
    for (int lead = 0; lead < 256; ++lead) {
      std::string one(1, static_cast<char>(lead));
      ASSERT_TRUE(SysCodePageToWide(one, cp, wide));
      ASSERT_EQ(wide, IconvDecode(one, cp)) << "byte " << lead;
      if (lead < 0x80) continue;
      // Each pair, and the pair before an ASCII letter.
      for (int trail = 0; trail < 256; ++trail) {
        // The trailing 'A' shows whether an invalid pair swallows the following letter.
        std::string two = one + static_cast<char>(trail) + "A";
        SysCodePageToWide(two, cp, wide);
        ASSERT_EQ(wide, IconvDecode(two, cp)) << "bytes " << lead << " " << trail;
      }
    }
    std::string bytes;
    // Every BMP code unit but 0, lone surrogates included, is compared one at a time.
    for (uint32_t c = 1; c < 0x10000; ++c) {
      std::u16string one(1, static_cast<char16_t>(c));
      ASSERT_TRUE(SysWideToCodePage(one, cp, bytes));
      ASSERT_EQ(bytes, IconvEncode(static_cast<char16_t>(c), cp)) << "U+" << std::hex << c;
    }
    // A surrogate pair is one default character; a lone one too.
    SysWideToCodePage(u"a\U0001F600b\xD800", cp, bytes);
    EXPECT_EQ(bytes, "a?b?");
  }
}

// The one-step round trip answers what writing and reading back give, for
// every character (each alone and between letters, so one whose bytes would
// run into the next is caught) and for surrogates.
TEST_F(CodePageTest, RoundTripIsWriteThenRead) {
  // When encoding answers false, as it does for empty text, `back` stays empty.
  auto twoSteps = [](std::u16string_view text, int cp) {
    std::string bytes;
    std::u16string back;
    if (SysWideToCodePage(text, cp, bytes)) SysCodePageToWide(bytes, cp, back);
    return back;
  };
  for (int cp : {936, 950, 437, 1252, 65001}) {
    SCOPED_TRACE(cp);
    std::u16string back;
    for (uint32_t c = 0; c < 0x10000; ++c) {
      std::u16string text = u"a";
      text += static_cast<char16_t>(c);
      text += u"b";
      ASSERT_TRUE(SysWideRoundTrip(text, cp, back));
      ASSERT_EQ(back, twoSteps(text, cp)) << "U+" << std::hex << c;
    }
    for (std::u16string_view text : {std::u16string_view(u"a\U0001F600b\xD800"),
                                     std::u16string_view(u"\xDC00x"), std::u16string_view(u"")}) {
      // Unlike SysWideToCodePage, the one-step call answers true for empty text.
      ASSERT_TRUE(SysWideRoundTrip(text, cp, back));
      EXPECT_EQ(back, twoSteps(text, cp));
    }
  }
  std::u16string back;
  EXPECT_FALSE(SysWideRoundTrip(u"a", 12345, back));
}

}  // namespace
}  // namespace qz
