// Image lists: equally sized images with a transparent colour, drawn by
// index (menus, tool bars, list views, page tabs).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/bitmap.h"
#include "platform/ui/component.h"
#include "platform/ui/identtables.h"

namespace qz {

class TCanvas;

class TCustomImageList : public TComponent {
  QZ_CLASS(TCustomImageList)
 public:
  explicit TCustomImageList(TComponent* owner);
  ~TCustomImageList() override;

  int Width() const { return width_; }
  void SetWidth(int w);  // clears the list, as the platform does
  int Height() const { return height_; }
  void SetHeight(int h);
  int Count() const { return int(images_.size()); }
  bool Masked() const { return masked_; }
  void SetMasked(bool v) { masked_ = v; }
  TColor BkColor() const { return bkColor_; }
  void SetBkColor(TColor c) { bkColor_ = c; }

  // Adds the picture cut into images of Width (a strip adds several); the
  // mask colour (clNone: the picture's bottom-left pixel when Masked) is
  // left out when drawing. Returns the index of the first image, or -1.
  int Add(TBitmap& image, TColor maskColor = clDefault);
  // As Add, for a picture given as its pixels (width x height plain colours,
  // row by row, as TBitmap::Pixels reads them); -1 for a list too short.
  int AddPixels(const std::vector<int32_t>& pixels, int width, int height, TColor maskColor = clDefault);
  int AddMasked(TBitmap& image, TColor maskColor) { return Add(image, maskColor); }
  void Replace(int index, TBitmap& image);
  void Delete(int index);
  void Clear();
  // Copies one image into bmp (sized to the list); false for a bad index.
  bool GetBitmap(int index, TBitmap& bmp) const;
  // Draws one image; a disabled image is drawn embossed.
  void Draw(TCanvas& canvas, int x, int y, int index, bool enabled = true) const;

  TNotifyEvent OnChange;

 private:
  struct Image {
    std::unique_ptr<TBitmap> bmp;
    TColor transparent = clNone;
  };
  void Changed();
  std::vector<Image> images_;
  int width_ = 16;
  int height_ = 16;
  bool masked_ = true;
  TColor bkColor_ = clNone;
};

class TImageList : public TCustomImageList {
  QZ_CLASS(TImageList)
 public:
  explicit TImageList(TComponent* owner) : TCustomImageList(owner) {}
};

}  // namespace qz
