// The glyph library: pictures by number, drawn as pixel maps in the classic
// 16-colour look on a magenta background that the bottom-left pixel names
// as transparent. Each picture is a horizontal strip of square images.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/ui/bitmap.h"
#include "platform/ui/graphics.h"

namespace {

using qz::RGB;

constexpr uint32_t kBack = 0xFF00FF;  // magenta, the same in either byte order

uint32_t PaletteColour(char c) {
  switch (c) {
    case 'k':
      return RGB(0, 0, 0);
    case 'w':
      return RGB(255, 255, 255);
    case 'g':
      return RGB(192, 192, 192);
    case 'd':
      return RGB(128, 128, 128);
    case 'r':
      return RGB(255, 0, 0);
    case 'R':
      return RGB(128, 0, 0);
    case 'b':
      return RGB(0, 0, 255);
    case 'B':
      return RGB(0, 0, 128);
    case 'c':
      return RGB(192, 255, 255);
    case 'y':
      return RGB(255, 255, 0);
    case 's':
      return RGB(255, 204, 153);
    case 'p':
      return RGB(255, 160, 160);
    case 'P':
      return RGB(192, 64, 64);
    case 'G':
      return RGB(0, 128, 0);
    default:
      return kBack;
  }
}

using Map = std::vector<std::string_view>;

// 8: general lookup (a magnifying glass).
const Map kLookup = {
    "................", "....kkkk........", "..kkccwwkk......", ".kcccccwwck.....",
    ".kccccccwck.....", ".kcccccccck.....", ".kcccccccck.....", ".kcccccccck.....",
    ".kcccccccck.....", "..kkcccckkk.....", "....kkkk.kkk....", "..........kkk...",
    "...........kkk..", "............kkk.", ".............kk.", "................",
};
// 9: date picker (a calendar leaf with one day marked).
const Map kCalendar = {
    "................", ".kkkkkkkkkkkkkk.", ".kRRRRRRRRRRRRk.", ".kRRwwRRRRwwRRk.",
    ".kkkkkkkkkkkkkk.", ".kwwwwwwwwwwwwk.", ".kwdwdwdwdwdwwk.", ".kwwwwwwwwwwwwk.",
    ".kwdwdwdwrrdwwk.", ".kwwwwwwwrrwwwk.", ".kwdwdwdwdwdwwk.", ".kwwwwwwwwwwwwk.",
    ".kwdwdwdwdwdwwk.", ".kwwwwwwwwwwwwk.", ".kkkkkkkkkkkkkk.", "................",
};
// 39: users to notify (two people).
const Map kUsers = {
    "................", "..........kkk...", ".........kssskk.", "....kkk..ksssk..",
    "...kssskk.ksssk.", "...ksssk..kkk...", "...ksssk.kbbbk..", "....kkk.kbbbbbk.",
    "...kBBBkkbbbbbk.", "..kBBBBBkbbbbbk.", "..kBBBBBkbbbbbk.", "..kBBBBBkkkkkkk.",
    "..kBBBBBk.......", "..kkkkkkk.......", "................", "................",
};
// 47: delete the selected rows (a red cross).
const Map kDelete = {
    "................", "................", "..RR.......RR...", "..RrR.....RrR...",
    "...RrR...RrR....", "....RrR.RrR.....", ".....RrRrR......", "......RrR.......",
    ".....RrRrR......", "....RrR.RrR.....", "...RrR...RrR....", "..RrR.....RrR...",
    "..RR.......RR...", "................", "................", "................",
};
// 4: clear the list (an eraser over a ruled line).
const Map kClear = {
    "................", "................", "........kkkkkkk.", ".......kpppppPk.",
    "......kpppppPPk.", ".....kpppppPPk..", "....kwwwwwkPk...", "...kwwwwwkPk....",
    "..kwwwwwkPk.....", ".kwwwwwkPk......", ".kkkkkkkk.......", "................",
    ".dddddddddddddd.", "................", "................", "................",
};
// 68: item lookup (a capsule).
const Map kItem = {
    "................", "................", "................", "................",
    "...kkkkkkkkkk...", "..krrrrrkwwwwk..", ".krwwrrrkwwwwwk.", ".krwrrrrkwwwwwk.",
    ".krrrrrrkwwwgwk.", ".krrrrrrkwwwgwk.", "..kRRRRRkggggk..", "...kkkkkkkkkk...",
    "................", "................", "................", "................",
};
// 81: page-footer and sign-off lookups (a page with a footer band).
const Map kFooter = {
    "................", "..kkkkkkkkk.....", "..kwwwwwwwkk....", "..kwdddddwkwk...",
    "..kwwwwwwwkkkk..", "..kwdddddddwwk..", "..kwwwwwwwwwwk..", "..kwdddddddwwk..",
    "..kwwwwwwwwwwk..", "..kwdddddddwwk..", "..kwwwwwwwwwwk..", "..kwBBBBBBBBwk..",
    "..kwBBBBBBBBwk..", "..kwwwwwwwwwwk..", "..kkkkkkkkkkkk..", "................",
};

// 23: a condition scheme (a sheet with a tick).
const Map kScheme = {
    "................", "..kkkkkkkkk.....", "..kwwwwwwwkk....", "..kwwwwwwwkwk...",
    "..kwdddddwkkkk..", "..kwwwwwwwwwwk..", "..kwddddddddwk..", "..kwwwwwwwwwwk..",
    "..kwddddddwwGk..", "..kwwwwwwwwGGk..", "..kwGwwwwwGGwk..", "..kwGGwwwGGwwk..",
    "..kwwGGwGGwwwk..", "..kwwwGGGwwwwk..", "..kkkkkkkkkkkk..", "................",
};
// 20: save (a diskette).
const Map kSave = {
    "................", ".kkkkkkkkkkkkkk.", ".kBkwwwwwwwwkBk.", ".kBkwwwwwwwwkBk.",
    ".kBkwddddddwkBk.", ".kBkwwwwwwwwkBk.", ".kBkwddddddwkBk.", ".kBBkkkkkkkkBBk.",
    ".kBBBBBBBBBBBBk.", ".kBBkkkkkkkkBBk.", ".kBBkggkdddkBBk.", ".kBBkggkdddkBBk.",
    ".kBBkggkdddkBBk.", ".kkkkkkkkkkkkkk.", "................", "................",
};
// 21: open (a folder).
const Map kOpen = {
    "................", "................", "..kkkk..........", ".kyyyyk.........",
    ".kyyyyykkkkkkk..", ".kyyyyyyyyyyyk..", ".kyyykkkkkkkkkkk", ".kyykyyyyyyyyyk.",
    ".kyykyyyyyyyyyk.", ".kykyyyyyyyyyk..", ".kykyyyyyyyyyk..", ".kkyyyyyyyyyk...",
    ".kkkkkkkkkkkk...", "................", "................", "................",
};
// 22: the views of a list (four icons).
const Map kViews = {
    "................", "................", "..kkkk....kkkk..", "..kbbk....kbbk..",
    "..kbbk....kbbk..", "..kkkk....kkkk..", "..dddd....dddd..", "................",
    "..kkkk....kkkk..", "..kbbk....kbbk..", "..kbbk....kbbk..", "..kkkk....kkkk..",
    "..dddd....dddd..", "................", "................", "................",
};

// A picture's pixels, drawn here and handed to the bitmap in one piece.
struct TSheet {
  int width, height;
  std::vector<int32_t> pixels;
  // The bitmap's pixels; a bitmap just sized from empty is white, which
  // need not be read back.
  TSheet(const qz::TBitmap& bmp, bool wasEmpty)
      : width(bmp.Width()),
        height(bmp.Height()),
        pixels(wasEmpty ? std::vector<int32_t>(size_t(width) * size_t(height), 0xFFFFFF) : bmp.Pixels()) {}
  // As TBitmap::SetPixel: writes outside the picture are ignored.
  void SetPixel(int x, int y, int32_t c) {
    if (x >= 0 && y >= 0 && x < width && y < height) pixels[size_t(y) * width + x] = c;
  }
};

void PutMap(TSheet& bmp, int x0, const Map& map) {
  for (int y = 0; y < int(map.size()); ++y)
    for (int x = 0; x < int(map[y].size()); ++x) bmp.SetPixel(x0 + x, y, int32_t(PaletteColour(map[y][x])));
}

// The disabled image of a map: the dark pixels and the outline of the
// shape, white one pixel down and right with grey over it.
void PutDisabled(TSheet& bmp, int x0, const Map& map) {
  int h = int(map.size()), w = int(map[0].size());
  auto back = [&](int x, int y) {
    x = x < 0 ? 0 : x >= w ? w - 1 : x;
    y = y < 0 ? 0 : y >= h ? h - 1 : y;
    return PaletteColour(map[y][x]) == kBack;
  };
  std::vector<bool> shape(size_t(w * h), false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = PaletteColour(map[y][x]);
      if (c == kBack) continue;
      bool dark = qz::GetRValue(c) + qz::GetGValue(c) + qz::GetBValue(c) < 384;
      shape[size_t(y) * size_t(w) + size_t(x)] =
          dark || back(x, y - 1) || back(x, y + 1) || back(x - 1, y) || back(x + 1, y);
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp.SetPixel(x0 + x, y, int32_t(kBack));
  for (int pass = 0; pass < 2; ++pass)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (!shape[size_t(y) * size_t(w) + size_t(x)]) continue;
        int off = pass == 0 ? 1 : 0;
        if (x + off >= w || y + off >= h) continue;
        bmp.SetPixel(x0 + x + off, y + off, int32_t(pass == 0 ? RGB(255, 255, 255) : RGB(128, 128, 128)));
      }
}

// Check box pictures, 19 x 14: a sunken 13 x 13 box at the left.
void PutCheckBox(TSheet& bmp, int kind) {  // 0 unchecked, 1 checked, 2 grayed
  const int w = 19, h = 14;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp.SetPixel(x, y, int32_t(kBack));
  uint32_t inside = kind == 2 ? RGB(192, 192, 192) : RGB(255, 255, 255);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 13; ++x) {
      uint32_t c = inside;
      if (y == 0 || x == 0)
        c = RGB(128, 128, 128);
      else if (y == 12 || x == 12)
        c = RGB(255, 255, 255);
      else if (y == 1 || x == 1)
        c = RGB(0, 0, 0);
      else if (y == 11 || x == 11)
        c = RGB(192, 192, 192);
      bmp.SetPixel(x, y, int32_t(c));
    }
  if (kind == 0) return;
  uint32_t mark = kind == 2 ? RGB(128, 128, 128) : RGB(0, 0, 0);
  // The classic tick: down two, then up five, three pixels thick.
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i <= 2; ++i) bmp.SetPixel(3 + i, 5 + k + i, int32_t(mark));
    for (int i = 1; i <= 4; ++i) bmp.SetPixel(5 + i, 7 + k - i, int32_t(mark));
  }
}

struct Picture {
  int number;
  const Map* map;
  bool withDisabled;
};
const Picture kPictures[] = {
    {4, &kClear, true},    {8, &kLookup, false}, {9, &kCalendar, false}, {39, &kUsers, false},
    {47, &kDelete, false}, {68, &kItem, false},  {81, &kFooter, false},  {20, &kSave, false},
    {21, &kOpen, false},   {22, &kViews, false}, {23, &kScheme, false},
};

constexpr int kChecked = 120, kGrayed = 121, kUnchecked = 122;

}  // namespace

extern "C" int GetMaxBmpID() {
  return kUnchecked;
}

extern "C" bool LoadBmp(qz::TBitmap* bitmap, int number) {
  if (!bitmap) return false;
  if (number == kChecked || number == kGrayed || number == kUnchecked) {
    const bool wasEmpty = bitmap->Empty();
    bitmap->SetSize(19, 14);
    TSheet sheet(*bitmap, wasEmpty);
    PutCheckBox(sheet, number == kChecked ? 1 : number == kGrayed ? 2 : 0);
    bitmap->SetPixels(sheet.pixels);
    bitmap->SetTransparent(true);
    bitmap->Changed();
    return true;
  }
  for (const Picture& p : kPictures) {
    if (p.number != number) continue;
    int side = int(p.map->size());
    const bool wasEmpty = bitmap->Empty();
    bitmap->SetSize(p.withDisabled ? 2 * side : side, side);
    TSheet sheet(*bitmap, wasEmpty);
    PutMap(sheet, 0, *p.map);
    if (p.withDisabled) PutDisabled(sheet, side, *p.map);
    bitmap->SetPixels(sheet.pixels);
    bitmap->SetTransparent(true);
    bitmap->Changed();
    return true;
  }
  return false;
}
