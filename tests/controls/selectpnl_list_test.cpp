// The selection panel's list under load: rows added one by one stay sorted
// and free of duplicates exactly as the whole procedure (sort, then drop
// each row equal to the one above) leaves them, and a long list scrolls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/selectpnl_fixture.h"
#include "platform/ui/canvas.h"
#include "platform/ui/rtti.h"
#include "platform/ui/scrollbar.h"

namespace qz::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

struct ListCase {
  const char* name;
  TCheckDuplicate rule;
  bool sorted;
  Rows added;
  std::vector<std::string> expected;  // captions, top to bottom
};

class SelectPanelListTest : public SelectPanelTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(SelectPanelListTest, AddedRowsEndSortedAndFreeOfDuplicatesByTheRule) {
  const ListCase& c = GetParam();
  panel->SetStyle(sp_Discrete);
  panel->SetCheckDuplicate(c.rule);
  panel->SetSortListBox(c.sorted);
  for (const auto& row : c.added) ASSERT_TRUE(panel->AddRow(row));
  EXPECT_EQ(Captions(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectPanelListTest,
    ::testing::Values(
        ListCase{"CaseInsensitiveKeepsTheFirstOfEqualCaptions",
                 cd_CaseInsensitive,
                 true,
                 {{"b"}, {"A"}, {"a"}, {"B"}, {"c"}},
                 {"A", "b", "c"}},
        ListCase{"CheckCaseKeepsOtherCases",
                 cd_CheckCase,
                 true,
                 {{"b"}, {"A"}, {"a"}, {"B"}, {"a"}},
                 {"A", "a", "b", "B"}},
        // The new row sorts above its equal by column 1: the lower, older
        // row is the one that goes.
        ListCase{
            "NewRowAboveItsEqualDropsTheOlder", cd_CaseInsensitive, true, {{"a", "y"}, {"A", "x"}}, {"A"}},
        // Only neighbours are compared: an equal caption kept apart by
        // column 1 under the exact rule stays.
        ListCase{"OnlyNeighboursAreCompared",
                 cd_CheckCase,
                 true,
                 {{"a", "z"}, {"A", "m"}, {"a", "a"}},
                 {"a", "A", "a"}},
        ListCase{"FullWidthLettersMatchCaseInsensitively",
                 cd_CaseInsensitive,
                 true,
                 {{"ａｂ"}, {"品号"}, {"ＡＢ"}},
                 {"ａｂ", "品号"}},
        ListCase{"UnsortedListComparesOnlyTheLastTwo",
                 cd_CaseInsensitive,
                 false,
                 {{"b"}, {"a"}, {"A"}, {"b"}},
                 {"b", "a", "b"}},
        ListCase{"NoRuleNoSortKeepsEveryRowInOrder", cd_None, false, {{"b"}, {"a"}, {"b"}}, {"b", "a", "b"}},
        // Texts that agree in their first seven bytes differ after them.
        ListCase{"LongCaptionsDifferPastTheirStart",
                 cd_CaseInsensitive,
                 true,
                 {{"A1000001x"}, {"A1000001Y"}, {"a1000001X"}, {"A1000001"}},
                 {"A1000001", "A1000001x", "A1000001Y"}},
        // Latin letters beside double-byte characters fold; a trail byte in
        // the range of the letters is no letter.
        ListCase{"LatinLettersNextToDoubleByteTexts",
                 cd_CaseInsensitive,
                 true,
                 {{"品ab"}, {"ab品"}, {"品AB"}, {"AB品"}, {"\x81\x61"}, {"\x81\x41"}},
                 {"ab品", "\x81\x41", "\x81\x61", "品ab"}},
        // A letter whose upper case the code page lacks leaves the text to
        // ASCII upper-casing alone.
        ListCase{"AccentedLetterWithoutItsCapitalInTheCodePage",
                 cd_CaseInsensitive,
                 true,
                 {{"x\xA8\xA4"}, {"X\xA8\xA4"}, {"\xA8\xA4"}},
                 {"x\xA8\xA4", "\xA8\xA4"}},
        ListCase{"EqualKeysKeepTheirArrivalOrder",
                 cd_None,
                 true,
                 {{"b", "1"}, {"B", "1"}, {"a"}, {"b", "1"}},
                 {"a", "b", "B", "b"}},
        ListCase{"NoRuleSortedKeepsDuplicates", cd_None, true, {{"b"}, {"a"}, {"B"}}, {"a", "b", "B"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole procedure on a copy of the rows: a stable sort by the panel's
// comparison, then each row equal to the one above dropped.
std::vector<std::string> Reference(TSelectPanel& p, const Rows& list) {
  auto* scratch = new TWexListView(nullptr);
  scratch->OnCompare =
      TLVCompareEvent([&](TObject*, TListItem* a, TListItem* b, int, int& r) { r = p.CompareRows(a, b); });
  for (const auto& row : list) {
    TListItem* it = scratch->Items()->Add();
    it->SetCaption(row[0]);
    for (size_t i = 1; i < row.size(); ++i) it->SubItems()->Add(row[i]);
  }
  scratch->AlphaSort();
  scratch->SetCheckDuplicate(p.CheckDuplicate());
  scratch->RemoveDuplicates();
  std::vector<std::string> out;
  for (int i = 0; i < scratch->Items()->Count(); ++i) {
    TListItem* it = scratch->Items()->Item(i);
    out.push_back(it->Caption() + "|" + it->SubItems()->Get(0));
  }
  delete scratch;
  return out;
}

TEST_F(SelectPanelTest, RowByRowFillingMatchesTheWholeProcedure) {
  for (TCheckDuplicate rule : {cd_CheckCase, cd_CaseInsensitive}) {
    panel->ClearList();
    panel->SetStyle(sp_Discrete);
    panel->SetCheckDuplicate(rule);
    uint32_t seed = 99;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    const char* codes[] = {"a", "A", "b", "B", "品", "ｂ", "Ｂ", "ab", "AB", "c"};
    const char* names[] = {"", "x", "X", "号", "y"};
    for (int i = 0; i < 400; ++i) {
      panel->AddRow({codes[next() % 10], names[next() % 5]});
      // Now and then the list changes by other hands: a deletion, a new
      // sort column, a caption edited in place.
      TListItems* items = panel->lvList->Items();
      if (i % 97 == 50 && items->Count() > 2) items->Delete(1);
      if (i == 200) panel->SortByColumn(1);
      if (i == 300) panel->SortByColumn(0);
      if (i % 89 == 10 && items->Count() > 0) items->Item(0)->SetCaption("b");
      if (i % 7 == 0) {
        Rows rows;
        for (int k = 0; k < items->Count(); ++k)
          rows.push_back({items->Item(k)->Caption(), items->Item(k)->SubItems()->Get(0)});
        // Adding a row to what the list shows gives what the whole
        // procedure gives.
        rows.push_back({codes[i % 10], names[i % 5]});
        std::vector<std::string> want = Reference(*panel, rows);
        panel->AddRow(rows.back());
        std::vector<std::string> got;
        for (int k = 0; k < items->Count(); ++k)
          got.push_back(items->Item(k)->Caption() + "|" + items->Item(k)->SubItems()->Get(0));
        ASSERT_EQ(got, want) << "rule " << rule << ", row " << i;
      }
    }
  }
}

// The list's order is AnsiCompareTextNoCase of the captions, bit for bit,
// over texts where a shortcut could go wrong: ASCII around the letters,
// full-width, Greek and Cyrillic letters, trail bytes that look like
// letters, a letter the code page has no capital for, and long texts.
TEST_F(SelectPanelTest, ListOrderIsTheCaseInsensitiveComparisonOfTheCaptions) {
  const std::vector<std::string> texts = {"",          "a",         "A",
                                          "ab",        "AB",        "_",
                                          "`",         "[",         "1",
                                          "abcdefg",   "ABCDEFG",   "abcdefgh",
                                          "ABCDEFGh",  "A1000001x", "A1000001X",
                                          "a1000001y", "品",        "品a",
                                          "品A",       "ａ",        "Ａ",
                                          "ｂ",        "α",         "Α",
                                          "д",         "Д",         "\x81\x61",
                                          "\x81\x41",  "\x81\x61z", "\xA8\xA4",
                                          "x\xA8\xA4", "X\xA8\xA4", "abcdefg\x81\x61",
                                          "abcdefg品"};
  auto* scratch = new TWexListView(nullptr);
  std::vector<TListItem*> rows;
  for (const std::string& t : texts) {
    rows.push_back(scratch->Items()->Add());
    rows.back()->SetCaption(t);
  }
  auto sign = [](int r) { return r < 0 ? -1 : r > 0 ? 1 : 0; };
  for (size_t i = 0; i < texts.size(); ++i)
    for (size_t j = 0; j < texts.size(); ++j)
      ASSERT_EQ(sign(CompareListRows(rows[i], rows[j], 0, true)),
                sign(AnsiCompareTextNoCase(texts[i], texts[j])))
          << i << " against " << j;
  delete scratch;

  // Added one by one in a scrambled order: the stable sort of the captions,
  // and under the case-insensitive rule the first of each equal run only.
  std::vector<std::string> order;
  for (size_t k = 0; k < texts.size(); ++k) order.push_back(texts[(k * 7) % texts.size()]);
  std::vector<std::string> sorted = order;
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return AnsiCompareTextNoCase(a, b) < 0;
  });
  for (TCheckDuplicate rule : {cd_None, cd_CaseInsensitive}) {
    panel->ClearList();
    panel->SetStyle(sp_Discrete);
    panel->SetCheckDuplicate(rule);
    panel->SetSortListBox(true);
    for (const std::string& t : order) ASSERT_TRUE(panel->AddRow({t}));
    std::vector<std::string> want;
    for (const std::string& t : sorted)
      if (rule == cd_None || want.empty() || AnsiCompareTextNoCase(want.back(), t) != 0) want.push_back(t);
    EXPECT_EQ(Captions(), want) << "rule " << rule;
  }
  // Descending (a second click on the caption column): equal captions
  // still keep their arrival order.
  panel->ClearList();
  panel->SetCheckDuplicate(cd_None);
  panel->SortByColumn(0);
  ASSERT_FALSE(panel->SortAscending());
  for (const std::string& t : order) ASSERT_TRUE(panel->AddRow({t}));
  std::vector<std::string> down = order;
  std::stable_sort(down.begin(), down.end(), [](const std::string& a, const std::string& b) {
    return AnsiCompareTextNoCase(a, b) > 0;
  });
  EXPECT_EQ(Captions(), down);
}

// A caption changed after it was added counts with its new text: its place,
// and the duplicate it now is of a later row.
TEST_F(SelectPanelTest, ACaptionChangedAfterAddingCountsWithItsNewText) {
  panel->SetStyle(sp_Discrete);
  panel->SetCheckDuplicate(cd_CaseInsensitive);
  for (const char* code : {"A100", "C300", "E500"}) ASSERT_TRUE(panel->AddRow({code, "x"}));
  panel->Items()->Item(2)->SetCaption("b200");
  ASSERT_EQ(Captions(), (std::vector<std::string>{"A100", "b200", "C300"}));
  ASSERT_TRUE(panel->AddRow({"B200", "x"}));  // equal to the changed row, later: refused
  ASSERT_TRUE(panel->AddRow({"E500", "x"}));  // the old text is free again
  ASSERT_TRUE(panel->AddRow({"D400", "x"}));
  EXPECT_EQ(Captions(), (std::vector<std::string>{"A100", "b200", "C300", "D400", "E500"}));
}

TEST_F(SelectPanelTest, ColumnsFollowTheLongestRowAfterDuplicatesGo) {
  panel->SetStyle(sp_Discrete);
  panel->SetCheckDuplicate(cd_CaseInsensitive);
  TWexListView* lv = panel->lvList;
  int w = MeasureText(*lv->Font(), "W").cx;
  lv->AddRow({"k", "a long name"});
  lv->AddRow({"m", "short"});
  EXPECT_EQ(lv->Columns()->Items(1)->Width(), 11 * w + 6);
  // The new "K" sorts above the old "k" (column 1), which goes and takes
  // the longest text with it.
  lv->AddRow({"K", "a"});
  ASSERT_EQ(Captions(), (std::vector<std::string>{"K", "m"}));
  EXPECT_EQ(lv->Columns()->Items(1)->Width(), 5 * w + 6);  // "Data2" and "short"
}

TEST_F(SelectPanelTest, TenThousandRowsScrollToTheLastOne) {
  panel->SetStyle(sp_Discrete);
  panel->SetBounds(8, 8, 353, 160);
  panel->SetCheckDuplicate(cd_CaseInsensitive);
  TWexListView* lv = panel->lvList;
  for (int i = 0; i < 10000; ++i)
    ASSERT_TRUE(panel->AddRow({"A" + std::to_string(100000 + (i * 7919) % 10000)}));
  TListItems* items = lv->Items();
  ASSERT_EQ(items->Count(), 10000);
  EXPECT_EQ(items->Item(9999)->Caption(), "A109999");
  int page = lv->VisibleRowCount();
  ASSERT_LT(page, 10000);
  EXPECT_TRUE(lv->HasVScrollBar());
  EXPECT_EQ(lv->TopIndex(), 0);

  // The keyboard: End goes to the last row and scrolls it into view.
  panel->SetFocus();
  TUiDriver(*form).Press(VK_END);
  EXPECT_TRUE(items->Item(9999)->Selected());
  EXPECT_EQ(lv->TopIndex(), 10000 - page);
  TRect last = lv->ItemRect(9999);
  EXPECT_LE(last.Bottom, lv->Height() - 2);
  EXPECT_EQ(lv->GetItemAt(10, last.Top + 1), items->Item(9999));
  // A click on it selects it.
  items->Item(9999)->SetSelected(false);
  SimulateClick(lv, 0, MakeLParam(10, last.Top + 1));
  EXPECT_TRUE(items->Item(9999)->Selected());

  // Paging moves by the rows shown less one; Home goes back to the top.
  TUiDriver(*form).Press(VK_HOME);
  EXPECT_EQ(lv->TopIndex(), 0);
  TUiDriver(*form).Press(VK_NEXT);
  EXPECT_TRUE(items->Item(page - 1)->Selected());
  TUiDriver(*form).Press(VK_NEXT);
  EXPECT_TRUE(items->Item(2 * (page - 1))->Selected());
  EXPECT_EQ(lv->TopIndex(), 2 * (page - 1) - page + 1);
  TUiDriver(*form).Press(VK_PRIOR);
  EXPECT_TRUE(items->Item(page - 1)->Selected());

  // The wheel: three rows a notch, never past either end.
  lv->SetTopIndex(0);
  EXPECT_TRUE(lv->MouseWheel(0, -kWheelDelta, 10, 10));
  EXPECT_EQ(lv->TopIndex(), kWheelRows);
  lv->MouseWheel(0, 2 * kWheelDelta, 10, 10);
  EXPECT_EQ(lv->TopIndex(), 0);
  lv->SetTopIndex(1000000);
  EXPECT_EQ(lv->TopIndex(), 10000 - page);

  // The scroll bar: the top arrow moves one row, the track below the thumb
  // a page.
  TRect bar = lv->VScrollBar();
  SimulateClick(lv, 0, MakeLParam(bar.Left + 3, bar.Top + 3));
  EXPECT_EQ(lv->TopIndex(), 10000 - page - 1);
  lv->SetTopIndex(0);
  SimulateClick(lv, 0, MakeLParam(bar.Left + 3, bar.Bottom - kVScrollWidth - 3));
  EXPECT_EQ(lv->TopIndex(), page);

  // Deleting rows keeps the view in range.
  lv->SetTopIndex(10000);
  for (int i = 0; i < 20; ++i) items->Delete(items->Count() - 1);
  EXPECT_EQ(lv->TopIndex(), items->Count() - page);
}

}  // namespace
}  // namespace qz::test
