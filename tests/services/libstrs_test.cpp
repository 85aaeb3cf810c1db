/*
 * Tests the libstrs helpers for separated text fields, replacement and packing, dates in several
 * layouts and shifts, number parsing, variant checks and code-page conversion, plus two libsys
 * helpers. Most tests are tables of cases that report the failing input with each mismatch. Plain
 * TEST cases need no setup, while CodePages uses ServicesTest, whose process code page and
 * temporary folder the conversion and folder checks depend on.
 */
#include "services/libstrs.h"

#include <gtest/gtest.h>

#include "services/libsys.h"
#include "services/services_fixture.h"

namespace qz::test {
namespace {

// Fields are numbered from 1; a number below 1 or past the last field yields "", and an empty
// separator leaves the whole text as field 1.
TEST(TextFields, GetField) {
  struct Case {
    const char* text;
    const char* sep;
    int n;
    const char* want;
  } cases[] = {
      {"a;b;", ";", 3, ""},                                // trailing separator: empty last field
      {"a;b", ";", 3, ""},                                 // fewer fields than asked
      {"a;b;c", ";", 2, "b"},     {"abc", ";", 1, "abc"},  // no separator: its own field 1
      {"a;b", ";", 0, ""},        {"a;b", ";", -2, ""},
      {"", ";", 1, ""},           {"a<>b<>c", "<>", 3, "c"},  // separators of any length
      {"x\x03y", "\x03", 2, "y"}, {"a;b", "", 1, "a;b"},      // an empty separator is never found
      {"a;b", "", 2, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetField(c.text, c.sep, c.n), c.want) << c.text << " sep " << c.sep << " n " << c.n;
}

// An empty text has 0 fields; otherwise the count is the number of separators plus one, so a
// trailing separator adds an empty field.
TEST(TextFields, FieldCount) {
  struct Case {
    const char* text;
    const char* sep;
    int want;
  } cases[] = {
      {"", ";", 0}, {"abc", ";", 1}, {"a;;b", ";", 3}, {"a;b;", ";", 3}, {"abc", "", 1}, {"a<><>b", "<>", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(FieldCount(c.text, c.sep), c.want) << c.text << " sep " << c.sep;
}

// TakeToken returns the text before the first separator and removes it together with the
// separator; two separators in a row give an empty token, and with no separator the whole text is
// taken.
TEST(TextFields, TakeTokenConsumesTheText) {
  std::string text = "a;;b";
  EXPECT_EQ(TakeToken(text, ";"), "a");
  EXPECT_EQ(text, ";b");
  EXPECT_EQ(TakeToken(text, ";"), "");
  EXPECT_EQ(TakeToken(text, ";"), "b");
  EXPECT_EQ(text, "");

  std::string multi = "2004--03";
  EXPECT_EQ(TakeToken(multi, "--"), "2004");
  EXPECT_EQ(multi, "03");

  std::string whole = "a;b";
  EXPECT_EQ(TakeToken(whole, ""), "a;b");
  EXPECT_EQ(whole, "");
}

// The search restarts after each replacement, so removing "ab" from "aabb" leaves "ab", which is
// removed too; a replacement that contains the searched text, as with "aXa" giving "aaXaa", is
// applied once per original occurrence.
TEST(TextFields, ReplaceAll) {
  struct Case {
    const char* text;
    const char* oldText;
    const char* newText;
    bool trim;
    const char* want;
  } cases[] = {
      {"line1\r\nline2\r\n", "\r\n", "", true, "line1line2"},
      {"a;b;c", ";", "", false, "abc"},
      {"aabb", "ab", "", false, ""},           // each search starts again at the beginning
      {"ABC", "b", "", false, "ABC"},          // exact letter case
      {"Abc", "abc", "ABC", false, "Abc"},     // never replaced by itself in other case
      {"abc", "", "x", false, "abc"},          // nothing to search for
      {"aXa", "a", "aa", false, "aaXaa"},      // replacement holding the text: one pass, ends
      {" \tx y\x03 ", "y", "z", true, "x z"},  // blanks and control characters trimmed
      {" a ", "q", "r", false, " a "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceAll(c.text, c.oldText, c.newText, c.trim), c.want) << c.text << " / " << c.oldText;
}

// The first element is a count n: the result is the name, then the count and the next n elements,
// each followed by \x03; extra elements are ignored, and too few throw out_of_range.
TEST(TextFields, PackList) {
  EXPECT_EQ(PackList(std::string("用户"), VarArrayOf({2, Variant(u"x"), Variant("y"), Variant("unused")})),
            AnsiToWide("用户") +
                u"\x03"
                u"2\x03x\x03y\x03");
  EXPECT_EQ(PackList(std::u16string(u"P"), VarArrayOf({0})),
            u"P\x03"
            u"0\x03");
  EXPECT_THROW(PackList(std::u16string(u"P"), VarArrayOf({3, Variant("a")})), std::out_of_range);
}

TDateTime D(int y, int m, int d) {
  return EncodeDate(y, m, d);
}

// Kinds 1 to 3 order year/month/day, month/day/year and day/month/year; kind 4 writes the year
// less 1911 (2004 gives 93, 2011 gives 100), and kind 5 pads it to three digits. Only the
// separator's first character is used, and date 0 or any kind outside 1 to 5 gives "".
TEST(Dates, FormatDateSep) {
  struct Case {
    int kind;
    const char* sep;
    TDateTime date;
    const char* want;
  } cases[] = {
      {1, "/", D(2004, 1, 1), "2004/01/01"},
      {2, "/", D(2004, 2, 5), "02/05/2004"},
      {3, "/", D(2004, 2, 5), "05/02/2004"},
      {4, "/", D(2004, 1, 1), "93/01/01"},
      {5, "/", D(2004, 1, 1), "093/01/01"},
      {4, ".", D(2011, 7, 9), "100.07.09"},
      {1, "-/", D(2004, 1, 1), "2004-01-01"},  // only the first character counts
      {1, "", D(2004, 1, 1), "20040101"},
      {1, "/", 0, ""},  // no date
      {0, "/", D(2004, 1, 1), ""},
      {6, "/", D(2004, 1, 1), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateSep(c.kind, c.sep, c.date), c.want) << "kind " << c.kind;
}

// Kinds 2 and 3 both give month/year; kinds 0 and 6 and date 0 give "".
TEST(Dates, FormatYearMonthSep) {
  const TDateTime date = D(2004, 3, 5);
  const char* want[] = {"", "2004/03", "03/2004", "03/2004", "93/03", "093/03", ""};
  for (int kind = 0; kind <= 6; ++kind) EXPECT_EQ(FormatYearMonthSep(kind, "/", date), want[kind]) << kind;
  EXPECT_EQ(FormatYearMonthSep(1, "/", 0), "");
}

// Parts may lack leading zeros and may have blanks around them; a day past the month's end rolls
// on (2004 February has 29 days, so the 30th becomes 1 March), while a bad month, a missing or
// non-numeric part, a wrong separator or kind 6 give 0.
TEST(Dates, ParseDateSep) {
  struct Case {
    const char* text;
    int kind;
    const char* sep;
    TDateTime want;
  } cases[] = {
      {"093/02/30", 5, "/", D(2004, 3, 1)},  // a day past the month's end rolls on
      {" 2004/3/5 ", 1, "/", D(2004, 3, 5)},
      {"03/05/2004", 2, "/", D(2004, 3, 5)},
      {"05/03/2004", 3, "/", D(2004, 3, 5)},
      {"93/3/5", 4, "/", D(2004, 3, 5)},
      {"2004 -- 03 -- 05", 1, "--", D(2004, 3, 5)},
      {"2004/03/05/junk", 1, "/", D(2004, 3, 5)},  // after the third part: ignored
      {"2004/13/01", 1, "/", 0},
      {"2004/03", 1, "/", 0},  // no third part
      {"2004/x/05", 1, "/", 0},
      {"2004/00/05", 1, "/", 0},
      {"2004/03/05", 6, "/", 0},
      {"2004/03/05", 1, "-", 0},
      {"   ", 1, "/", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseDateSep(c.text, c.kind, c.sep), c.want) << c.text << " kind " << c.kind;
}

// YmdToDate needs exactly eight digits forming a real date, so year 0000 and 30 February give 0;
// IsValidYmd accepts empty text and rejects any day before 1753-01-01.
TEST(Dates, YmdToDateAndIsValidYmd) {
  EXPECT_EQ(YmdToDate("20040305"), D(2004, 3, 5));
  for (const char* bad : {"20040230", "20050230", "2004023", "200403051", "2004ab05", "00000101", ""})
    EXPECT_EQ(YmdToDate(bad), 0) << bad;

  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"", true},          {"17521231", false}, {"17530101", true},  {"20040229", true},
      {"20050229", false}, {"99991231", true},  {"2004x229", false}, {"200413", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidYmd(c.text), c.want) << c.text;
}

// Units M, D and Y work in either case, and a day beyond the target month's end is lowered to its
// last day; another unit, an unreadable date or a year past 9999 gives "". A date variant loses
// its time of day, while an integer variant or date 0 gives "".
TEST(Dates, ShiftDate) {
  struct Case {
    const char* date;
    const char* unit;
    int n;
    const char* want;
  } cases[] = {
      {"20040131", "M", 1, "20040229"},  // day lowered to the month's last
      {"20050131", "M", 1, "20050228"},  {"20041215", "M", 1, "20050115"},
      {"20041215", "M", 12, "20051215"}, {"20040115", "M", -1, "20031215"},
      {"20040315", "m", -3, "20031215"}, {"20040101", "D", -1, "20031231"},
      {"20040228", "d", 2, "20040301"},  {"20040305", "Y", -4, "20000305"},
      {"20040229", "y", 1, "20050228"},  // no 29 February: its month's last day
      {"20040305", "W", 1, ""},          {"20040305", "", 1, ""},
      {"2004030", "D", 1, ""},      // unreadable date
      {"20040305", "Y", 8000, ""},  // beyond year 9999
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShiftDate(Variant(c.date), c.unit, c.n), c.want) << c.date << c.unit << c.n;

  EXPECT_EQ(ShiftDate(Variant(u"20040131"), "M", 1), "20040229");
  EXPECT_EQ(ShiftDate(Variant::FromDate(D(2004, 3, 5) + 0.5), "D", 1), "20040306");
  EXPECT_EQ(ShiftDate(D(2004, 3, 5), "Y", 1), "20050305");
  EXPECT_EQ(ShiftDate(Variant(20040305), "D", 1), "");  // neither text nor date
  EXPECT_EQ(ShiftDate(Variant::FromDate(0), "D", 1), "");
}

// 1900 is not a leap year and 2000 is; a month outside 1 to 12 gives 0.
TEST(Dates, DaysInMonth) {
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2004, 2), 29);
  EXPECT_EQ(DaysInMonth(2004, 4), 30);
  EXPECT_EQ(DaysInMonth(2004, 13), 0);
  EXPECT_EQ(DaysInMonth(2004, 0), 0);
}

// The whole text, apart from outer blanks, must be one finite decimal number with at most one
// sign; commas, hex, inf, nan, overflow or trailing characters give the default.
TEST(Numbers, StrToFloatDef) {
  struct Case {
    const char* text;
    double want;
  } cases[] = {
      {"1.5", 1.5}, {"-2e3", -2000}, {"+4", 4},   {" 3 ", 3},  {".5", 0.5},   {"abc", -1},  {"1,5", -1},
      {"", -1},     {"-", -1},       {"inf", -1}, {"nan", -1}, {"1e999", -1}, {"0x10", -1}, {"1.5x", -1},
      {"--1", -1},  {"+-5", -1},     {"++5", -1}, {"-+5", -1}, {"+ 5", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToFloatDef(c.text, -1), c.want) << c.text;
}

// Only empty and null variants count; an empty string and 0 do not.
TEST(Variants, IfThenVarAndIsEmptyOrNull) {
  EXPECT_EQ(IfThenVar(true, Variant(1), Variant("b")), Variant(1));
  EXPECT_EQ(IfThenVar(false, Variant(1), Variant("b")), Variant("b"));
  EXPECT_TRUE(IsEmptyOrNull(Variant()));
  EXPECT_TRUE(IsEmptyOrNull(Variant::Null()));
  EXPECT_FALSE(IsEmptyOrNull(Variant("")));
  EXPECT_FALSE(IsEmptyOrNull(Variant(0)));
}

class CodePages : public ServicesTest {};

// An unknown code page such as 12345 falls back to the process code page in both directions, so
// its bytes equal the source text; an empty text converts to "".
TEST_F(CodePages, TextConversionFallsBackToTheProcessCodePage) {
  const std::u16string wide = AnsiToWide("制表日期");
  EXPECT_EQ(Show(WideToCodePage(wide, 936)), Show("制表日期"));
  EXPECT_EQ(CodePageToUtf8(WideToCodePage(wide, 950), 950), Show("制表日期"));
  EXPECT_EQ(Show(WideToCodePage(wide, 12345)), Show("制表日期"));  // unknown code page
  EXPECT_EQ(CodePageToWide(WideToCodePage(wide, 950), 950), wide);
  EXPECT_EQ(CodePageToWide("制表日期", 12345), wide);
  EXPECT_EQ(WideToCodePage(u"", 936), "");
}

// Conversion reaches into nested one-dimensional arrays and changes only wide texts; in a
// two-dimensional array it converts the cells but not arrays held inside them, unset cells stay
// empty, numbers stay, and bounds are kept (low bound 1).
TEST_F(CodePages, VariantToCodePageConvertsWideTextsOnly) {
  const std::u16string wide = AnsiToWide("制表");
  const std::string big5 = WideToCodePage(wide, 950);
  VarArray grid(0, 1, 1, 2);
  grid.At(0, 1) = Variant(wide);
  grid.At(1, 2) = VarArrayOf({Variant(wide)});  // not visited inside two dimensions
  VarArray list(1, 5);
  list[1] = Variant(wide);
  list[2] = Variant("制表");  // byte texts stay
  list[3] = VarArrayOf({Variant(wide), 7});
  list[4] = Variant::FromArray(grid);
  list[5] = Variant(3.5);

  const Variant out = VariantToCodePage(Variant::FromArray(list), 950);
  ASSERT_EQ(out.LowBound(), 1);
  EXPECT_EQ(out[1], Variant(big5));
  EXPECT_EQ(out[2], Variant("制表"));
  EXPECT_EQ(out[3][0], Variant(big5));
  EXPECT_EQ(out[3][1], Variant(7));
  EXPECT_EQ(out[4].At(0, 1), Variant(big5));
  EXPECT_EQ(out[4].At(1, 2)[0], Variant(wide));
  EXPECT_EQ(out[4].At(0, 2), Variant());
  EXPECT_EQ(out[5], Variant(3.5));

  // At the top level a byte text is read through the process code page.
  EXPECT_EQ(VariantToCodePage(Variant("制表"), 950), Variant(big5));
  EXPECT_EQ(VariantToCodePage(Variant(wide), 950), Variant(big5));
  // A null variant stays null.
  EXPECT_TRUE(VariantToCodePage(Variant::Null(), 950).IsNull());
  EXPECT_EQ(VariantToCodePage(Variant(5), 950), Variant(5));
}

// With process code page 1252, AnsiToWide reads the GB bytes as 1252 characters; from that garbled
// text, as from the byte text at top level, VariantFromCodePage gives the correct wide text.
TEST_F(CodePages, VariantFromCodePageRepairsTextsReadInTheWrongPage) {
  // GB bytes taken as code page 1252 characters: what a 1252 process holds.
  SetProcessCodePage(1252);
  const std::u16string garbled = AnsiToWide("制表");
  const std::u16string wide = CodePageToWide("制表", 936);
  const Variant out = VariantFromCodePage(VarArrayOf({Variant(garbled), Variant("制表"), 1}), 936);
  EXPECT_EQ(out[0], Variant(wide));
  EXPECT_EQ(out[1], Variant("制表"));  // byte texts inside arrays stay
  EXPECT_EQ(out[2], Variant(1));
  EXPECT_EQ(VariantFromCodePage(Variant("制表"), 936), Variant(wide));
  EXPECT_EQ(VariantFromCodePage(Variant(garbled), 936), Variant(wide));
  EXPECT_TRUE(VariantFromCodePage(Variant(), 936).IsEmpty());
}

TEST(LibSys, IsLoopbackAddress) {
  EXPECT_TRUE(libsys::IsLoopbackAddress("127.0.0.1"));
  for (const char* other : {" 127.0.0.1", "127.0.0.1 ", "localhost", "127.0.0.2", "::1", ""})
    EXPECT_FALSE(libsys::IsLoopbackAddress(other)) << other;
}

// The answer is the canonical path with a trailing slash, and a TMPDIR naming a missing folder
// gives "".
TEST_F(CodePages, TempFolderIsTheResolvedFolderOrEmpty) {
  // The fixture points the temporary folder at dir_ + "tmp/".
  EXPECT_EQ(libsys::GetTempFolder(), std::filesystem::canonical(dir_ + "tmp").string() + "/");
  setenv("TMPDIR", (dir_ + "missing/").c_str(), 1);
  EXPECT_EQ(libsys::GetTempFolder(), "");
}

}  // namespace
}  // namespace qz::test
