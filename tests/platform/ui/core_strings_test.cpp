// String lists and fonts.
#include <gtest/gtest.h>

#include "platform/ui/font.h"
#include "platform/ui/strings.h"

namespace qz {
namespace {

// Both CRLF and a bare LF split lines, so three lines result. A missing name reads as an empty
// value. SetValue replaces an existing line in place, appends a new name at the end, and removes
// the line when the value is empty. That is why "936" vanishes and "1252" comes last. Text ends
// every line, the last included, with CRLF. Get(3) on a list of three lines is past the end and
// throws.
TEST(StringListTest, NameValueAccess) {
  TStringList l;
  l.SetText("936=CHS\r\n950=CHT\n437=ENG");
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.Values("950"), "CHT");
  EXPECT_EQ(l.Values("1252"), "");
  EXPECT_EQ(l.Names(2), "437");
  l.SetValue("950", "TW");
  l.SetValue("1252", "W");
  l.SetValue("936", "");  // an empty value removes the line
  EXPECT_EQ(l.Text(), "950=TW\r\n437=ENG\r\n1252=W\r\n");
  EXPECT_THROW(l.Get(3), EStringListError);
}

// An item is quoted when it holds a space, is empty, or holds a quote; quotes inside are doubled,
// while "c" stays bare. Parsing the result with SetCommaText gives back an equal list.
TEST(StringListTest, CommaTextRoundTrip) {
  TStringList l{"a b", "c", "", "say \"hi\""};
  EXPECT_EQ(l.CommaText(), "\"a b\",c,\"\",\"say \"\"hi\"\"\"");
  TStringList back;
  back.SetCommaText(l.CommaText());
  EXPECT_TRUE(back.Equals(l));
}

TEST(StringListTest, SortedListsAndObjectsAndChangeEvents) {
  TStringList l;
  int changes = 0;
  l.OnChange = TNotifyEvent([&](TObject*) { ++changes; });
  l.SetSorted(true);
  TStringList marker;
  l.Add("b");
  l.AddObject("A", &marker);
  l.Add("c");
  l.Add("B");  // duplicates ignored, case-insensitive
  EXPECT_EQ(l.ToVector(), (std::vector<std::string>{"A", "b", "c"}));
  EXPECT_EQ(l.GetObject(l.IndexOf("a")), &marker);
  EXPECT_THROW(l.Insert(0, "z"), EStringListError);
  l.BeginUpdate();
  l.Clear();
  l.Add("x");
  int before = changes;
  l.EndUpdate();
  EXPECT_EQ(changes, before + 1);  // one change for the whole update
}

// The numbers fit 96 pixels per inch: 13 × 72 / 96 = 9.75 rounds to size 10, and 9 × 96 / 72 = 12
// gives height -12. There are three changes: the height, the size and the first charset.
TEST(FontTest, SizeHeightAndChangeNotification) {
  TFont f;
  EXPECT_EQ(f.Name(), kDefaultFontName);
  EXPECT_EQ(f.Size(), 9);
  int changes = 0;
  f.OnChange = TNotifyEvent([&](TObject*) { ++changes; });
  f.SetHeight(-13);
  EXPECT_EQ(f.Size(), 10);
  f.SetSize(9);
  EXPECT_EQ(f.Height(), -12);
  f.SetCharset(134);
  f.SetCharset(134);  // no change, no event
  EXPECT_EQ(changes, 3);
  TFont g;
  g.Assign(&f);
  EXPECT_TRUE(g.SameAs(f));
  TStringList notAFont;
  EXPECT_THROW(g.Assign(&notAFont), EConvertObjError);
}

}  // namespace
}  // namespace qz
