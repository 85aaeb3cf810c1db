#include "controls/glyphlib.h"

namespace qz {

namespace {
TGlyphLibrary& Installed() {
  static TGlyphLibrary lib;
  return lib;
}
}  // namespace

TGlyphLibrary GlyphLibrary() {
  TGlyphLibrary lib = Installed();
  if (!lib.MaxBmpID) lib.MaxBmpID = &::GetMaxBmpID;
  if (!lib.LoadBmp) lib.LoadBmp = &::LoadBmp;
  return lib;
}

TGlyphLibrary SetGlyphLibrary(const TGlyphLibrary& lib) {
  TGlyphLibrary previous = Installed();
  Installed() = lib;
  return previous;
}

}  // namespace qz
