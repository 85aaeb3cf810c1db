// The UI warm-up's fonts: the first thread that lays out text after the
// warm-up began takes them; what it measures and draws must be what a
// thread with fonts of its own measures and draws.
#include "platform/ui/uiwarmup.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/ui/bitmap.h"
#include "platform/ui/canvas.h"
#include "platform/ui/font.h"

namespace qz {
namespace {

struct TTextLook {
  bool warmUpFonts = false;
  std::vector<TSize> sizes;
  std::vector<int32_t> pixels;  // a drawn line of text
};

// Measures and draws on the calling thread, which has no fonts yet (each
// thread starts without, so the first such thread is the one that takes the
// warm-up's).
void LookHere(TTextLook& look) {
  {
    look.warmUpFonts = TakeWarmUpFonts();
    const std::pair<const char*, int> fonts[] = {
        {kDefaultFontName, 134}, {kDefaultFontName, 136}, {"Tahoma", 1}};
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
  }
}

TEST(UiWarmUp, TakenFontsMeasureAndDrawAsAThreadsOwn) {
  TUiWarmUp warmUp;
  // Both at once, while the warm-up is still reading the configuration:
  // the one that does not take the fonts makes its own no earlier.
  TTextLook first, second;
  std::thread a([&] { LookHere(first); }), b([&] { LookHere(second); });
  a.join();
  b.join();
  EXPECT_NE(first.warmUpFonts, second.warmUpFonts) << "one thread, and only one, takes them";
  const TTextLook& taken = first.warmUpFonts ? first : second;
  const TTextLook& own = first.warmUpFonts ? second : first;
  ASSERT_EQ(taken.sizes.size(), own.sizes.size());
  for (size_t i = 0; i < own.sizes.size(); ++i) {
    EXPECT_EQ(taken.sizes[i].cx, own.sizes[i].cx) << "text " << i;
    EXPECT_EQ(taken.sizes[i].cy, own.sizes[i].cy) << "text " << i;
  }
  EXPECT_EQ(taken.pixels, own.pixels);
  EXPECT_GT(own.sizes[0].cx, own.sizes[3].cx) << "the texts were laid out";
}

// What a text is drawn with under a configuration: the fonts, in the order
// the text engine tries them for a character, each with what it is
// rendered with.
std::vector<std::string> Resolve(FcConfig* config, const char* name) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcFontSet* sorted = FcFontSort(config, pattern, FcTrue, nullptr, &result);
  FcObjectSet* look = FcObjectSetBuild(
      FC_FILE, FC_INDEX, FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_PIXEL_SIZE, FC_HINTING, FC_HINT_STYLE,
      FC_ANTIALIAS, FC_RGBA, FC_LCD_FILTER, FC_EMBEDDED_BITMAP, FC_AUTOHINT, FC_EMBOLDEN, FC_MATRIX, nullptr);
  std::vector<std::string> fonts;
  for (int i = 0; sorted && i < sorted->nfont && i < 8; ++i) {
    FcPattern* prepared = FcFontRenderPrepare(config, pattern, sorted->fonts[i]);
    FcPattern* kept = FcPatternFilter(prepared, look);
    FcChar8* text = FcNameUnparse(kept);
    fonts.emplace_back(reinterpret_cast<const char*>(text));
    FcStrFree(text);
    FcPatternDestroy(kept);
    FcPatternDestroy(prepared);
  }
  FcObjectSetDestroy(look);
  if (sorted) FcFontSetDestroy(sorted);
  FcPatternDestroy(pattern);
  return fonts;
}

TEST(UiWarmUp, ItsFontConfigurationResolvesAsTheLibrarysOwn) {
  FcConfig* ours = ReadFontConfiguration();
  ASSERT_NE(ours, nullptr);
  FcConfig* libraries = FcInitLoadConfigAndFonts();
  ASSERT_NE(libraries, nullptr);
  // The faces the forms map their fonts to, a name no font has, and a
  // generic one, in the languages of the forms.
  const char* names[] = {"AR PL UMing CN:pixelsize=12:lang=zh-cn",
                         "AR PL UMing TW:pixelsize=13:lang=zh-tw:weight=bold",
                         "DejaVu Sans:pixelsize=10.5:lang=en",
                         "DejaVu Sans Mono:pixelsize=12:slant=100",
                         "DejaVu Serif:pixelsize=16",
                         "No Such Face:pixelsize=12:lang=zh-cn",
                         "sans-serif:pixelsize=12:lang=zh-cn"};
  for (const char* name : names) {
    const std::vector<std::string> a = Resolve(ours, name), b = Resolve(libraries, name);
    EXPECT_FALSE(a.empty()) << name;
    EXPECT_EQ(a, b) << name;
  }
  FcConfigDestroy(libraries);
  FcConfigDestroy(ours);
}

}  // namespace
}  // namespace qz
