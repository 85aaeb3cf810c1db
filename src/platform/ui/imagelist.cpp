/*
 * Stores images of one fixed size as separate bitmaps, each kept with the colour that is
 * transparent when it is drawn, and registers the list's properties with the class info. AddPixels
 * cuts a picture into pieces of the list's width, so a wide strip becomes several images; the
 * other methods work on those stored bitmaps by index. Changing the width or height clears the
 * list, because the stored bitmaps keep their old size. Each change fires OnChange once.
 */
#include "platform/ui/imagelist.h"

#include <algorithm>
#include <vector>

#include "platform/ui/buttons.h"
#include "platform/ui/canvas.h"

namespace qz {

namespace {
// BkColor is described as a TColor with ColorIdents as its name table.
void RegImageList(TClassInfo& ci) {
  TClassBuilder<TCustomImageList>(ci)
      .Int("Width", &TCustomImageList::Width, &TCustomImageList::SetWidth)
      .Int("Height", &TCustomImageList::Height, &TCustomImageList::SetHeight)
      .Bool("Masked", &TCustomImageList::Masked, &TCustomImageList::SetMasked)
      .Int("BkColor", &TCustomImageList::BkColor, &TCustomImageList::SetBkColor, "TColor", &ColorIdents())
      .Event("OnChange", &TCustomImageList::OnChange);
}
void RegImageListFinal(TClassInfo& ci) {
  // Only the concrete TImageList gets a factory; TCustomImageList registers its properties without
  // one.
  TClassBuilder<TImageList>(ci).Factory();
}
}  // namespace

QZ_IMPLEMENT_CLASS(TCustomImageList, TComponent, RegImageList)
QZ_IMPLEMENT_CLASS(TImageList, TCustomImageList, RegImageListFinal)

TCustomImageList::TCustomImageList(TComponent* owner) : TComponent(owner) {}
TCustomImageList::~TCustomImageList() = default;

void TCustomImageList::Changed() {
  OnChange(this);
}

// A zero, negative or unchanged size is ignored. A new size drops every image, and Clear fires
// OnChange.
void TCustomImageList::SetWidth(int w) {
  if (w <= 0 || w == width_) return;
  width_ = w;
  Clear();
}

void TCustomImageList::SetHeight(int h) {
  if (h <= 0 || h == height_) return;
  height_ = h;
  Clear();
}

int TCustomImageList::Add(TBitmap& image, TColor maskColor) {
  if (image.Empty()) return -1;
  return AddPixels(image.Pixels(), image.Width(), image.Height(), maskColor);
}

// Returns -1 for a non-positive size or for a buffer shorter than width*height. Otherwise it
// returns the index of the first image added.
int TCustomImageList::AddPixels(const std::vector<int32_t>& from, int width, int height, TColor maskColor) {
  if (width <= 0 || height <= 0 || from.size() < size_t(width) * size_t(height)) return -1;
  TColor transparent = clNone;
  if (maskColor == clDefault) {
    // With clDefault and Masked on, the bottom-left pixel (the first pixel of the last row) is the
    // transparent colour. With Masked off there is none.
    if (masked_) transparent = from[size_t(height - 1) * size_t(width)];
  } else if (maskColor != clNone) {
    // Other colours, including system colours, are turned into plain RGB once, here.
    transparent = TColor(ColorToRGB(maskColor));
  }
  int first = Count();
  // For example, with width_ 16 a 48-wide strip gives three images and a 40-wide one gives two,
  // dropping the last 8 columns. A 10-wide picture gives a single image padded with the fill
  // colour.
  int pieces = std::max(1, width / width_);
  // Each piece is the picture's part at its place, every pixel as it is,
  // on the fill colour where the picture is smaller than an image: written
  // in one pass a piece rather than drawn through a canvas.
  const int32_t fill = int32_t(ColorToRGB(transparent == clNone ? clWhite : transparent));
  const int rows = std::min(height_, height);
  for (int i = 0; i < pieces; ++i) {
    Image img;
    img.bmp = std::make_unique<TBitmap>(width_, height_);
    std::vector<int32_t> pixels(size_t(width_) * size_t(height_), fill);
    const int left = i * width_;
    // Only the single-piece case can have a picture narrower than an image, and then cols is the
    // picture's width.
    const int cols = std::clamp(width - left, 0, width_);
    for (int y = 0; y < rows; ++y) {
      const auto row = from.begin() + ptrdiff_t(y) * width + left;
      std::copy(row, row + cols, pixels.begin() + ptrdiff_t(y) * width_);
    }
    img.bmp->SetPixels(pixels);
    img.transparent = transparent;
    images_.push_back(std::move(img));
  }
  Changed();
  return first;
}

void TCustomImageList::Replace(int index, TBitmap& image) {
  if (index < 0 || index >= Count()) return;
  TBitmap& dest = *images_[size_t(index)].bmp;
  dest.Canvas().Brush().SetColor(
      images_[size_t(index)].transparent == clNone ? clWhite : images_[size_t(index)].transparent);
  dest.Canvas().FillRect(Rect(0, 0, width_, height_));
  // The slot keeps its own transparent colour. The new picture is drawn over the fill with clNone
  // as its colour key.
  dest.Canvas().DrawTransparent(0, 0, image, Rect(0, 0, width_, height_), clNone);
  Changed();
}

void TCustomImageList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  // Later images move down one index.
  images_.erase(images_.begin() + index);
  Changed();
}

// Fires OnChange even when the list was already empty.
void TCustomImageList::Clear() {
  images_.clear();
  Changed();
}

bool TCustomImageList::GetBitmap(int index, TBitmap& bmp) const {
  if (index < 0 || index >= Count()) return false;
  bmp.Assign(*images_[size_t(index)].bmp);
  return true;
}

void TCustomImageList::Draw(TCanvas& canvas, int x, int y, int index, bool enabled) const {
  if (index < 0 || index >= Count()) return;
  const Image& img = images_[size_t(index)];
  // A disabled image is drawn embossed with the same transparent colour.
  if (!enabled) {
    DrawEmbossed(canvas, x, y, *img.bmp, Rect(0, 0, width_, height_), img.transparent);
    return;
  }
  canvas.DrawTransparent(x, y, *img.bmp, Rect(0, 0, width_, height_), img.transparent);
}

}  // namespace qz
