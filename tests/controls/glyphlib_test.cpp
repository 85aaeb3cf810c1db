// The linked glyph library itself, and a form of every input component
// drawn with it.
#include "controls/glyphlib.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "controls/btchkbox.h"
#include "controls/dblabel.h"
#include "controls/extpage.h"
#include "controls/f2button.h"
#include "controls/qzedit.h"
#include "controls/qzradiogroup.h"
#include "controls/qzspin.h"
#include "controls_fixture.h"
#include "platform/ui/render.h"

namespace qz::test {
namespace {

// True when the red, green and blue parts add up to less than 384, an average below 128. Pure red
// (255 + 0 + 0 = 255) counts as dark; mid grey at 128 each (384) does not.
bool Dark(int32_t p) {
  uint32_t c = uint32_t(p);
  return GetRValue(c) + GetGValue(c) + GetBValue(c) < 384;
}

// Each case gives a picture number and the size its bitmap must load at. The loop then checks the
// transparent colour and that a visible, partly dark shape was drawn.
TEST(GlyphLibrary, DrawsEveryPictureTheFormsUse) {
  struct Case {
    int number, width, height;
  };
  const Case cases[] = {{4, 32, 16},
                        {8, 16, 16},
                        {9, 16, 16},
                        {39, 16, 16},
                        {47, 16, 16},
                        {68, 16, 16},
                        {81, 16, 16},
                        {kGlyphChecked, 19, 14},
                        {kGlyphGrayed, 19, 14},
                        {kGlyphUnchecked, 19, 14}};
  // The highest known number must reach the check box pictures, so every number in the table is in
  // range and GetMaxBmpID() + 1 has no picture.
  EXPECT_GE(GetMaxBmpID(), kGlyphUnchecked);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    TBitmap bmp;
    ASSERT_TRUE(LoadBmp(&bmp, c.number));
    EXPECT_EQ(bmp.Width(), c.width);
    EXPECT_EQ(bmp.Height(), c.height);
    // A clear shape on the transparent colour of the bottom-left pixel.
    int32_t back = bmp.GetPixel(0, bmp.Height() - 1);
    EXPECT_EQ(bmp.TransparentColor(), back);
    int shape = 0, dark = 0;
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Height(); ++x) {
        int32_t p = bmp.GetPixel(x, y);
        // Pixels not of the background colour count as the shape, and those Dark() accepts count
        // as dark, so a picture drawn only in light colours fails the second check.
        shape += p != back;
        dark += p != back && Dark(p);
      }
    EXPECT_GT(shape, 20);
    EXPECT_GT(dark, 10);
  }
}

// A failed load returns false and leaves the bitmap as it was. Its 5 pixel width survives the
// unknown numbers 5 and 0 and one past the highest number, and a null bitmap also gives false.
TEST(GlyphLibrary, UnknownNumbersAndNoBitmapLoadNothing) {
  TBitmap bmp(5, 5);
  EXPECT_FALSE(LoadBmp(&bmp, 5));
  EXPECT_FALSE(LoadBmp(&bmp, 0));
  EXPECT_FALSE(LoadBmp(&bmp, GetMaxBmpID() + 1));
  EXPECT_EQ(bmp.Width(), 5);
  EXPECT_FALSE(LoadBmp(nullptr, 8));
}

// The linked library's pictures are drawn once and copied after: every
// copy is what the library draws, into whatever bitmap it goes.
TEST(GlyphLibrary, LoadGlyphGivesWhatTheLibraryDrawsEveryTime) {
  // Number 9 appears twice so that its second load follows an earlier one. The target starts at 40
  // by 3 so the checks show its old size is replaced.
  for (int n : {9, 4, 9, kGlyphChecked}) {
    SCOPED_TRACE(n);
    TBitmap drawn, copied(40, 3);
    ASSERT_TRUE(LoadBmp(&drawn, n));
    ASSERT_TRUE(LoadGlyph(&copied, n));
    EXPECT_EQ(copied.Width(), drawn.Width());
    EXPECT_EQ(copied.Height(), drawn.Height());
    EXPECT_EQ(copied.Pixels(), drawn.Pixels());
    EXPECT_TRUE(copied.Transparent());
    TBitmap monoDrawn, monoCopied;
    // Both bitmaps are made monochrome before loading, so the two paths must also agree on the
    // monochrome form; only the pixels are compared.
    monoDrawn.SetMonochrome(true);
    monoCopied.SetMonochrome(true);
    LoadBmp(&monoDrawn, n);
    LoadGlyph(&monoCopied, n);
    EXPECT_EQ(monoCopied.Pixels(), monoDrawn.Pixels());
  }
  TBitmap untouched(5, 5);
  EXPECT_FALSE(LoadGlyph(&untouched, 5));
  EXPECT_EQ(untouched.Width(), 5);
}

// With the fixture's fake library installed, LoadGlyph asks it on every call rather than reusing
// the first result. Two loads make two calls, and the second load picks up the width changed in
// between.
TEST_F(ControlsTest, AnInstalledGlyphLibraryIsAskedEveryTime) {
  TBitmap bmp;
  ASSERT_TRUE(LoadGlyph(&bmp, 8));
  Fake().width = 8;
  ASSERT_TRUE(LoadGlyph(&bmp, 8));
  EXPECT_EQ(Fake().loadCalls, 2);
  EXPECT_EQ(bmp.Width(), 8);
}

// Puts a default-constructed library in place of the fixture's fake, so the controls below draw
// the real pictures.
class RenderTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    SetGlyphLibrary(TGlyphLibrary{});  // the real pictures
  }
};

TEST_F(RenderTest, AFormOfEveryComponent) {
  form->SetCaption("Input components");
  form->SetClientWidth(420);
  form->SetClientHeight(300);
  auto* edit = new TEdit(form);
  edit->SetParent(form);
  edit->SetBounds(80, 10, 120, 21);
  auto* f2 = new TF2Button(form);
  f2->SetParent(form);
  f2->SetF2Control(edit);
  auto* date = new TGSpeedButton(form);
  date->SetParent(form);
  date->SetBounds(240, 10, 23, 23);
  date->SetGlyphIndex(9);
  int x = 270;
  // Five more buttons in a row from x = 270, each 26 apart (23 wide plus a 3 pixel gap): 270, 296,
  // 322, 348, 374.
  for (int n : {4, 39, 47, 68, 81}) {
    auto* b = new TGSpeedButton(form);
    b->SetParent(form);
    b->SetBounds(x, 10, 23, 23);
    b->SetGlyphIndex(n);
    b->SetEnabled(n != 4 && n != 47);  // the disabled look of both kinds of strip
    x += 26;
  }
  auto* label = new TDBLabel(form);
  label->SetParent(form);
  label->SetFocusControl(edit);
  auto* box = new TBitCheckBox(form);
  box->SetParent(form);
  box->SetBounds(10, 45, 120, 17);
  box->SetCaption("Checked");
  box->SetChecked(true);
  auto* box2 = new TBitCheckBox(form);
  box2->SetParent(form);
  box2->SetBounds(140, 45, 120, 17);
  box2->SetCaption("Grayed");
  box2->SetState(cbGrayed);
  auto* qe = new TQzBtnDBEdit(form);
  qe->SetParent(form);
  qe->SetBounds(80, 75, 120, 21);
  qe->SetCaption("Lot");
  auto* spin = new TQzSpinEdit(form);
  spin->SetParent(form);
  spin->SetBounds(280, 75, 60, 21);
  auto* rb = new TQzRadioButton(form);
  rb->SetParent(form);
  rb->SetBounds(10, 105, 113, 17);
  rb->SetCaption("Radio");
  rb->SetChecked(true);
  auto* group = new TQzRadioGroup(form);
  group->SetParent(form);
  group->SetBounds(140, 100, 200, 70);
  group->SetCaption("Group");
  for (const char* s : {"one", "two", "three"}) group->Items()->Add(s);
  group->SetColumns(2);
  group->SetItemIndex(1);
  auto* pc = new TExtPageControl(form);
  pc->SetParent(form);
  pc->SetBounds(10, 180, 400, 110);
  for (const char* s : {"Conditions", "Options"}) {
    auto* page = new TTabSheet(form);
    page->SetCaption(s);
    page->SetPageControl(pc);
  }

  TBitmap out;
  ASSERT_TRUE(RenderToBitmap(*form, out));
  // A PNG is written only when QZ_RENDER_DIR is set, and its result is not checked.
  if (const char* dir = std::getenv("QZ_RENDER_DIR")) RenderToPng(*form, std::string(dir) + "/controls.png");
  // The lookup picture is on the lookup button: dark pixels inside it.
  TBitmap button(f2->Width(), f2->Height());
  // The lookup button is painted alone into a bitmap of its own size, so only its pixels are
  // counted.
  f2->Paint(button.Canvas());
  int dark = 0;
  for (int y = 0; y < button.Height(); ++y)
    for (int xx = 0; xx < button.Width(); ++xx) dark += Dark(button.GetPixel(xx, y));
  EXPECT_GT(dark, 20);
  EXPECT_EQ(f2->Caption(), "");
}

}  // namespace
}  // namespace qz::test
