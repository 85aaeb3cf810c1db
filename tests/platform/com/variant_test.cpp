/*
 * Tests Variant, the tagged value used by the automation layer, and VarArray, its bounded array.
 * The checks cover the kind each constructor gives, conversions between kinds with their exact
 * error texts, and text conversion between byte and wide forms through the process-wide code page.
 * They also cover equality, copying, moving and Share, and the bounds, dimensions and Redim of
 * arrays. The fixture sets code page 936 for each test and restores the earlier page afterwards,
 * because the conversions read that global.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>

#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"

namespace qz {
namespace {

class VariantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetProcessCodePage();
    SetProcessCodePage(936);
  }
  void TearDown() override { SetProcessCodePage(saved_); }
  int saved_ = 936;
};

TEST_F(VariantTest, KindsOfEveryConstructor) {
  // Each case pairs a value with the kind it must have and the name VarKindName gives for that
  // kind.
  const struct {
    Variant v;
    VarKind kind;
    const char* name;
  } cases[] = {
      {Variant(), VarKind::Empty, "Empty"},
      {Variant::Null(), VarKind::Null, "Null"},
      {Variant(true), VarKind::Boolean, "Boolean"},
      {Variant(7), VarKind::Integer, "Integer"},
      {Variant(int64_t{7}), VarKind::Int64, "Int64"},
      {Variant(7.5), VarKind::Double, "Double"},
      {Variant::FromDate(1), VarKind::Date, "Date"},
      {Variant("ab"), VarKind::String, "String"},
      {Variant(std::string("ab")), VarKind::String, "String"},
      {Variant(u"ab"), VarKind::OleStr, "OleStr"},
      {Variant(DispatchPtr()), VarKind::Dispatch, "Dispatch"},
      {VarArrayOf({1, 2}), VarKind::Array, "Array"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.Kind(), c.kind) << c.name;
    EXPECT_STREQ(VarKindName(c.v.Kind()), c.name);
  }
  // Variant has to fit in 48 bytes, whatever payload it holds.
  EXPECT_LE(sizeof(Variant), 48u);
}

TEST_F(VariantTest, ConvertsWithTheClassLibraryRules) {
  // Each case gives AsString's text, AsDouble's number (nullopt where it must throw EVariantError)
  // and AsBool's flag. True is -1 as a number. Doubles print in short form with a capital E
  // exponent, so -2.5e-7 gives "-2.5E-7" while 100000 stays plain. A date shows a time only when
  // it has a fraction.
  const struct {
    Variant v;
    const char* text;
    std::optional<double> number;  // none: not a number
    bool flag;
  } cases[] = {
      {Variant(), "", 0, false},
      {Variant(true), "True", -1, true},
      {Variant(false), "False", 0, false},
      {Variant(42), "42", 42, true},
      {Variant(int64_t{1} << 40), "1099511627776", 1099511627776.0, true},
      {Variant(0.1), "0.1", 0.1, true},
      {Variant(100000.0), "100000", 100000, true},
      {Variant(-2.5e-7), "-2.5E-7", -2.5e-7, true},
      {Variant(1e20), "1E20", 1e20, true},
      {Variant(" 2.5 "), " 2.5 ", 2.5, true},
      {Variant(u"-3"), "-3", -3, true},
      {Variant("TRUE"), "TRUE", std::nullopt, true},
      {Variant::FromDate(38051), "2004/03/05", 38051, true},
      {Variant::FromDate(38051.5), "2004/03/05 12:00:00", 38051.5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.v.AsString(), c.text);
    EXPECT_EQ(c.v.AsBool(), c.flag);
    if (c.number) {
      // Compared exactly, since each expected number is the value the conversion must give with no
      // rounding.
      EXPECT_EQ(c.v.AsDouble(), *c.number);
    } else {
      EXPECT_THROW(c.v.AsDouble(), EVariantError);
    }
  }
}

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2, and the text "2.5"
// rounds the same way.
TEST_F(VariantTest, NumbersRoundHalfToEven) {
  EXPECT_EQ(Variant(2.5).AsInt(), 2);
  EXPECT_EQ(Variant(3.5).AsInt(), 4);
  EXPECT_EQ(Variant(-2.5).AsInt(), -2);
  EXPECT_EQ(Variant("2.5").AsInt(), 2);
  EXPECT_EQ(Variant("12").AsInt64(), 12);
  EXPECT_EQ(Variant(true).AsInt(), -1);
}

// Every message names the source kind and the target kind. A value out of Integer range, such as
// 3e10 or 2 to the 40th, raises Overflow rather than Could not convert.
TEST_F(VariantTest, ImpossibleConversionsNameBothKinds) {
  const struct {
    std::function<void()> convert;
    const char* message;
  } cases[] = {
      {[] { Variant("abc").AsDouble(); }, "Could not convert variant of type (String) into type (Double)"},
      {[] { Variant("").AsInt(); }, "Could not convert variant of type (String) into type (Integer)"},
      {[] { Variant(u"1,5").AsDouble(); }, "Could not convert variant of type (OleStr) into type (Double)"},
      {[] { Variant("maybe").AsBool(); }, "Could not convert variant of type (String) into type (Boolean)"},
      {[] { Variant("32/13/2004").AsDate(); }, "Could not convert variant of type (String) into type (Date)"},
      {[] { Variant::Null().AsString(); }, "Could not convert variant of type (Null) into type (String)"},
      {[] { Variant::Null().AsInt(); }, "Could not convert variant of type (Null) into type (Integer)"},
      {[] { VarArrayOf({1}).AsString(); }, "Could not convert variant of type (Array) into type (String)"},
      {[] { Variant(DispatchPtr()).AsWide(); },
       "Could not convert variant of type (Dispatch) into type (OleStr)"},
      {[] { Variant(5).AsDispatch(); }, "Could not convert variant of type (Integer) into type (Dispatch)"},
      {[] { Variant(3e10).AsInt(); },
       "Overflow while converting variant of type (Double) into type (Integer)"},
      {[] { Variant(int64_t{1} << 40).AsInt(); },
       "Overflow while converting variant of type (Int64) into type (Integer)"},
      {[] { Variant(5).RawString(); }, "Could not convert variant of type (Integer) into type (String)"},
  };
  for (const auto& c : cases) {
    try {
      c.convert();
      ADD_FAILURE() << "no error for: " << c.message;
    } catch (const EVariantError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Unlike Integer, Null converts to a null dispatch pointer and does not throw.
  EXPECT_EQ(Variant::Null().AsDispatch(), nullptr);
}

TEST_F(VariantTest, TextsCrossBetweenBytesAndWideThroughTheProcessCodePage) {
  EXPECT_EQ(Variant("中文").AsWide(), u"中文");
  EXPECT_EQ(Variant(u"中文").AsString(), "中文");
  SetProcessCodePage(950);
  EXPECT_EQ(Variant(u"中華").AsString(), "\xA4\xA4\xB5\xD8");
  // RawWide returns the stored wide text with no code-page conversion.
  EXPECT_EQ(Variant(u"中華").RawWide(), u"中華");
}

TEST_F(VariantTest, DateTextsParse) {
  // Slash and dash dates both parse, and a time alone is a fraction of a day: 06:00 is 0.25. A
  // numeric text or an integer is taken as the day count.
  EXPECT_EQ(Variant("2004/03/05").AsDate(), 38051);
  EXPECT_EQ(Variant("2004-03-05 12:00").AsDate(), 38051.5);
  EXPECT_EQ(Variant(u"06:00:00").AsDate(), 0.25);
  EXPECT_EQ(Variant("38051").AsDate(), 38051);
  EXPECT_EQ(Variant(38051).AsDate(), 38051);
}

TEST_F(VariantTest, EqualityNeedsSameKindAndValue) {
  // The kind has to match as well as the value: Integer 1 differs from Int64 1, and a byte text
  // differs from the same wide text.
  EXPECT_EQ(Variant(1), Variant(1));
  EXPECT_NE(Variant(1), Variant(int64_t{1}));
  EXPECT_NE(Variant("a"), Variant(u"a"));
  EXPECT_NE(Variant(1.0), Variant::FromDate(1.0));
  EXPECT_EQ(Variant::Null(), Variant::Null());
  EXPECT_EQ(VarArrayOf({1, "a"}), VarArrayOf({1, "a"}));
  EXPECT_NE(VarArrayOf({1, "a"}), VarArrayOf({1, "b"}));
  // Both arrays have two elements, yet bounds 1..2 and 0..1 make them unequal.
  EXPECT_NE(Variant::FromArray(VarArray(1, 2)), Variant::FromArray(VarArray(0, 1)));  // bounds count
}

TEST_F(VariantTest, CopiesAreDeepAndMovesLeaveEmpty) {
  // The copy is deep, so changes to b, even inside its nested array, never reach a.
  Variant a = VarArrayOf({"x", VarArrayOf({1})});
  Variant b = a;
  b[0] = 5;
  b[1][0] = 6;
  EXPECT_EQ(a[0], Variant("x"));
  EXPECT_EQ(a[1][0], Variant(1));
  Variant c = std::move(b);
  EXPECT_TRUE(b.IsEmpty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(c[0], Variant(5));
  // Self-assignment keeps the value; it does not empty it.
  c = c;  // self-assignment keeps the value
  EXPECT_EQ(c[1][0], Variant(6));
  c.Clear();
  EXPECT_TRUE(c.IsEmpty());
}

// Share hands out copies that hold one text together; each stays the same
// value as a plain copy would be, whatever happens to the others.
TEST_F(VariantTest, SharedTextsAreOneValueHeldOnce) {
  for (const std::u16string& text :
       {std::u16string(u"方案"), std::u16string(u"sp01.style;sp02.style;chk04.checked;")}) {
    Variant first(text);
    Variant second = first.Share();
    Variant third = second.Share();
    const Variant copy = third;
    for (const Variant* v : std::initializer_list<const Variant*>{&first, &second, &third, &copy}) {
      EXPECT_EQ(v->Kind(), VarKind::OleStr);
      EXPECT_TRUE(v->IsText());
      EXPECT_EQ(v->RawWide(), text);
      EXPECT_EQ(v->AsString(), WideToAnsi(text));
      EXPECT_EQ(*v, Variant(text));
      // One WideText pointer for all four, including the plain copy of a shared value, shows that
      // they hold one buffer.
      EXPECT_EQ(v->WideText(), first.WideText());
    }
    // Giving first a new value or moving second away leaves third and copy with the original text.
    first = Variant(u"另一个");
    Variant moved = std::move(second);
    EXPECT_TRUE(second.IsEmpty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(third.RawWide(), text);
    EXPECT_EQ(moved, copy);
    EXPECT_NE(moved, first);
  }
  // Other kinds are copied as they are.
  for (Variant v : {Variant(5), Variant("制表"), Variant::Null(), VarArrayOf({u"宽"})}) {
    EXPECT_EQ(v.Share(), v);
    EXPECT_EQ(v.WideText(), nullptr);
  }
}

TEST_F(VariantTest, ArraysKeepAnyLowerBound) {
  // Bounds -2..2 hold five elements, and Elements() starts at index -2.
  Variant v = Variant::FromArray(VarArray(-2, 2));
  EXPECT_EQ(v.DimCount(), 1);
  EXPECT_EQ(v.LowBound(), -2);
  EXPECT_EQ(v.HighBound(), 2);
  for (int i = -2; i <= 2; ++i) v[i] = i * 10;
  EXPECT_EQ(v.Array().Elements().front(), Variant(-20));
  EXPECT_EQ(v[2], Variant(20));
  EXPECT_THROW(v[3], EVariantError);
  EXPECT_THROW(v[-3], EVariantError);
  // Two-index access on a one-dimensional array, or asking for dimension 2, throws.
  EXPECT_THROW(v.At(0, 0), EVariantError);
  EXPECT_THROW(v.LowBound(2), EVariantError);

  // A high bound of low - 1 makes an empty array; anything lower throws.
  EXPECT_EQ(VarArray(5, 4).Count(), 0);  // empty is allowed
  EXPECT_THROW(VarArray(5, 3), EVariantError);
  EXPECT_EQ(Variant(1).DimCount(), 0);
  EXPECT_THROW(Variant(1)[0], EVariantError);
  EXPECT_THROW(Variant().Array(), EVariantError);
  // An empty VarArrayOf has high bound -1.
  EXPECT_EQ(VarArrayOf({}).HighBound(), -1);
}

// Bounds at the ends of the int range would overflow low - 1 or high + 1
// (in the constructors, and in every loop over an array); they are refused
// with an error that names them, in either dimension and in Redim.
TEST_F(VariantTest, BoundsAtTheEndsOfTheIntRangeAreRefused) {
  // Allowed bounds need low above INT_MIN, high below INT_MAX, high at least low - 1, and at most
  // INT_MAX elements. So INT_MIN+1..INT_MIN (empty) is allowed, while -1..INT_MAX-1, with
  // INT_MAX+1 elements, is refused.
  struct Case {
    int low, high;
    bool allowed;
  } cases[] = {
      {INT_MIN, INT_MIN, false},
      {INT_MIN, 0, false},
      {0, INT_MAX, false},
      {INT_MIN, INT_MAX, false},
      {INT_MAX, INT_MAX, false},
      {INT_MAX, INT_MAX - 1, true},  // empty
      {INT_MIN + 1, INT_MIN, true},  // empty
      {INT_MIN + 1, INT_MIN + 1, true},
      {INT_MAX - 1, INT_MAX - 1, true},
      {5, 3, false},
      {INT_MIN + 1, INT_MAX - 1, false},
      {-1, INT_MAX - 1, false},  // more than INT_MAX elements
  };
  // 0..INT_MAX-1 holds exactly INT_MAX elements; only the check runs, since no array of that size
  // is built.
  EXPECT_TRUE(ArrayBoundsAllowed(0, INT_MAX - 1));  // exactly INT_MAX (not built here)
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
    EXPECT_EQ(ArrayBoundsAllowed(c.low, c.high), c.allowed);
    if (c.allowed) {
      VarArray one(c.low, c.high);
      EXPECT_EQ(one.HighBound(), c.high);
      EXPECT_EQ(one.Count(), c.high - c.low + 1);
      // Allowed bounds must also work as the second dimension of a two-dimensional array.
      VarArray two(0, 0, c.low, c.high);
      EXPECT_EQ(two.HighBound(2), c.high);
      continue;
    }
    try {
      VarArray one(c.low, c.high);
      ADD_FAILURE() << "accepted";
    } catch (const EVariantError& e) {
      // The refusal has to quote the bounds as low..high.
      EXPECT_NE(std::string(e.what()).find(std::to_string(c.low) + ".." + std::to_string(c.high)),
                std::string::npos)
          << e.what();
    }
    EXPECT_THROW(VarArray(c.low, c.high, 0, 0), EVariantError);
    EXPECT_THROW(VarArray(0, 0, c.low, c.high), EVariantError);
  }
  // Redim moves the last high bound. From INT_MAX-2 it may go to INT_MAX-1 (two elements) but not
  // to INT_MAX, and it may not fall below low - 1 (INT_MAX-3).
  VarArray a(INT_MAX - 2, INT_MAX - 2);
  a.Redim(INT_MAX - 1);
  EXPECT_EQ(a.Count(), 2);
  EXPECT_THROW(a.Redim(INT_MAX), EVariantError);
  VarArray b(INT_MIN + 1, INT_MIN + 1);
  // INT_MIN is low - 1 here, so the array becomes empty.
  b.Redim(INT_MIN);  // empty again
  EXPECT_EQ(b.Count(), 0);
  EXPECT_THROW(a.Redim(INT_MAX - 4), EVariantError);  // below low - 1
}

TEST_F(VariantTest, TwoDimensionsStoreTheFirstIndexFastest) {
  // Element (i,j) sits at (i - 1) + 2 * j, so storage runs 10, 20, 11, 21, 12, 22.
  VarArray a(1, 2, 0, 2);
  EXPECT_EQ(a.DimCount(), 2);
  EXPECT_EQ(a.Count(1), 2);
  EXPECT_EQ(a.Count(2), 3);
  for (int i = 1; i <= 2; ++i)
    for (int j = 0; j <= 2; ++j) a.At(i, j) = i * 10 + j;
  std::vector<Variant> order = {10, 20, 11, 21, 12, 22};
  EXPECT_EQ(a.Elements(), order);
  // A single index is refused on a two-dimensional array.
  EXPECT_THROW(a[1], EVariantError);
  EXPECT_THROW(a.At(3, 0), EVariantError);
  EXPECT_THROW(a.At(1, 3), EVariantError);

  Variant v = Variant::FromArray(a);
  EXPECT_EQ(v.At(2, 1), Variant(21));
  EXPECT_EQ(v.HighBound(2), 2);
}

TEST_F(VariantTest, RedimKeepsTheElementsInBounds) {
  VarArray one(1, 3);
  for (int i = 1; i <= 3; ++i) one[i] = i;
  // Elements inside the new bounds keep their values, and added ones start Empty; Redim(0) with
  // low bound 1 leaves none.
  one.Redim(5);
  EXPECT_EQ(one.HighBound(), 5);
  EXPECT_EQ(one[3], Variant(3));
  EXPECT_TRUE(one[5].IsEmpty());
  one.Redim(1);
  EXPECT_EQ(one.Elements(), std::vector<Variant>{1});
  one.Redim(0);
  EXPECT_EQ(one.Count(), 0);
  EXPECT_THROW(one.Redim(-1), EVariantError);

  VarArray two(0, 1, 0, 1);
  for (int i = 0; i <= 1; ++i)
    for (int j = 0; j <= 1; ++j) two.At(i, j) = i * 10 + j;
  // Only the last dimension changes. With the first index fastest, growth adds whole columns after
  // the old ones, so each (i,j) keeps its value.
  two.Redim(3);  // the last dimension grows
  EXPECT_EQ(two.HighBound(2), 3);
  EXPECT_EQ(two.At(1, 1), Variant(11));
  EXPECT_EQ(two.At(0, 1), Variant(1));
  EXPECT_TRUE(two.At(1, 3).IsEmpty());
  two.Redim(0);
  EXPECT_EQ(two.At(1, 0), Variant(10));
  EXPECT_THROW(two.At(0, 1), EVariantError);
  // A default VarArray has no dimension to resize.
  EXPECT_THROW(VarArray().Redim(1), EVariantError);
}

}  // namespace
}  // namespace qz
