// List view: rows, selection events, sorting (sort type and compare event),
// in-place caption editing, and deletion from inside its own events.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/ui/controls.h"
#include "platform/ui/core_fixture.h"
#include "platform/ui/listview.h"
#include "platform/ui/rtti.h"
#include "platform/ui/uidriver.h"

namespace qz {
namespace {

// Each case gets a report-style list view named lvList with two columns. It sits on a form that is
// never shown here; only ListViewEditing shows it through a driver.
class ListViewTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 400, 300);
    lv = new TListView(form);
    lv->SetName("lvList");
    lv->SetParent(form);
    lv->SetViewStyle(vsReport);
    lv->Columns()->Add()->SetCaption("Code");
    lv->Columns()->Add()->SetCaption("Name");
  }
  // Adds a row at the end; a sub-item is added only when sub is non-empty. The row therefore has
  // either no sub-items or one.
  TListItem* Row(const std::string& caption, const std::string& sub = "") {
    TListItem* it = lv->Items()->Add();
    it->SetCaption(caption);
    if (!sub.empty()) it->SubItems()->Add(sub);
    return it;
  }
  // Reads the captions in the list's current index order, which is the order that sorting tests
  // compare against.
  std::vector<std::string> Captions() const {
    std::vector<std::string> v;
    for (int i = 0; i < lv->Items()->Count(); ++i) v.push_back(lv->Items()->Item(i)->Caption());
    return v;
  }
  TForm* form = nullptr;
  TListView* lv = nullptr;
};

using Caps = std::vector<std::string>;

// Until SetSortType is called, rows stay in insertion order. Afterwards the list is resorted at
// once, and every later Add or caption change moves the row to its sorted place.
TEST_F(ListViewTest, SortTypeTextKeepsCaptionsInOrderCaseInsensitively) {
  Row("b");
  Row("C");
  Row("a");
  EXPECT_EQ(Captions(), (Caps{"b", "C", "a"}));  // no sorting yet
  lv->SetSortType(stText);
  EXPECT_EQ(Captions(), (Caps{"a", "b", "C"}));
  Row("B2");  // a new row and a changed caption take their places
  EXPECT_EQ(Captions(), (Caps{"a", "b", "B2", "C"}));
  lv->Items()->Item(0)->SetCaption("z");
  EXPECT_EQ(Captions(), (Caps{"b", "B2", "C", "z"}));
}

// With x=2, y=1, z=2, comparing b against a sorts descending by sub-item. x and z tie and keep
// their insertion order, giving x, z, y.
TEST_F(ListViewTest, CompareEventDecidesTheOrderAndSortingIsStable) {
  Row("x", "2");
  Row("y", "1");
  Row("z", "2");
  lv->OnCompare = TLVCompareEvent([](TObject*, TListItem* a, TListItem* b, int, int& result) {
    // Descending by the first sub-item; ties keep their order.
    result = b->SubItems()->Get(0).compare(a->SubItems()->Get(0));
  });
  lv->AlphaSort();
  EXPECT_EQ(Captions(), (Caps{"x", "z", "y"}));
  // This comparator never returns 0, and the order follows plain string comparison of captions.
  // The data argument 0 is passed through to it.
  lv->CustomSort([](TListItem* a, TListItem* b, int) { return a->Caption() < b->Caption() ? -1 : 1; }, 0);
  EXPECT_EQ(Captions(), (Caps{"x", "y", "z"}));
}

// In single-selection mode, selecting b first deselects a. The log shows that order: a+, then a-,
// then b+.
TEST_F(ListViewTest, SingleSelectionMovesAndRaisesSelectEvents) {
  TListItem* a = Row("a");
  TListItem* b = Row("b");
  std::vector<std::string> log;
  lv->OnSelectItem = TLVSelectItemEvent(
      [&](TObject*, TListItem* it, bool sel) { log.push_back(it->Caption() + (sel ? "+" : "-")); });
  a->SetSelected(true);
  b->SetSelected(true);
  EXPECT_FALSE(a->Selected());
  EXPECT_EQ(lv->Selected(), b);
  EXPECT_EQ(lv->SelCount(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"a+", "a-", "b+"}));
}

TEST_F(ListViewTest, MultiSelectByMouseWithCtrlAndShift) {
  lv->SetMultiSelect(true);
  lv->SetRowSelect(true);
  for (const char* c : {"a", "b", "c", "d"}) Row(c);
  // Presses the mouse 5 pixels in and 2 down from the row's own rectangle. This calls MouseDown
  // directly, without going through the application's input.
  auto clickRow = [&](int i, TShiftState shift) {
    TRect r = lv->ItemRect(i);
    lv->MouseDown(mbLeft, shift, r.Left + 5, r.Top + 2);
  };
  clickRow(0, 0);
  // Ctrl adds row 2 to the selection and makes it the anchor for a later Shift click.
  clickRow(2, ssCtrl);
  EXPECT_EQ(lv->SelCount(), 2);
  // Shift selects the range from the anchor and drops row 0, which lies outside it.
  clickRow(3, ssShift);  // from the anchor (row 2) to row 3
  EXPECT_FALSE(lv->Items()->Item(0)->Selected());
  EXPECT_TRUE(lv->Items()->Item(2)->Selected());
  EXPECT_TRUE(lv->Items()->Item(3)->Selected());
  // A press below the last row hits no item and clears the whole selection.
  lv->MouseDown(mbLeft, 0, 5, lv->Height() - 5);  // empty area
  EXPECT_EQ(lv->SelCount(), 0);
}

// The caption change asks OnChanging with ctText first. Refusing it leaves the old caption in
// place.
TEST_F(ListViewTest, ChangingEventCanRefuseACaptionChange) {
  TListItem* a = Row("a");
  lv->OnChanging = TLVChangingEvent([](TObject*, TListItem*, TItemChange change, bool& allow) {
    if (change == ctText) allow = false;
  });
  a->SetCaption("b");
  EXPECT_EQ(a->Caption(), "a");
}

// x=60 falls in the second column (50..100), and y=5 lies in the header band.
TEST_F(ListViewTest, HeaderClickReachesColumnClick) {
  TListColumn* clicked = nullptr;
  lv->OnColumnClick = TLVColumnClickEvent([&](TObject*, TListColumn* c) { clicked = c; });
  lv->MouseDown(mbLeft, 0, 60, 5);  // second column (columns are 50 wide)
  EXPECT_EQ(clicked, lv->Columns()->Items(1));
}

// These editing cases need a shown form with the list focused, because the editor takes focus and
// keys go through the driver.
class ListViewEditing : public ListViewTest {
 protected:
  void SetUp() override {
    ListViewTest::SetUp();
    item = Row("old");
    driver = std::make_unique<TUiDriver>(*form);
    driver->Show().Focus("lvList");
  }
  TListItem* item = nullptr;
  std::unique_ptr<TUiDriver> driver;
};

// The OnEdited handler receives the typed text by reference. Whatever it leaves in s becomes the
// caption, and focus returns from the editor to the list.
TEST_F(ListViewEditing, EnterCommitsThroughTheEditedEvent) {
  std::string seen;
  lv->OnEdited = TLVEditedEvent([&](TObject*, TListItem*, std::string& s) {
    seen = s;
    s += "!";  // the handler may change the text
  });
  ASSERT_TRUE(item->EditCaption());
  EXPECT_TRUE(lv->IsEditing());
  EXPECT_EQ(Application().FocusedControl(), lv->Editor());
  driver->Type("new").Press(VK_RETURN);
  EXPECT_FALSE(lv->IsEditing());
  EXPECT_EQ(seen, "new");
  EXPECT_EQ(item->Caption(), "new!");
  EXPECT_EQ(Application().FocusedControl(), lv);
}

// F2 edits the selected item. Escape ends editing without calling for a commit, so the caption
// stays "old".
TEST_F(ListViewEditing, EscapeCancelsAndF2StartsEditingTheFocusedItem) {
  item->SetSelected(true);
  driver->Press(VK_F2);
  ASSERT_TRUE(lv->IsEditing());
  driver->Type("zzz").Press(VK_ESCAPE);
  EXPECT_FALSE(lv->IsEditing());
  EXPECT_EQ(item->Caption(), "old");
}

// Moving focus to another control ends editing as a commit, just as Enter does.
TEST_F(ListViewEditing, LeavingTheEditorCommits) {
  auto* other = new TEdit(form);
  other->SetName("other");
  other->SetParent(form);
  item->EditCaption();
  driver->Type("left");
  driver->Focus("other");
  EXPECT_EQ(item->Caption(), "left");
}

// Either ReadOnly or an OnEditing veto makes EditCaption return false, and no editor is left open.
TEST_F(ListViewEditing, ReadOnlyOrAVetoRefusesEditing) {
  lv->SetReadOnly(true);
  EXPECT_FALSE(item->EditCaption());
  lv->SetReadOnly(false);
  lv->OnEditing = TLVEditingEvent([](TObject*, TListItem*, bool& allow) { allow = false; });
  EXPECT_FALSE(item->EditCaption());
  EXPECT_FALSE(lv->IsEditing());
}

// Selecting a (index 0) deletes b at index 1 first, then a itself, leaving c. OnDeletion counts
// both deletions.
TEST_F(ListViewTest, ItemsDeletedFromTheirOwnEventsAreNotTouchedAgain) {
  Row("a");
  Row("b");
  Row("c");
  // Selecting a row deletes it and its neighbour; the list goes on safely.
  lv->OnSelectItem = TLVSelectItemEvent([&](TObject*, TListItem* it, bool sel) {
    if (!sel) return;
    int i = it->Index();
    if (i + 1 < lv->Items()->Count()) lv->Items()->Delete(i + 1);
    it->Delete();
  });
  int deletions = 0;
  lv->OnDeletion = TLVDeletedEvent([&](TObject*, TListItem*) { ++deletions; });
  lv->Items()->Item(0)->SetSelected(true);
  EXPECT_EQ(Captions(), (Caps{"c"}));
  EXPECT_EQ(deletions, 2);
  // The focused item was a, and its deletion cleared the list's reference instead of leaving it
  // dangling.
  EXPECT_EQ(lv->ItemFocused(), nullptr);  // the weak reference let go
}

// ItemsStamp changes whenever the items change; each step below must move it.
TEST_F(ListViewTest, SubItemsKeepTheirLinesAndTellTheList) {
  TListItem* it = Row("a");
  TStrings* sub = it->SubItems();
  TObject marker;
  uint64_t stamp = lv->ItemsStamp();
  // Reports whether the stamp moved since the last call, then takes the new stamp as the baseline.
  auto changed = [&] {
    const bool moved = lv->ItemsStamp() != stamp;
    stamp = lv->ItemsStamp();
    return moved;
  };
  // Past the lines held in the item and back, every change reaches the list.
  const std::function<void()> steps[] = {
      [&] { sub->Add("1"); },       [&] { sub->Add("3"); },        [&] { sub->Insert(1, "2"); },
      [&] { sub->Insert(0, "0"); }, [&] { sub->Put(3, "three"); }, [&] { sub->PutObject(2, &marker); },
      [&] { sub->Delete(0); },      [&] { sub->Delete(2); },       [&] { sub->Insert(2, "x"); }};
  for (const auto& step : steps) {
    step();
    EXPECT_TRUE(changed());
  }
  EXPECT_EQ(sub->ToVector(), (Caps{"1", "2", "x"}));
  EXPECT_EQ(sub->GetObject(1), &marker);
  // Three lines remain, so index 3 is out of range for Get. Insert accepts at most index Count,
  // which here is 3.
  EXPECT_THROW(sub->Get(3), EStringListError);
  EXPECT_THROW(sub->Insert(5, "y"), EStringListError);
  sub->Clear();
  EXPECT_TRUE(changed());
  sub->Clear();  // nothing to clear, nothing changes
  EXPECT_FALSE(changed());
  // Inside an update the lines go [q] → [o,q] → [q] → [p,q]. The stamp moves only once, at
  // EndUpdate.
  sub->BeginUpdate();
  sub->Add("q");
  sub->Insert(0, "o");
  sub->Delete(0);
  sub->Insert(0, "p");
  EXPECT_FALSE(changed());
  sub->EndUpdate();
  EXPECT_TRUE(changed());
  EXPECT_EQ(sub->ToVector(), (Caps{"p", "q"}));
  // Assign copies lines into another item.
  Row("b")->Assign(it);
  EXPECT_EQ(lv->Items()->Item(1)->SubItems()->ToVector(), (Caps{"p", "q"}));
}

// The second round checks that the list is still usable after Clear. The deleted item's weak
// reference empties, and the insert at 5 restores the count of 300 without disturbing item 4.
TEST_F(ListViewTest, ItemsComeAndGoInLargeNumbers) {
  for (int round = 0; round < 2; ++round) {
    lv->Items()->BeginUpdate();
    for (int i = 0; i < 300; ++i) Row(std::to_string(i), "s" + std::to_string(i));
    lv->Items()->EndUpdate();
    TWeakRef<TListItem> gone(lv->Items()->Item(5));
    lv->Items()->Delete(5);
    EXPECT_FALSE(gone);
    TListItem* fresh = lv->Items()->Insert(5);
    fresh->SetCaption("new");
    EXPECT_EQ(lv->Items()->Count(), 300);
    EXPECT_EQ(lv->Items()->Item(4)->Caption(), "4");
    EXPECT_EQ(lv->Items()->Item(5)->Caption(), "new");
    EXPECT_EQ(lv->Items()->Item(299)->SubItems()->Get(0), "s299");
    lv->Items()->Clear();
    EXPECT_EQ(lv->Items()->Count(), 0);
  }
}

// Deleting b calls the handler, which still reads b's sub-item. The handler then deletes a, whose
// handler finds the list empty and stops. The list can be refilled after the handler is removed.
TEST_F(ListViewTest, ADeletionHandlerMayEmptyTheListAndFillItAgain) {
  Row("a", "1");
  Row("b", "2");
  std::vector<std::string> gone;
  lv->OnDeletion = TLVDeletedEvent([&](TObject*, TListItem* it) {
    gone.push_back(it->Caption() + it->SubItems()->Get(0));
    if (lv->Items()->Count() > 0) lv->Items()->Delete(0);
  });
  lv->Items()->Delete(1);
  EXPECT_EQ(gone, (Caps{"b2", "a1"}));
  EXPECT_EQ(lv->Items()->Count(), 0);
  lv->OnDeletion = TLVDeletedEvent();
  Row("c", "3");
  EXPECT_EQ(lv->Items()->Item(0)->SubItems()->Get(0), "3");
}

// Clear goes from last to first. Each item is already out of the list when its handler runs, so d
// sees a count of 3.
TEST_F(ListViewTest, ClearTellsEachDeletionLastFirstWithTheItemOutOfTheList) {
  for (const char* c : {"a", "b", "c", "d"}) Row(c, std::string("s") + c);
  std::vector<std::string> gone;
  lv->OnDeletion = TLVDeletedEvent([&](TObject*, TListItem* it) {
    gone.push_back(it->Caption() + it->SubItems()->Get(0) + std::to_string(lv->Items()->Count()));
  });
  lv->Items()->Clear();
  EXPECT_EQ(gone, (Caps{"dsd3", "csc2", "bsb1", "asa0"}));
  EXPECT_EQ(lv->Items()->Count(), 0);

  // A handler that raises stops the clear with the rest of the list intact,
  // and the list is not left inside an update.
  lv->SetSortType(stText);
  for (const char* c : {"x", "y", "z"}) Row(c);
  lv->OnDeletion = TLVDeletedEvent([&](TObject*, TListItem* it) {
    if (it->Caption() == "y") throw std::runtime_error("no");
  });
  EXPECT_THROW(lv->Items()->Clear(), std::runtime_error);
  EXPECT_EQ(Captions(), (Caps{"x"}));
  EXPECT_FALSE(lv->Items()->Updating());
  lv->OnDeletion = TLVDeletedEvent();
  Row("a");
  // "a" lands before "x" at once, which would not happen if an update were still open.
  EXPECT_EQ(Captions(), (Caps{"a", "x"}));  // sorted again at once: no update left open
}

// Renaming a to "c" runs OnChange with ctText, and the handler deletes the item. The setter must
// not use it afterwards.
TEST_F(ListViewTest, AnItemDeletedByItsChangeEventIsLeftAlone) {
  lv->SetSortType(stText);
  Row("a");
  Row("b");
  lv->OnChange = TLVChangeEvent([&](TObject*, TListItem* it, TItemChange change) {
    if (change == ctText && it->Caption() == "c") it->Delete();
  });
  lv->Items()->Item(0)->SetCaption("c");
  EXPECT_EQ(Captions(), (Caps{"b"}));
  // Inside an update as well (the setter then takes no weak reference and
  // touches the item no more after the handler).
  lv->Items()->BeginUpdate();
  lv->Items()->Item(0)->SetCaption("c");
  lv->Items()->Add()->SetCaption("d");
  lv->Items()->EndUpdate();
  EXPECT_EQ(Captions(), (Caps{"d"}));
}

// Items are kept in blocks: inserting and deleting anywhere in a long list
// (blocks splitting and emptying) keeps every index, IndexOf and the order
// of iteration as a plain vector would; a sort and a settled item as well.
TEST_F(ListViewTest, LongListsKeepTheirOrderThroughInsertsAndDeletes) {
  // A fixed seed makes every run repeat the same sequence of positions and texts.
  TListItems* items = lv->Items();
  std::vector<std::string> model;
  uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  // Compares every caption and every IndexOf against the vector model.
  auto check = [&](const char* when) {
    ASSERT_EQ(items->Count(), int(model.size())) << when;
    for (int i = 0; i < items->Count(); ++i) {
      ASSERT_EQ(items->Item(i)->Caption(), model[size_t(i)]) << when << " at " << i;
      ASSERT_EQ(items->IndexOf(items->Item(i)), i) << when;
    }
  };
  // Each round inserts one item, and every third round also deletes one, leaving 2000 items.
  for (int i = 0; i < 3000; ++i) {
    // The position can be model.size(), so appending at the end is tested as well.
    int at = model.empty() ? 0 : int(next() % (model.size() + 1));
    std::string text = std::to_string(next() % 100000);
    items->Insert(at)->SetCaption(text);
    model.insert(model.begin() + at, text);
    if (i % 3 == 2) {
      int gone = int(next() % model.size());
      items->Delete(gone);
      model.erase(model.begin() + gone);
    }
  }
  check("after inserts");
  // Down to a handful, so that blocks empty out, and back.
  while (model.size() > 5) {
    int gone = int(next() % model.size());
    items->Delete(gone);
    model.erase(model.begin() + gone);
  }
  check("after deletes");
  // Appends 600 items to the 5 that are left, for 605.
  for (int i = 0; i < 600; ++i) {
    items->Add()->SetCaption(std::to_string(i));
    model.push_back(std::to_string(i));
  }
  check("after adds");
  // The model uses a stable sort with CompareText, so the list's own sort must also keep equal
  // captions in their earlier order.
  lv->SetSortType(stText);
  std::stable_sort(model.begin(), model.end(),
                   [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  check("after sorting");
  // A changed caption moves to its place alone.
  items->Item(10)->SetCaption("0");
  model.erase(model.begin() + 10);
  model.insert(
      std::upper_bound(model.begin(), model.end(), std::string("0"),
                       [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; }),
      "0");
  check("after a caption change");
}

// The collection name is matched as both "columns" and "Columns". Index 9 of the two columns
// yields nullptr.
TEST_F(ListViewTest, PropertiesByNameAndIndexedItems) {
  Row("a");
  EXPECT_EQ(GetOrdPropByName(lv, "ViewStyle"), int(vsReport));
  SetOrdPropByName(lv, "SortType", stText);
  EXPECT_EQ(lv->SortType(), stText);
  TObject* col = IndexedItem(lv, "columns", 1);
  ASSERT_NE(col, nullptr);
  SetStrPropByName(col, "Caption", "Named");
  EXPECT_EQ(lv->Columns()->Items(1)->Caption(), "Named");
  EXPECT_EQ(IndexedItem(lv, "Columns", 9), nullptr);
  TObject* item = IndexedItem(lv, "Items", 0);
  ASSERT_NE(item, nullptr);
  SetStrPropByName(item, "Caption", "x");
  EXPECT_EQ(lv->Items()->Item(0)->Caption(), "x");
}

}  // namespace
}  // namespace qz
