// The embossed disabled image of button glyphs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/qzform.h"
#include "forms_fixture.h"
#include "platform/ui/buttons.h"
#include "platform/ui/graphics.h"

namespace qz::test {
namespace {

constexpr int32_t kT = 0x00FF00FF;      // transparent colour of the fixtures
constexpr int32_t kLight = 0x00C0C0C0;  // channel sum 576: light
constexpr int32_t kDark = 0x00404040;   // channel sum 192: dark

// A picture from rows of characters: '.' transparent, 'L' light, 'D' dark.
std::unique_ptr<TBitmap> Picture(const std::vector<std::string>& rows) {
  auto bmp = std::make_unique<TBitmap>(int(rows[0].size()), int(rows.size()));
  bmp->SetTransparentColor(kT);
  for (int y = 0; y < bmp->Height(); ++y)
    for (int x = 0; x < bmp->Width(); ++x)
      bmp->SetPixel(x, y,
                    rows[size_t(y)][size_t(x)] == '.'   ? kT
                    : rows[size_t(y)][size_t(x)] == 'L' ? kLight
                                                        : kDark);
  return bmp;
}

// The image as rows of 'f' face, 'h' highlight, 's' shadow, '?' other.
std::vector<std::string> Classes(const TBitmap& bmp) {
  const int32_t face = int32_t(ColorToRGB(clBtnFace));
  const int32_t hi = int32_t(ColorToRGB(clBtnHighlight));
  const int32_t sh = int32_t(ColorToRGB(clBtnShadow));
  std::vector<std::string> rows;
  for (int y = 0; y < bmp.Height(); ++y) {
    std::string row;
    for (int x = 0; x < bmp.Width(); ++x) {
      const int32_t p = bmp.GetPixel(x, y);
      row += p == sh ? 's' : p == hi ? 'h' : p == face ? 'f' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

using Rows = std::vector<std::string>;

TEST(DisabledGlyph, SystemColoursAreDistinct) {
  // The pixel rules below can only be told apart when these differ.
  EXPECT_NE(ColorToRGB(clBtnFace), ColorToRGB(clBtnHighlight));
  EXPECT_NE(ColorToRGB(clBtnFace), ColorToRGB(clBtnShadow));
  EXPECT_NE(ColorToRGB(clBtnHighlight), ColorToRGB(clBtnShadow));
}

TEST(DisabledGlyph, PixelRules) {
  struct Case {
    const char* what;
    Rows picture;
    Rows expected;
  };
  const Case cases[] = {
      {"all transparent: plain button face", {"...", "...", "..."}, {"fff", "fff", "fff"}},
      // The light centre has no transparent neighbour: it stays background
      // (and gets the highlight of its upper-left neighbour); the light ring
      // touches the background, so it is shape.
      {"light inside stays background, light edge is shape",
       {".....", ".LLL.", ".LLL.", ".LLL.", "....."},
       {"fffff", "fsssf", "fshsh", "fsssh", "ffhhh"}},
      {"dark inside is shape",
       {".....", ".LLL.", ".LDL.", ".LLL.", "....."},
       {"fffff", "fsssf", "fsssh", "fsssh", "ffhhh"}},
      // Border pixels count themselves as their missing neighbours, so a
      // light picture without transparent pixels has no shape at all.
      {"no transparent pixel: the border is no edge", {"LL", "LL"}, {"ff", "ff"}},
      {"dark pixel on the border", {"D.", ".."}, {"sf", "fh"}},
  };
  for (const Case& c : cases) {
    auto source = Picture(c.picture);
    std::unique_ptr<TBitmap> disabled = TQZForm::MakeDisabledGlyph(*source);
    EXPECT_EQ(disabled->Width(), source->Width()) << c.what;
    EXPECT_EQ(Classes(*disabled), c.expected) << c.what;
  }
}

// Widened images are kept by picture: the same pixels on another
// background make another grey image, each time; also for glyphs that
// share their pixels with one master copy (as the glyph library's do).
TEST(DisabledGlyph, WideningFollowsThePicturesBackground) {
  const Rows rows = {"....", ".DL.", ".LD.", "...."};
  const auto master = Picture(rows);
  for (bool sharing : {false, true}) {
    for (int32_t background : {kT, kDark, kT, kLight}) {
      SCOPED_TRACE(std::to_string(background) + (sharing ? " sharing the master's pixels" : ""));
      auto source = Picture(rows), widened = Picture(rows);
      if (sharing) widened->CopyPixels(*master);
      source->SetTransparentColor(background);
      widened->SetTransparentColor(background);
      const std::unique_ptr<TBitmap> grey = TQZForm::MakeDisabledGlyph(*source);
      TQZForm::AddDisabledGlyph(*widened);
      ASSERT_EQ(widened->Width(), 8);
      ASSERT_EQ(widened->Height(), 4);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          EXPECT_EQ(widened->GetPixel(x, y), source->GetPixel(x, y)) << x << "," << y;
          EXPECT_EQ(widened->GetPixel(4 + x, y), grey->GetPixel(x, y)) << x << "," << y;
        }
    }
  }
}

class GlyphButtonsTest : public FormsTest {};

TEST_F(GlyphButtonsTest, OneImageGlyphsAreDoubledAndOthersLeftAlone) {
  auto* form = new TQZForm(nullptr);
  auto picture = Picture({"....", ".DD.", ".DD.", "...."});

  auto* single = new TBitBtn(form);
  single->SetGlyph(picture.get());
  single->SetNumGlyphs(1);
  auto* speed = new TSpeedButton(form);
  speed->SetGlyph(picture.get());
  speed->SetNumGlyphs(1);
  auto* twoImages = new TBitBtn(form);
  auto strip = Picture({"........", ".DD..LL.", ".DD..LL.", "........"});
  twoImages->SetGlyph(strip.get());
  twoImages->SetNumGlyphs(2);
  auto* empty = new TBitBtn(form);

  form->FormCreate(form);

  auto expectedDisabled = TQZForm::MakeDisabledGlyph(*Picture({"....", ".DD.", ".DD.", "...."}));
  for (auto [g, numGlyphs] :
       {std::pair{single->Glyph(), single->NumGlyphs()}, std::pair{speed->Glyph(), speed->NumGlyphs()}}) {
    EXPECT_EQ(g->Width(), 8);
    EXPECT_EQ(g->Height(), 4);
    EXPECT_EQ(numGlyphs, 2);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(g->GetPixel(x, y), picture->GetPixel(x, y)) << x << "," << y;
        EXPECT_EQ(g->GetPixel(4 + x, y), expectedDisabled->GetPixel(x, y)) << x << "," << y;
      }
  }
  EXPECT_EQ(twoImages->Glyph()->Width(), 8);
  EXPECT_EQ(twoImages->NumGlyphs(), 2);
  EXPECT_EQ(twoImages->Glyph()->GetPixel(5, 1), kLight) << "a two-image strip is untouched";
  EXPECT_TRUE(empty->Glyph()->Empty());
  form->Free();
}

}  // namespace
}  // namespace qz::test
