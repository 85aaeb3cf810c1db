// The UI warm-up's fonts: the first thread that lays out text after the
// warm-up began takes them; what it measures and draws must be what a
// thread with fonts of its own measures and draws.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/ui/bitmap.h"
#include "platform/ui/canvas.h"
#include "platform/ui/font.h"
#include "platform/ui/uiwarmup.h"

namespace qz {
namespace {

struct TTextLook {
  bool warmUpFonts = false;
  std::vector<TSize> sizes;
  std::vector<int32_t> pixels;  // a drawn line of text
};

// Measures and draws on a thread of its own (each thread starts without
// fonts, so the first such thread is the one that takes the warm-up's).
TTextLook LookOnNewThread() {
  TTextLook look;
  std::thread([&] {
    look.warmUpFonts = TakeWarmUpFonts();
    const std::pair<const char*, int> fonts[] = {{kDefaultFontName, 134}, {kDefaultFontName, 136}, {"Tahoma", 1}};
    const char* texts[] = {"报表日期 2026/03/15", "&File", "Wg", "中"};
    TBitmap bmp;
    bmp.SetSize(160, 20);
    for (auto [name, charset] : fonts) {
      TCanvas& canvas = bmp.Canvas();
      canvas.Font().SetName(name);
      canvas.Font().SetHeight(kDefaultFontHeight);
      canvas.Font().SetCharset(charset);
      for (const char* text : texts) look.sizes.push_back(canvas.TextExtent(text));
      canvas.TextOut(0, 0, texts[0]);
      for (int x = 0; x < bmp.Width(); ++x) look.pixels.push_back(bmp.GetPixel(x, 10));
    }
  }).join();
  return look;
}

TEST(UiWarmUp, TakenFontsMeasureAndDrawAsAThreadsOwn) {
  StartUiWarmUp();
  const TTextLook taken = LookOnNewThread();
  const TTextLook own = LookOnNewThread();
  EXPECT_TRUE(taken.warmUpFonts);
  EXPECT_FALSE(own.warmUpFonts) << "one thread only";
  ASSERT_EQ(taken.sizes.size(), own.sizes.size());
  for (size_t i = 0; i < own.sizes.size(); ++i) {
    EXPECT_EQ(taken.sizes[i].cx, own.sizes[i].cx) << "text " << i;
    EXPECT_EQ(taken.sizes[i].cy, own.sizes[i].cy) << "text " << i;
  }
  EXPECT_EQ(taken.pixels, own.pixels);
  EXPECT_GT(own.sizes[0].cx, own.sizes[3].cx) << "the texts were laid out";
  WaitUiWarmUp();
}

}  // namespace
}  // namespace qz
