/*
 * Tests for the owner-drawn page control. Without a handler, the active tab is painted in the
 * active caption colour and the others in the inactive one. An assigned OnDrawTab takes over the
 * painting.
 */
#include "controls/extpage.h"

#include <gtest/gtest.h>

#include "controls_fixture.h"
#include "platform/ui/canvas.h"

namespace qz::test {
namespace {

using ExtPageControlTest = ControlsTest;

TEST_F(ExtPageControlTest, DefaultTabsUseTheCaptionColours) {
  auto* pc = new TExtPageControl(form);
  pc->SetParent(form);
  pc->SetBounds(0, 0, 300, 200);
  EXPECT_TRUE(pc->OwnerDraw());
  TTabSheet* pages[3];
  for (int i = 0; i < 3; ++i) {
    pages[i] = new TTabSheet(form);
    pages[i]->SetCaption("Page");
    pages[i]->SetPageControl(pc);
  }
  // The hidden first page has no tab, so the active third page is tab 1 and tab 0 belongs to the
  // second page.
  pages[0]->SetTabVisible(false);  // hidden tabs are not counted
  pc->SetActivePage(pages[2]);
  TBitmap out(300, 200);
  pc->Paint(out.Canvas());
  // The sample is taken 3 pixels inside the tab's top-left corner, clear of any border.
  auto colourNear = [&](const TRect& r) { return out.GetPixel(r.Left + 3, r.Top + 3); };
  EXPECT_EQ(uint32_t(colourNear(pc->TabRect(0))), ColorToRGB(clInactiveCaption));
  EXPECT_EQ(uint32_t(colourNear(pc->TabRect(1))), ColorToRGB(clActiveCaption));
}

TEST_F(ExtPageControlTest, AnOnDrawTabHandlerDrawsInstead) {
  auto* pc = new TExtPageControl(form);
  pc->SetParent(form);
  pc->SetBounds(0, 0, 300, 200);
  auto* page = new TTabSheet(form);
  page->SetPageControl(pc);
  std::vector<std::pair<int, bool>> drawn;
  pc->OnDrawTab = TDrawTabEvent([&](TObject*, int tab, const TRect&, bool active) {
    drawn.push_back({tab, active});
  });
  TBitmap out(300, 200);
  pc->Paint(out.Canvas());
  // The handler gets visible tab index 0 and active true. The default fill is then skipped, so the
  // tab does not show the active caption colour.
  EXPECT_EQ(drawn, (std::vector<std::pair<int, bool>>{{0, true}}));
  EXPECT_NE(uint32_t(out.GetPixel(pc->TabRect(0).Left + 3, pc->TabRect(0).Top + 3)),
            ColorToRGB(clActiveCaption));
}

}  // namespace
}  // namespace qz::test
