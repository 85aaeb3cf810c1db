#include "controls/glyphlib.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/ui/bitmap.h"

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

bool LoadGlyph(TBitmap* bitmap, int number) {
  if (Installed().LoadBmp) return Installed().LoadBmp(bitmap, number);
  if (!bitmap) return false;
  // The linked library's pictures, by number, as it drew them on a fresh
  // bitmap. They are constants of the module, so nothing here goes stale; a
  // number without a picture is asked again each time (the answer is cheap).
  // The lock covers the look-up only: a stored picture is never written
  // again, and the copy's change notices run without it.
  static std::mutex mutex;
  static std::map<int, std::shared_ptr<const TBitmap>> pictures;
  std::shared_ptr<const TBitmap> picture;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = pictures.find(number);
    if (it != pictures.end()) picture = it->second;
  }
  if (!picture) {
    auto fresh = std::make_shared<TBitmap>();
    if (!::LoadBmp(fresh.get(), number)) return false;
    std::lock_guard<std::mutex> lock(mutex);
    picture = pictures.emplace(number, std::move(fresh)).first->second;
  }
  bitmap->CopyPixels(*picture);
  bitmap->SetTransparent(picture->Transparent());
  bitmap->Changed();
  return true;
}

}  // namespace qz
