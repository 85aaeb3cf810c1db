// The glyph library's two entry points, bound through the import table
// (the plug-in links DoZozE5.so), and a switch that tests use to stand a
// fake library in for it.
#pragma once

namespace qz {
class TBitmap;
}

extern "C" {
// The highest picture number the library holds.
int GetMaxBmpID();
// Draws picture `number` into `bitmap` in place: a strip of square images.
bool LoadBmp(qz::TBitmap* bitmap, int number);
}

namespace qz {

struct TGlyphLibrary {
  int (*MaxBmpID)() = nullptr;
  bool (*LoadBmp)(TBitmap* bitmap, int number) = nullptr;
};

// The library in use: the linked one unless another was installed.
TGlyphLibrary GlyphLibrary();
// Installs another library (empty members: the linked one's); returns the
// previous setting.
TGlyphLibrary SetGlyphLibrary(const TGlyphLibrary& lib);

// Picture `number` of the library in use drawn into `bitmap`, as its LoadBmp
// does (its size, pixels and transparency flag); false when it has none.
// The linked library's pictures are fixed for the life of the process, so
// each is drawn once and copied after; an installed library is asked every
// time.
bool LoadGlyph(TBitmap* bitmap, int number);

// Picture numbers of the glyph check box (19 x 14 images).
constexpr int kGlyphChecked = 120;
constexpr int kGlyphGrayed = 121;
constexpr int kGlyphUnchecked = 122;

}  // namespace qz
