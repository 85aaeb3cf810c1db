// Drawing layer: bitmaps, pixel formats, transparency, canvas primitives,
// raster operations, text measurement and character-set decoding.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/sys/codepage.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/canvas.h"
#include "platform/ui/font.h"
#include "platform/ui/graphics.h"
#include "platform/ui/imagelist.h"
#include "platform/ui/textdecode.h"

namespace qz {
namespace {

// Gives each test run a scratch directory whose name includes the process id, so test processes
// running at once do not share files; everything in it is deleted when the object goes out of
// scope.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() / ("qz_gfx_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  // Only builds a path inside the directory; the file itself is created by whoever writes to it.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// System colour constants resolve to fixed greys and white, while a plain colour value passes
// through unchanged. Values keep red in the low byte, so clRed reads as 0x0000FF.
TEST(Colors, SystemColoursResolveToTheClassicPalette) {
  EXPECT_EQ(ColorToRGB(clBtnFace), 0xC0C0C0u);
  EXPECT_EQ(ColorToRGB(clBtnShadow), 0x808080u);
  EXPECT_EQ(ColorToRGB(clBtnHighlight), 0xFFFFFFu);
  EXPECT_EQ(ColorToRGB(clRed), 0x0000FFu);
  EXPECT_EQ(ColorToRGB(0x00AFFFFF), 0xAFFFFFu);
}

// Reads outside the bitmap return -1 rather than a colour, on either axis and for negative
// coordinates. Writes outside the bitmap are dropped without changing size.
TEST(Bitmap, PixelsRoundTripAndOutsideReadsFail) {
  TBitmap bmp(4, 3);
  EXPECT_EQ(bmp.GetPixel(0, 0), clWhite);  // new pixels are white
  bmp.SetPixel(1, 2, clRed);
  bmp.SetPixel(3, 0, 0x123456);
  EXPECT_EQ(bmp.GetPixel(1, 2), clRed);
  EXPECT_EQ(bmp.GetPixel(3, 0), 0x123456);
  EXPECT_EQ(bmp.GetPixel(4, 0), -1);
  EXPECT_EQ(bmp.GetPixel(0, -1), -1);
  bmp.SetPixel(9, 9, clRed);  // ignored
}

// Pixels() returns row-major order, index y * width + x, so (2,0) is element 2 and (0,1) is
// element 3.
TEST(Bitmap, PixelsInBulkReadAndWriteAsOneAtATime) {
  TBitmap bmp(3, 2);
  bmp.SetPixel(2, 0, 0x123456);
  bmp.SetPixel(0, 1, clBtnFace);  // a system colour is written as its RGB
  const std::vector<int32_t> read = bmp.Pixels();
  ASSERT_EQ(read.size(), 6u);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(read[size_t(y) * 3 + x], bmp.GetPixel(x, y)) << x << "," << y;

  // SetPixels writes from the first pixel on and stops when the list ends. Here four of six values
  // are written; elements 4 and 5 keep what they held, and clBtnShadow is stored as 0x808080.
  bmp.SetPixels({clRed, clBtnShadow, 0x654321, clBlue});  // short: the last two stay
  EXPECT_EQ(bmp.Pixels(), (std::vector<int32_t>{clRed, 0x808080, 0x654321, clBlue, read[4], read[5]}));

  // In monochrome only exact white survives; 0x00FEFEFE is one step off white in each channel and
  // still becomes black.
  TBitmap mono(2, 1);
  mono.SetMonochrome(true);
  mono.SetPixels({clWhite, 0x00FEFEFE});
  EXPECT_EQ(mono.Pixels(), (std::vector<int32_t>{clWhite, clBlack}));
  EXPECT_TRUE(TBitmap().Pixels().empty());
}

// Growing the width keeps existing pixels at their coordinates and fills the new columns with
// white. Shrinking to 1x1 makes (1,1) an outside read, which returns -1.
TEST(Bitmap, ResizeKeepsTopLeftPixels) {
  TBitmap bmp(2, 2);
  bmp.SetPixel(1, 1, clBlue);
  bmp.SetWidth(4);
  EXPECT_EQ(bmp.Width(), 4);
  EXPECT_EQ(bmp.GetPixel(1, 1), clBlue);
  EXPECT_EQ(bmp.GetPixel(3, 1), clWhite);
  bmp.SetSize(1, 1);
  EXPECT_EQ(bmp.GetPixel(1, 1), -1);
}

// Switching to pf1bit turns silver into black, and later writes are reduced too, so red becomes
// black. Going back to pf24bit clears the monochrome flag.
TEST(Bitmap, MonochromeKeepsWhiteAndBlackensTheRest) {
  TBitmap bmp(3, 1);
  bmp.SetPixel(0, 0, clWhite);
  bmp.SetPixel(1, 0, clSilver);
  bmp.SetPixel(2, 0, clBlack);
  bmp.SetPixelFormat(pf1bit);
  EXPECT_TRUE(bmp.Monochrome());
  EXPECT_EQ(bmp.GetPixel(0, 0), clWhite);
  EXPECT_EQ(bmp.GetPixel(1, 0), clBlack);
  EXPECT_EQ(bmp.GetPixel(2, 0), clBlack);
  bmp.SetPixel(0, 0, clRed);  // a mono image stores only black and white
  EXPECT_EQ(bmp.GetPixel(0, 0), clBlack);
  bmp.SetPixelFormat(pf24bit);
  EXPECT_FALSE(bmp.Monochrome());
}

// In automatic mode the transparent colour is the bottom-left pixel, (0, height - 1), which is
// (0,1) here. Setting a colour switches the mode to tmFixed. A bitmap with no pixels reports
// clDefault.
TEST(Bitmap, TransparentColourIsBottomLeftUntilFixed) {
  TBitmap bmp(2, 2);
  bmp.SetPixel(0, 1, clFuchsia);
  EXPECT_EQ(bmp.TransparentColor(), clFuchsia);
  bmp.SetTransparentColor(clLime);
  EXPECT_EQ(bmp.TransparentMode(), tmFixed);
  EXPECT_EQ(bmp.TransparentColor(), clLime);
  TBitmap empty;
  EXPECT_EQ(empty.TransparentColor(), clDefault);
}

// Assign copies the Transparent flag as well as size and pixels; a later write to the source does
// not show in the copy.
TEST(Bitmap, AssignCopiesPixelsAndIsIndependent) {
  TBitmap a(2, 1), b;
  a.SetPixel(0, 0, clRed);
  a.SetTransparent(true);
  b.Assign(a);
  EXPECT_EQ(b.Width(), 2);
  EXPECT_TRUE(b.Transparent());
  EXPECT_EQ(b.GetPixel(0, 0), clRed);
  a.SetPixel(0, 0, clBlue);
  EXPECT_EQ(b.GetPixel(0, 0), clRed);
}

// Size and pixels as SetSize and SetPixels would give them; the target's
// own settings stay, and a change notice comes only with a new size.
TEST(Bitmap, CopyPixelsTakesSizeAndPixelsButNotSettings) {
  // The source uses a fixed transparent colour so the check below shows the target stays in
  // tmAuto.
  TBitmap source(3, 2);
  source.SetPixels({clRed, clWhite, 0x123456, clBlue, clBlack, clLime});
  source.SetTransparentColor(clRed);
  int changes = 0;
  TBitmap target(1, 1);
  target.SetOnChange([&] { ++changes; });
  target.CopyPixels(source);
  EXPECT_EQ(target.Width(), 3);
  EXPECT_EQ(target.Height(), 2);
  EXPECT_EQ(target.Pixels(), source.Pixels());
  EXPECT_EQ(target.TransparentMode(), tmAuto);
  // Going from 1x1 to 3x2 is a size change, so exactly one notice fires.
  EXPECT_EQ(changes, 1);
  target.SetPixel(0, 0, clBlue);
  target.CopyPixels(source);  // same size: pixels only, no notice
  EXPECT_EQ(target.GetPixel(0, 0), clRed);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(source.GetPixel(0, 0), clRed) << "the source is not touched";

  // Copying into a monochrome target applies its own reduction: only the white pixel at index 1
  // survives, and red, 0x123456, blue, black and lime all become black.
  TBitmap mono(3, 2);
  mono.SetMonochrome(true);
  mono.CopyPixels(source);
  EXPECT_EQ(mono.Pixels(), (std::vector<int32_t>{clBlack, clWhite, clBlack, clBlack, clBlack, clBlack}));
  TBitmap emptied(2, 2);
  // Copying an empty bitmap empties the target rather than leaving its old 2x2 pixels.
  emptied.CopyPixels(TBitmap());
  EXPECT_TRUE(emptied.Empty());
}

// Copies share their pixels until one side writes: every way of writing
// leaves the other side as it was, whichever side writes, and a canvas
// already there keeps drawing into its own bitmap only.
TEST(Bitmap, CopiesStayIndependentWhicheverSideWrites) {
  // Each entry writes pixels by a different route; the loop below runs each on both sides of a
  // shared copy.
  const struct {
    const char* name;
    std::function<void(TBitmap&)> write;
  } writes[] = {
      {"SetPixel", [](TBitmap& b) { b.SetPixel(0, 0, clBlue); }},
      {"SetPixels",
       [](TBitmap& b) {
         b.SetPixels({clBlue, clBlue});
       }},
      {"SetMonochrome", [](TBitmap& b) { b.SetMonochrome(true); }},
      {"SetSize", [](TBitmap& b) { b.SetSize(1, 1); }},
      {"Canvas",
       [](TBitmap& b) {
         b.Canvas().Brush().SetColor(clBlue);
         b.Canvas().FillRect(TRect{0, 0, 2, 1});
       }},
      {"CopyPixels",
       [](TBitmap& b) {
         TBitmap blue(2, 1);
         blue.SetPixels({clBlue, clBlue});
         b.CopyPixels(blue);
       }},
  };
  for (const auto& w : writes) {
    for (bool writeTheCopy : {true, false}) {
      SCOPED_TRACE(std::string(w.name) + (writeTheCopy ? " on the copy" : " on the original"));
      // assigned is made by Assign rather than CopyPixels, and must also stay unchanged whichever
      // side is written.
      TBitmap original(2, 1), copy, assigned;
      original.SetPixels({clRed, clLime});
      copy.CopyPixels(original);
      assigned.Assign(original);
      w.write(writeTheCopy ? copy : original);
      const TBitmap& untouched = writeTheCopy ? original : copy;
      EXPECT_EQ(untouched.Pixels(), (std::vector<int32_t>{clRed, clLime}));
      EXPECT_EQ(assigned.Pixels(), (std::vector<int32_t>{clRed, clLime}));
    }
  }
  // A canvas made before the copy draws into its own bitmap alone.
  TBitmap drawn(2, 1), copy;
  drawn.SetPixels({clRed, clLime});
  // The canvas is taken before the copy exists, so its later FillRect must reach only drawn, not
  // the pixels copy now shares.
  TCanvas& canvas = drawn.Canvas();
  copy.CopyPixels(drawn);
  canvas.Brush().SetColor(clBlue);
  canvas.FillRect(TRect{0, 0, 2, 1});
  EXPECT_EQ(copy.Pixels(), (std::vector<int32_t>{clRed, clLime}));
  EXPECT_EQ(drawn.GetPixel(1, 0), clBlue);
}

// Both formats are chosen by the file extension, and each must return the exact size and pixel
// values, including the non-grey 0x102030.
TEST(Bitmap, BmpAndPngFilesRoundTrip) {
  TempDir dir;
  TBitmap a(5, 3);
  a.SetPixel(4, 2, 0x102030);
  a.SetPixel(0, 0, clRed);
  for (const char* name : {"a.bmp", "a.png"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(a.SaveToFile(dir.File(name)));
    TBitmap b;
    ASSERT_TRUE(b.LoadFromFile(dir.File(name)));
    EXPECT_EQ(b.Width(), 5);
    EXPECT_EQ(b.Height(), 3);
    EXPECT_EQ(b.GetPixel(4, 2), 0x102030);
    EXPECT_EQ(b.GetPixel(0, 0), clRed);
  }
}

TEST(Bitmap, BadFilesAreRefusedAndLeaveTheImage) {
  TBitmap a(2, 2);
  // A valid 2x2 file serves as the base, and each bad case changes a few header bytes of it.
  std::string good = a.SaveToBmpBytes();
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string truncated = good.substr(0, good.size() - 4);
  std::string hugeWidth = good;
  // Bytes 18 to 21 hold the little-endian width in the BMP header; this sets it to 0x7FFFFFFF.
  hugeWidth[18] = char(0xFF), hugeWidth[19] = char(0xFF), hugeWidth[20] = char(0xFF), hugeWidth[21] = 0x7F;
  std::string rle = good;
  // Byte 30 starts the compression field; any non-zero value marks the pixels as compressed.
  rle[30] = 1;
  std::string badOffset = good;
  // Bytes 10 and 11 begin the offset of the pixel data, which is set far beyond the end of the
  // buffer.
  badOffset[10] = char(0xF0), badOffset[11] = char(0xFF);
  const Case cases[] = {{"empty", ""},
                        {"not a bitmap", "hello world, this is not a bitmap file at all....."},
                        {"truncated pixels", truncated},
                        {"absurd width", hugeWidth},
                        {"compressed", rle},
                        {"pixel offset past the end", badOffset}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a 1x1 red image, so a refused load must leave both its size and its
    // pixel as they were.
    TBitmap b(1, 1);
    b.SetPixel(0, 0, clRed);
    EXPECT_FALSE(b.LoadFromBmpBytes(c.bytes));
    EXPECT_EQ(b.Width(), 1);
    EXPECT_EQ(b.GetPixel(0, 0), clRed);
  }
  TBitmap b;
  EXPECT_FALSE(b.LoadFromFile("/nonexistent/x.bmp"));
}

// A strip becomes one image a width; a picture smaller than the images
// lies at their top left on the mask colour (white without one).
TEST(ImageList, AddSplitsAStripAndFillsWhatThePictureLacks) {
  // A 32x16 strip with two distinct shapes and one odd corner pixel; comparing every pixel shows
  // the split neither shifts nor recolours anything.
  TImageList list(nullptr);
  TBitmap strip(32, 16);
  strip.Canvas().Brush().SetColor(clFuchsia);
  strip.Canvas().FillRect(Rect(0, 0, 32, 16));
  strip.Canvas().Brush().SetColor(clNavy);
  strip.Canvas().FillRect(Rect(3, 3, 13, 13));
  strip.Canvas().Brush().SetColor(clGreen);
  strip.Canvas().FillRect(Rect(18, 2, 30, 14));
  strip.SetPixel(31, 15, 0x123456);
  // Add returns the index of the first image it adds, here 0, and one strip yields Count() == 2.
  ASSERT_EQ(list.Add(strip, clFuchsia), 0);
  ASSERT_EQ(list.Count(), 2);
  for (int i = 0; i < 2; ++i) {
    TBitmap piece;
    ASSERT_TRUE(list.GetBitmap(i, piece));
    ASSERT_EQ(piece.Width(), 16);
    ASSERT_EQ(piece.Height(), 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(piece.GetPixel(x, y), strip.GetPixel(16 * i + x, y)) << x << "," << y;
  }

  struct Case {
    TColor mask;
    int32_t fill;
  };
  // Each case adds a red 10x12 picture to 16x16 images. The pixels outside 10x12 must be the mask
  // colour, fuchsia, or white when the mask is clNone.
  for (const Case c : {Case{clFuchsia, 0xFF00FF}, Case{clNone, 0xFFFFFF}}) {
    TBitmap small(10, 12);
    small.Canvas().Brush().SetColor(clRed);
    small.Canvas().FillRect(Rect(0, 0, 10, 12));
    const int at = list.Add(small, c.mask);
    TBitmap piece;
    ASSERT_TRUE(list.GetBitmap(at, piece));
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(piece.GetPixel(x, y), x < 10 && y < 12 ? int32_t(0x0000FF) : c.fill) << x << "," << y;
  }
  // Pixels given as a list: the same images; a list shorter than the picture adds none.
  const int count = list.Count();
  // The list form returns the index of its first image, which is count. Its second image, count +
  // 1, must match image 1 from the first Add.
  EXPECT_EQ(list.AddPixels(strip.Pixels(), 32, 16, clFuchsia), count);
  TBitmap again, first;
  ASSERT_TRUE(list.GetBitmap(count + 1, again));
  ASSERT_TRUE(list.GetBitmap(1, first));
  EXPECT_EQ(again.Pixels(), first.Pixels());
  // Ten values cannot fill a 4x4 picture of 16 pixels, so nothing is added and -1 is returned. The
  // count stays two above the earlier count.
  EXPECT_EQ(list.AddPixels(std::vector<int32_t>(10, 0), 4, 4), -1);
  EXPECT_EQ(list.Count(), count + 2);
}

// Rect(2,2,5,4) covers x 2..4 and y 2..3: the right and bottom edges are exclusive.
TEST(Canvas, RectanglesUseExclusiveRightAndBottomEdges) {
  TBitmap bmp(10, 10);
  TCanvas& c = bmp.Canvas();
  c.Brush().SetColor(clRed);
  c.FillRect(Rect(2, 2, 5, 4));
  EXPECT_EQ(bmp.GetPixel(2, 2), clRed);
  EXPECT_EQ(bmp.GetPixel(4, 3), clRed);
  EXPECT_EQ(bmp.GetPixel(5, 3), clWhite);
  EXPECT_EQ(bmp.GetPixel(4, 4), clWhite);

  c.Pen().SetColor(clBlue);
  c.Brush().SetColor(clLime);
  // The outline runs along x and y 0 and 3, the last inside pixels of a 4x4 box, and (1,1) is
  // interior.
  c.Rectangle(0, 0, 4, 4);  // outline in pen colour, inside in brush colour
  EXPECT_EQ(bmp.GetPixel(0, 0), clBlue);
  EXPECT_EQ(bmp.GetPixel(3, 3), clBlue);
  EXPECT_EQ(bmp.GetPixel(1, 1), clLime);
  EXPECT_EQ(bmp.GetPixel(4, 4), clWhite);

  c.Brush().SetStyle(bsClear);
  c.FillRect(Rect(6, 6, 9, 9));  // a clear brush fills nothing
  EXPECT_EQ(bmp.GetPixel(7, 7), clWhite);
}

// A line from (1,1) to (5,1) paints x 1..4 and leaves the pen at (5,1).
TEST(Canvas, LineToLeavesOutTheEndPoint) {
  TBitmap bmp(8, 8);
  TCanvas& c = bmp.Canvas();
  c.Pen().SetColor(clBlack);
  c.MoveTo(1, 1);
  c.LineTo(5, 1);
  EXPECT_EQ(bmp.GetPixel(1, 1), clBlack);
  EXPECT_EQ(bmp.GetPixel(4, 1), clBlack);
  EXPECT_EQ(bmp.GetPixel(5, 1), clWhite);
  EXPECT_EQ(c.PenPos(), (TPoint{5, 1}));
  c.LineTo(5, 5);  // diagonal-free vertical continues from the pen position
  // The second segment starts on the first one's left-out end point, so (5,1) is painted now,
  // while its own end (5,5) is again left out.
  EXPECT_EQ(bmp.GetPixel(5, 1), clBlack);
  EXPECT_EQ(bmp.GetPixel(5, 5), clWhite);
}

// After Translate(3,3), canvas (0,0) maps to bitmap (3,3). The clip Rect(0,0,2,2) is in translated
// coordinates, so only bitmap pixels 3..4 on each axis are filled. Restore undoes both, but the
// pixels stay drawn.
TEST(Canvas, OriginAndClipShiftAndLimitDrawing) {
  TBitmap bmp(10, 10);
  TCanvas& c = bmp.Canvas();
  c.Save();
  c.Translate(3, 3);
  c.IntersectClip(Rect(0, 0, 2, 2));
  c.Brush().SetColor(clRed);
  c.FillRect(Rect(0, 0, 5, 5));
  // The canvas reads through the current translation, so (0,0) here is bitmap (3,3).
  EXPECT_EQ(c.GetPixel(0, 0), clRed);
  c.Restore();
  EXPECT_EQ(bmp.GetPixel(3, 3), clRed);
  EXPECT_EQ(bmp.GetPixel(4, 4), clRed);
  EXPECT_EQ(bmp.GetPixel(5, 5), clWhite);  // clipped
  EXPECT_EQ(bmp.GetPixel(2, 2), clWhite);
}

TEST(Canvas, DrawLeavesOutTheTransparentColour) {
  TBitmap glyph(2, 1);
  glyph.SetPixel(0, 0, clFuchsia);
  glyph.SetPixel(1, 0, clNavy);
  glyph.SetTransparentColor(clFuchsia);
  glyph.SetTransparent(true);
  TBitmap dest(3, 1);
  dest.Canvas().Brush().SetColor(clYellow);
  dest.Canvas().FillRect(Rect(0, 0, 3, 1));
  // The glyph lands at x = 1 and 2. Its fuchsia pixel is skipped, so dest (1,0) keeps yellow,
  // while navy lands at (2,0).
  dest.Canvas().Draw(1, 0, glyph);
  EXPECT_EQ(dest.GetPixel(1, 0), clYellow);
  EXPECT_EQ(dest.GetPixel(2, 0), clNavy);
  glyph.SetTransparent(false);
  // With Transparent off, the transparent colour is copied like any other.
  dest.Canvas().Draw(1, 0, glyph);
  EXPECT_EQ(dest.GetPixel(1, 0), clFuchsia);
}

// With ROP_DSPDxax, the brush colour appears where the mask is black and the destination stays
// where the mask is white.
TEST(Canvas, MaskRasterOperationPaintsBrushWhereTheMaskIsBlack) {
  TBitmap mask(2, 1);
  mask.SetPixel(0, 0, clBlack);
  mask.SetPixel(1, 0, clWhite);
  mask.SetMonochrome(true);
  TBitmap dest(2, 1);
  dest.Canvas().Brush().SetColor(clBtnFace);
  dest.Canvas().FillRect(Rect(0, 0, 2, 1));
  dest.Canvas().Brush().SetColor(clBtnShadow);
  BitBlt(dest.Canvas(), 0, 0, 2, 1, mask.Canvas(), 0, 0, ROP_DSPDxax);
  EXPECT_EQ(dest.GetPixel(0, 0), 0x808080);
  EXPECT_EQ(dest.GetPixel(1, 0), 0xC0C0C0);
}

// The outline is dotted: alternate pixels are inverted, (0,0) goes white to black and (1,0) is
// skipped. A second identical call inverts the same pixels back.
TEST(Canvas, FocusRectInvertsEveryOtherPixelAndTwiceRestores) {
  TBitmap bmp(6, 6);
  TCanvas& c = bmp.Canvas();
  c.DrawFocusRect(Rect(0, 0, 6, 6));
  EXPECT_EQ(bmp.GetPixel(0, 0), clBlack);
  EXPECT_EQ(bmp.GetPixel(1, 0), clWhite);
  EXPECT_EQ(bmp.GetPixel(2, 2), clWhite);  // inside untouched
  c.DrawFocusRect(Rect(0, 0, 6, 6));
  EXPECT_EQ(bmp.GetPixel(0, 0), clWhite);
}

TEST(Canvas, TextIsMeasuredAndDrawnInTheFontColour) {
  // The process code page is set first, since text bytes are decoded by it.
  SetProcessCodePage(936);
  TBitmap bmp(80, 20);
  TCanvas& c = bmp.Canvas();
  c.Font().SetName("宋体");
  // A negative height asks for a 12-pixel character height; the measured line height may add
  // leading, hence the 12 to 16 range.
  c.Font().SetHeight(-12);
  c.Font().SetColor(clRed);
  TSize one = c.TextExtent("W");
  TSize two = c.TextExtent("WW");
  EXPECT_GT(one.cx, 0);
  EXPECT_GE(one.cy, 12);
  EXPECT_LE(one.cy, 16);
  EXPECT_EQ(two.cx, 2 * one.cx);
  EXPECT_EQ(c.TextWidth(""), 0);
  EXPECT_GT(c.TextWidth("制表"), c.TextWidth("W"));
  // A clear brush draws the glyphs without a background, so only red-ish pixels from the text
  // itself are counted below.
  c.Brush().SetStyle(bsClear);
  c.TextOut(2, 2, "WW");
  int red = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 80; ++x) {
      uint32_t p = uint32_t(bmp.GetPixel(x, y));
      if (GetRValue(p) > 150 && GetGValue(p) < 100) ++red;
    }
  EXPECT_GT(red, 5);
}

TEST(Canvas, DrawTextCalcRectAndAccelerators) {
  TCanvas c;
  TRect plain{0, 0, 0, 0}, prefixed{0, 0, 0, 0}, noPrefix{0, 0, 0, 0};
  // DT_CALCRECT only measures, writing the size into the rectangle.
  DrawText(c, "OK", plain, DT_SINGLELINE | DT_CALCRECT);
  DrawText(c, "&OK", prefixed, DT_SINGLELINE | DT_CALCRECT);
  DrawText(c, "&OK", noPrefix, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
  EXPECT_GT(plain.Width(), 0);
  EXPECT_EQ(prefixed.Width(), plain.Width());  // "&" is not shown
  EXPECT_GT(noPrefix.Width(), plain.Width());
  // Only a little wider than one "OK", so each word must go on its own line: three lines, at least
  // two line heights.
  TRect wrapped{0, 0, plain.Width() + 2, 0};
  DrawText(c, "OK OK OK", wrapped, DT_WORDBREAK | DT_CALCRECT);
  EXPECT_GE(wrapped.Height(), 2 * plain.Height());
}

// A one-line text is measured without a layout; every size must be the one
// the layout gives, in the design fonts and the dialogs' Latin face, GB and
// Big5 texts, Latin, mixed (runs in fallback fonts), spaces and a character
// no font has (drawn as a box).
TEST(Canvas, SingleLinesMeasureAsTheLayoutDoes) {
  struct FontCase {
    const char* name;
    int height, charset;
    TFontStyles style;
  };
  // Each entry gives a face, height, charset and style. One uses a positive height of 13, and 136
  // marks the Big5 entries.
  const FontCase fonts[] = {
      {"\xcb\xce\xcc\xe5", -13, 134, 0},  // the forms' font
      {"\xcb\xce\xcc\xe5", -13, 134, fsBold},
      {"\xcb\xce\xcc\xe5", -12, 134, fsUnderline},
      {"\xcb\xce\xcc\xe5", 13, 134, TFontStyles(fsItalic | fsStrikeOut)},
      {"\xcb\xce\xcc\xe5", -16, 134, 0},
      {"\xcb\xce\xcc\xe5", -13, 136, 0},  // the Big5 interface's
      {"\xcb\xce\xcc\xe5", -13, 136, fsBold},
      {"Tahoma", -11, 1, 0},
      {"MS Sans Serif", -11, 134, fsBold},
      {"Courier New", -12, 134, 0},
  };
  const char* gb[] = {
      "",
      " ",
      "OK",
      "Wg",
      "&",
      "\xb1\xa8\xb1\xed\xc8\xd5\xc6\xda",                                          // report date
      "\xd6\xd0\xce\xc4 ABC 123",                                                  // mixed
      "\xa3\xa8\xc8\xab\xbd\xc7\xa3\xa9\xb1\xea\xb5\xe3\xa3\xba\xa3\xac\xa1\xa3",  // full-width marks
      "  \xc7\xb0\xba\xf3\xbf\xd5\xb8\xf1  ",                                      // spaces around
      "\xb2\xd6\xbf\xe2:  Warehouse (A-01) / 100%",
      "Total \xba\xcf\xbc\xc6: 100",  // Latin first
      "\xaa\xa1\xaa\xa2",             // bytes the code page leaves undefined (replacement characters)
      "OK \x84\x5a\xd6\xd0"};         // a character no installed font has (drawn as a box)
  const char* big5[] = {"\xb3\xf8\xaa\xed\xa4\xe9\xb4\xc1", "\xa4\xa4\xa4\xe5 ABC 123",
                        "\xad\xdc\xaew\xa6W\xba\xd9", "\xa4\xa4\xa1\xc3"};
  // Every font and text is checked under both code pages 936 and 950.
  for (int codePage : {936, 950}) {
    SetProcessCodePage(codePage);
    for (const FontCase& f : fonts) {
      TFont font;
      font.SetName(f.name);
      font.SetHeight(f.height);
      font.SetCharset(f.charset);
      font.SetStyle(f.style);
      std::vector<const char*> texts(std::begin(gb), std::end(gb));
      // Big5 texts replace the GB list when either the font charset is 136 or the process code
      // page is 950.
      if (f.charset == 136 || codePage == 950) texts.assign(std::begin(big5), std::end(big5));
      for (const char* text : texts) {
        // A fresh canvas per text keeps one text's state from reaching the next measurement.
        TCanvas canvas;
        canvas.Font().Assign(&font);
        TSize laidOut = canvas.TextExtent(text);
        TSize measured;
        ASSERT_TRUE(MeasureSingleLine(font, text, measured)) << text;
        EXPECT_EQ(measured.cx, laidOut.cx) << codePage << " " << f.height << " '" << text << "'";
        EXPECT_EQ(measured.cy, laidOut.cy) << codePage << " " << f.height << " '" << text << "'";
      }
    }
  }
  // Restores the code page the later tests expect.
  SetProcessCodePage(936);
  // What the layout breaks or expands is laid out.
  TFont font;
  font.SetHeight(-13);
  // Newlines, CRLF and tabs are refused by the single-line path (false). MeasureText must still
  // agree with the full layout for them.
  for (const char* text : {"a\nb", "a\r\nb", "a\tb", "\xd6\xd0\n\xce\xc4"}) {
    TSize size;
    EXPECT_FALSE(MeasureSingleLine(font, text, size)) << text;
    TCanvas canvas;
    canvas.Font().Assign(&font);
    TSize laidOut = canvas.TextExtent(text);
    TSize measured = MeasureText(font, text);
    EXPECT_EQ(measured.cx, laidOut.cx) << text;
    EXPECT_EQ(measured.cy, laidOut.cy) << text;
  }
}

// Charset 134 decodes as GB and 136 as Big5. Charsets 1 and 0 fall back to the process code page,
// so the same GB bytes stop decoding to that character once the page is 950.
TEST(TextDecode, CharsetChoosesTheCodePage) {
  SetProcessCodePage(936);
  std::string gb = "中";                                   // GB bytes
  std::string big5 = Utf8ToCodePage("\xE4\xB8\xAD", 950);  // Big5 bytes of the same character
  EXPECT_EQ(DisplayTextUtf8(gb, 134), "\xE4\xB8\xAD");     // U+4E2D
  EXPECT_EQ(DisplayTextUtf8(big5, 136), "\xE4\xB8\xAD");
  EXPECT_EQ(DisplayTextUtf8(gb, 1), "\xE4\xB8\xAD");  // default charset: the process code page
  SetProcessCodePage(950);
  EXPECT_EQ(DisplayTextUtf8(big5, 0), "\xE4\xB8\xAD");
  EXPECT_NE(DisplayTextUtf8(gb, 0), "\xE4\xB8\xAD");
  // Restores the code page the later tests expect.
  SetProcessCodePage(936);
}

TEST(TextDecode, Accelerators) {
  struct Case {
    const char* caption;
    const char* shown;
    int index;
    char accel;
  } cases[] = {{"&File", "File", 0, 'F'},
               {"Save &as", "Save as", 5, 'A'},
               {"A&&B", "A&B", -1, 0},
               {"none", "none", -1, 0},
               {"end&", "end&", -1, 0}};
  // index starts at 99 so each case proves StripAccelerator always writes it. For "Save &as" it is
  // 5, the position of 'a' in the shown text, and the character is reported in upper case. A
  // doubled "&&" shows one "&", and a trailing "&" is kept; both give -1 and 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    int index = 99;
    EXPECT_EQ(StripAccelerator(c.caption, &index), c.shown);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(AcceleratorChar(c.caption), c.accel);
  }
}

// Charset picks the CN or TW variant for the same design face. Latin design faces map to one sans
// family whatever the charset.
TEST(Fonts, DesignFontsMapToInstalledFamilies) {
  EXPECT_EQ(MapFontFamily("宋体", 134), "AR PL UMing CN");
  EXPECT_EQ(MapFontFamily("SimSun", 136), "AR PL UMing TW");
  EXPECT_EQ(MapFontFamily("Tahoma", 134), "DejaVu Sans");
  EXPECT_EQ(MapFontFamily("MS Sans Serif", 0), "DejaVu Sans");
}

}  // namespace
}  // namespace qz
