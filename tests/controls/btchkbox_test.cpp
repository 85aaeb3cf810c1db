/*
 * Tests for the bitmap check box: how Toggle steps through the states, how clicks, the Space key
 * and accelerators differ in raising OnClick and taking focus, where the default and assigned
 * pictures come from, and how the free function BitCheckBoxTextRect places the caption. The
 * fixture's fake glyph library answers the picture loads, so the sizes set on Fake() decide each
 * picture.
 */
#include "controls/btchkbox.h"

#include <gtest/gtest.h>

#include "controls_fixture.h"
#include "platform/ui/canvas.h"

namespace qz::test {
namespace {

using BitCheckBoxTest = ControlsTest;

// Creates a 97 x 17 box at (10, 10), parented to the form. The painting and text-rect cases below
// use this 17-pixel height.
TBitCheckBox* NewBox(TForm* form) {
  auto* box = new TBitCheckBox(form);
  box->SetParent(form);
  box->SetBounds(10, 10, 97, 17);
  return box;
}

// Each case sets AllowGrayed and a start state on the same box, so no case depends on the one
// before it. Grayed is only a stop when it is allowed, and a grayed box always moves on to
// checked.
TEST_F(BitCheckBoxTest, ToggleCycles) {
  struct Case {
    bool allowGrayed;
    TCheckBoxState from, to;
  };
  const Case cases[] = {
      {true, cbUnchecked, cbGrayed},   {true, cbGrayed, cbChecked},     {true, cbChecked, cbUnchecked},
      {false, cbUnchecked, cbChecked}, {false, cbChecked, cbUnchecked}, {false, cbGrayed, cbChecked},
  };
  auto* box = NewBox(form);
  for (const Case& c : cases) {
    box->SetAllowGrayed(c.allowGrayed);
    box->SetState(c.from);
    box->Toggle();
    EXPECT_EQ(box->State(), c.to) << "from " << c.from << " grayed allowed " << c.allowGrayed;
  }
}

// A user click changes the state before OnClick runs, so the handler sees cbChecked and not the
// old cbUnchecked. The box has focus afterwards.
TEST_F(BitCheckBoxTest, ClickTogglesThenRaisesOnClickThenFocuses) {
  auto* box = NewBox(form);
  form->Show();
  std::vector<TCheckBoxState> seen;
  box->OnClick = TNotifyEvent([&](TObject*) { seen.push_back(box->State()); });
  EXPECT_TRUE(box->UserClick());
  EXPECT_EQ(seen, std::vector<TCheckBoxState>{cbChecked});
  EXPECT_TRUE(box->Focused());
  // Code that sets the state raises nothing.
  box->SetChecked(false);
  box->SetState(cbGrayed);
  EXPECT_EQ(seen.size(), 1u);
  // Space clicks.
  box->DefaultKeyDown(VK_SPACE, 0);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(box->Checked());
}

// An accelerator toggles the box and gives it focus but raises no OnClick, unlike the Space key.
// With the caption "&View", Alt+V matches and Alt+X is refused with false.
TEST_F(BitCheckBoxTest, AcceleratorTogglesWithoutOnClick) {
  auto* box = NewBox(form);
  box->SetCaption("&View");
  form->Show();
  int clicks = 0;
  box->OnClick = TNotifyEvent([&](TObject*) { ++clicks; });
  EXPECT_TRUE(box->DialogChar('v', ssAlt));
  EXPECT_TRUE(box->Checked());
  EXPECT_TRUE(box->Focused());
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(box->DialogChar('x', ssAlt));
}

// A 19 x 14 fake picture is not square and is not a whole strip of 14-pixel images, so the count
// stays at 1. ImageWidth follows the picture width of 19.
TEST_F(BitCheckBoxTest, DefaultPicturesComeFromTheLibrary) {
  Fake().width = 19;
  Fake().height = 14;
  auto* box = NewBox(form);
  EXPECT_EQ(box->CheckedGlyph()->Width(), 19);
  EXPECT_EQ(box->CheckedNumGlyphs(), 1);  // 19 x 14 is no whole strip
  EXPECT_EQ(Fake().loadCalls, 3);         // one default picture per state
  EXPECT_EQ(box->ImageWidth(), 19);
}

// Each case starts again from a count of one. A width twice the height gives two images. Three
// times the height also gives two, and a width that is no multiple of the height gives one.
TEST_F(BitCheckBoxTest, AssignedPictureSetsItsImageCount) {
  struct Case {
    int width, height, images;
  };
  const Case cases[] = {{16, 16, 1}, {32, 16, 2}, {48, 16, 2}, {20, 16, 1}};
  auto* box = NewBox(form);
  for (const Case& c : cases) {
    box->SetCheckedNumGlyphs(1);
    TBitmap bmp(c.width, c.height);
    box->SetCheckedGlyph(&bmp);
    EXPECT_EQ(box->CheckedNumGlyphs(), c.images) << c.width << "x" << c.height;
  }
}

// A checked 32 x 16 strip shows image 0 while the box is enabled and image 1 once it is disabled.
TEST_F(BitCheckBoxTest, ADisabledBoxDrawsTheSecondImage) {
  // Left image red, right image blue; transparent white at the bottom row.
  TBitmap bmp(32, 16);
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 32; ++x) bmp.SetPixel(x, y, x < 16 ? 0x0000FF : 0xFF0000);
  auto* box = NewBox(form);
  box->SetCheckedGlyph(&bmp);
  box->SetChecked(true);
  auto pictureColour = [&] {
    TBitmap out(box->Width(), box->Height());
    box->Paint(out.Canvas());
    // The 16-pixel picture is centred in the 17-pixel box, (17 - 16) / 2 = 0, so the sample at (8,
    // 4) lies in the coloured rows of the left image.
    return out.GetPixel(8, (17 - 16) / 2 + 4);
  };
  EXPECT_EQ(box->ImageIndex(), 0);
  EXPECT_EQ(pictureColour(), 0x0000FF);
  box->SetEnabled(false);
  EXPECT_EQ(box->ImageIndex(), 1);
  EXPECT_EQ(pictureColour(), 0xFF0000);
  // A one-image strip has nothing else to show.
  box->SetCheckedNumGlyphs(1);
  bmp.SetSize(16, 16);
  box->SetCheckedGlyph(&bmp);
  EXPECT_EQ(box->ImageIndex(), 0);
}

// Traced from the cases: right-justified text starts 4 pixels past the image (19 gives 23, 16
// gives 20, 0 gives 4), and left-justified text starts at 1. The rect is 16 tall, centred
// vertically ((25 - 16) / 2 = 4), and clipped to the client size: a width of 50 caps Right at 50,
// and a height of 10 caps Bottom at 10.
TEST(BitCheckBoxTextRect, FollowsAlignmentAndStaysInside) {
  struct Case {
    int cw, ch, image;
    TAlignment align;
    int tw, th;
    TRect expected;
  };
  const Case cases[] = {
      {97, 17, 19, taRightJustify, 40, 13, Rect(23, 0, 63, 16)},
      {97, 17, 19, taLeftJustify, 40, 13, Rect(1, 0, 41, 16)},
      {97, 25, 16, taRightJustify, 40, 13, Rect(20, 4, 60, 20)},
      {50, 17, 19, taRightJustify, 40, 13, Rect(23, 0, 50, 16)},  // clipped at the right
      {97, 10, 0, taRightJustify, 10, 13, Rect(4, 0, 14, 10)},    // and at the bottom
  };
  for (const Case& c : cases)
    EXPECT_EQ(BitCheckBoxTextRect(c.cw, c.ch, c.image, c.align, c.tw, c.th), c.expected)
        << c.cw << "x" << c.ch << " image " << c.image;
}

}  // namespace
}  // namespace qz::test
