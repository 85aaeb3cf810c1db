// Page control: page order, the active page, hidden tabs, and changes the
// changing event refuses.
#include <gtest/gtest.h>

#include "platform/ui/core_fixture.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/tabs.h"
#include "platform/ui/uidriver.h"

namespace qz {
namespace {

class PageControlTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 400, 300);
    pc = new TPageControl(form);
    pc->SetName("pgOption");
    pc->SetParent(form);
    // Sheets join in this order, so ts1, ts2 and ts3 are pages 0, 1 and 2, and sheets[i] matches
    // page index i.
    for (const char* name : {"ts1", "ts2", "ts3"}) {
      auto* sheet = new TTabSheet(form);
      sheet->SetName(name);
      sheet->SetCaption(name);
      sheet->SetPageControl(pc);
      // Each lambda captures its own sheet pointer, so a log entry names the sheet that raised it,
      // for example "hide ts1".
      sheet->OnShow = TNotifyEvent([this, sheet](TObject*) { log.push_back("show " + sheet->Name()); });
      sheet->OnHide = TNotifyEvent([this, sheet](TObject*) { log.push_back("hide " + sheet->Name()); });
      sheets.push_back(sheet);
    }
    // The handler logs first and then answers with allowChange, so a refused change still leaves
    // "changing" in the log.
    pc->OnChanging = TTabChangingEvent([this](TObject*, bool& allow) {
      log.push_back("changing");
      allow = allowChange;
    });
    pc->OnChange = TNotifyEvent([this](TObject*) { log.push_back("change"); });
    // Building the pages raises show and hide events of its own; clearing here means each test
    // sees only what its own steps raise.
    log.clear();
  }
  TForm* form = nullptr;
  TPageControl* pc = nullptr;
  std::vector<TTabSheet*> sheets;
  std::vector<std::string> log;
  bool allowChange = true;
};

using Log = std::vector<std::string>;

TEST_F(PageControlTest, FirstPageIsActiveAndOnlyItIsVisible) {
  EXPECT_EQ(pc->PageCount(), 3);
  EXPECT_EQ(pc->ActivePage(), sheets[0]);
  EXPECT_TRUE(sheets[0]->Visible());
  EXPECT_FALSE(sheets[1]->Visible());
  // A page that is not showing is still laid over the control's display rect.
  EXPECT_EQ(sheets[1]->BoundsRect(), pc->DisplayRect());
}

TEST_F(PageControlTest, SettingTheActivePageByCodeRaisesNoChangeEvents) {
  pc->SetActivePage(sheets[2]);
  EXPECT_EQ(pc->ActivePageIndex(), 2);
  // Only the sheets' hide and show appear, with no "changing" or "change", because the page was
  // set by code.
  EXPECT_EQ(log, (Log{"hide ts1", "show ts3"}));
}

// A selection by the control itself asks first, then hides the old sheet, shows the new one, and
// reports the change last.
TEST_F(PageControlTest, SelectNextPageAsksChangingThenChanges) {
  pc->SelectNextPage(true);
  EXPECT_EQ(pc->ActivePage(), sheets[1]);
  EXPECT_EQ(log, (Log{"changing", "hide ts1", "show ts2", "change"}));
  pc->SelectNextPage(false);
  // From ts2 (index 1), going back twice reaches index 0 and then wraps round to index 2.
  pc->SelectNextPage(false);  // wraps to the last page
  EXPECT_EQ(pc->ActivePage(), sheets[2]);
}

TEST_F(PageControlTest, ChangingEventVetoesTheChange) {
  allowChange = false;
  pc->SelectNextPage(true);
  EXPECT_EQ(pc->ActivePage(), sheets[0]);
  // The veto stops everything that follows: no sheet is hidden or shown and no change event is
  // raised.
  EXPECT_EQ(log, (Log{"changing"}));
  // A click on another tab is refused the same way.
  TRect tab = pc->TabRect(2);
  // TabRect is in the page control's own coordinates, so the click goes straight to its MouseDown
  // without adding its position.
  pc->MouseDown(mbLeft, 0, tab.Left + 3, tab.Top + 3);
  EXPECT_EQ(pc->ActivePage(), sheets[0]);
}

TEST_F(PageControlTest, HiddenTabsAreSkippedAndCountedOut) {
  sheets[1]->SetTabVisible(false);
  // TabIndex counts only visible tabs and PageIndex counts all pages, so with ts2's tab hidden,
  // ts3 is tab 1 but still page 2.
  EXPECT_EQ(sheets[1]->TabIndex(), -1);
  EXPECT_EQ(sheets[2]->TabIndex(), 1);
  EXPECT_EQ(sheets[2]->PageIndex(), 2);
  // From ts1, the next page skips the hidden ts2 and lands on ts3.
  pc->SelectNextPage(true);
  EXPECT_EQ(pc->ActivePage(), sheets[2]);
  pc->SetActivePage(sheets[2]);
  sheets[2]->SetTabVisible(false);  // the active page's tab hidden: another page shows
  EXPECT_EQ(pc->ActivePage(), sheets[0]);
}

TEST_F(PageControlTest, PageOrderCanChange) {
  sheets[2]->SetPageIndex(0);
  EXPECT_EQ(pc->Pages(0), sheets[2]);
  EXPECT_EQ(sheets[0]->PageIndex(), 1);
}

TEST_F(PageControlTest, ClickingATabChangesPage) {
  // The form is shown so that a click routed through the application reaches the page control.
  TUiDriver(*form).Show();
  TRect tab = pc->TabRect(1);
  // ClickAt takes form coordinates, so the tab rect is shifted by the control's position within
  // the form.
  Application().ClickAt(form, TPoint{pc->Left() + tab.Left + 4, pc->Top() + tab.Top + 4});
  EXPECT_EQ(pc->ActivePage(), sheets[1]);
  EXPECT_EQ(log.back(), "change");
}

TEST_F(PageControlTest, FreeingTheActivePageShowsAnother) {
  sheets[0]->Free();
  EXPECT_EQ(pc->PageCount(), 2);
  EXPECT_EQ(pc->ActivePage(), sheets[1]);
}

TEST_F(PageControlTest, OwnerDrawnTabsAreDrawnByTheEvent) {
  pc->SetOwnerDraw(true);
  std::vector<std::pair<int, bool>> drawn;
  pc->OnDrawTab = TDrawTabEvent([&](TObject*, int index, const TRect&, bool active) {
    drawn.push_back({index, active});
  });
  TBitmap bmp(pc->Width(), pc->Height());
  pc->Paint(bmp.Canvas());
  // The event is called once for each of the three tabs, and only the active one, tab 0, is
  // flagged as active.
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_TRUE(drawn[0].second);
  EXPECT_FALSE(drawn[1].second);
}

// A form that holds its measuring until it shows builds its page control
// without placing the pages (that measures the tab strip); shown, the pages
// are where they would have been placed at once, and what aligns in them
// fills them. A font changed while held places them in the font shown.
class HeldPageControlTest : public test::CoreTest {
 protected:
  // Built holds everything a test reads back from one form built by Build.
  struct Built {
    TForm* form = nullptr;
    TPageControl* pc = nullptr;
    std::vector<TTabSheet*> sheets;
    TPanel* filling = nullptr;
  };
  // With held set, the form holds its measuring until Show; fontHeight is applied after the pages
  // are built, so -20 leaves the font unchanged and any other value changes it while measuring is
  // held.
  static Built Build(bool held, int fontHeight) {
    Built b;
    b.form = new TForm(nullptr);
    if (held) b.form->HoldMeasuring();
    b.form->SetBounds(0, 0, 400, 300);
    b.form->Font()->SetHeight(-20);
    b.pc = new TPageControl(b.form);
    b.pc->SetBounds(8, 8, 300, 200);
    b.pc->SetParent(b.form);
    for (const char* name : {"ts1", "ts2"}) {
      auto* sheet = new TTabSheet(b.form);
      sheet->SetCaption(name);
      sheet->SetPageControl(b.pc);
      b.sheets.push_back(sheet);
    }
    b.filling = new TPanel(b.form);
    b.filling->SetAlign(alClient);
    b.filling->SetParent(b.sheets[1]);
    // The sheet holding the client-aligned panel is made active, so the panel's size is checked on
    // a page that is showing.
    b.pc->SetActivePage(b.sheets[1]);
    b.form->Font()->SetHeight(fontHeight);
    b.form->Show();
    return b;
  }
};

TEST_F(HeldPageControlTest, PagesArePlacedWhenTheFormShows) {
  // The reference form uses the same font but is measured at once, so equal rectangles mean that
  // holding changed nothing.
  Built held = Build(true, -20), reference = Build(false, -20);
  for (size_t i = 0; i < held.sheets.size(); ++i) {
    EXPECT_EQ(held.sheets[i]->BoundsRect(), held.pc->DisplayRect()) << i;
    EXPECT_EQ(held.sheets[i]->BoundsRect(), reference.sheets[i]->BoundsRect()) << i;
  }
  EXPECT_EQ(held.filling->BoundsRect(), reference.filling->BoundsRect());
  EXPECT_EQ(held.filling->Height(), held.sheets[1]->Height());
  // A larger font makes the tab strip taller, so the display rect must start lower down.
  Built changed = Build(true, -28);
  EXPECT_GT(changed.pc->DisplayRect().Top, held.pc->DisplayRect().Top);
  EXPECT_EQ(changed.sheets[0]->BoundsRect(), changed.pc->DisplayRect());
  EXPECT_EQ(changed.filling->Height(), changed.sheets[1]->Height());
  // These forms have no owner, so the test frees them itself.
  for (TForm* f : {held.form, reference.form, changed.form}) f->Free();
}

TEST(TabSet, ChangeEventMayRefuseTheNewTab) {
  TTabSet tabs(nullptr);
  tabs.Tabs()->SetCommaText("a,b,c");
  tabs.SetTabIndex(0);
  int wanted = -2;
  // The handler records the tab that was asked for and refuses only index 2.
  tabs.OnChange = TTabSetChangeEvent([&](TObject*, int newTab, bool& allow) {
    wanted = newTab;
    allow = newTab != 2;
  });
  // From tab 0, the next tab is 1, which the handler allows.
  tabs.SelectNext(true);
  EXPECT_EQ(tabs.TabIndex(), 1);
  // Setting the index by code also goes through the handler, so the refused 2 leaves the index at
  // 1.
  tabs.SetTabIndex(2);
  EXPECT_EQ(wanted, 2);
  EXPECT_EQ(tabs.TabIndex(), 1);
  tabs.Tabs()->Clear();
  // With no tabs left, the index reads -1.
  EXPECT_EQ(tabs.TabIndex(), -1);
}

}  // namespace
}  // namespace qz
