// Bitmaps: a pixel image over a Cairo image surface, 24-bit or monochrome,
// with a transparent colour, a canvas, copying and PNG/BMP files.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/graphics.h"
#include "platform/ui/identtables.h"
#include "platform/ui/persistent.h"

typedef struct _cairo_surface cairo_surface_t;

namespace qz {

class TCanvas;

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TTransparentMode { tmAuto, tmFixed };

class TBitmap : public TPersistent {
  QZ_CLASS(TBitmap)
 public:
  TBitmap();
  TBitmap(int width, int height);
  ~TBitmap() override;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Resizing keeps the old pixels at the top left; new pixels are white.
  void SetWidth(int width) { SetSize(width, height_); }
  void SetHeight(int height) { SetSize(width_, height); }
  void SetSize(int width, int height);
  bool Empty() const { return width_ <= 0 || height_ <= 0; }

  TPixelFormat PixelFormat() const { return monochrome_ ? pf1bit : format_; }
  // pf1bit makes the image monochrome; other formats keep the colours.
  void SetPixelFormat(TPixelFormat format);
  bool Monochrome() const { return monochrome_; }
  // Colour to monochrome: white stays white, every other colour turns black
  // (as the platform converts through a white background).
  void SetMonochrome(bool value);

  // Pixels as 0x00BBGGRR; reads outside the image give -1, writes are ignored.
  int32_t GetPixel(int x, int y) const;
  void SetPixel(int x, int y, int32_t color);
  // Every pixel, row by row, as GetPixel reads them; SetPixels writes them
  // as SetPixel does (width x height values; a shorter list leaves the
  // rest). One pass for the image instead of a surface round trip a pixel.
  std::vector<int32_t> Pixels() const;
  void SetPixels(const std::vector<int32_t>& pixels);
  // The size and pixels of another bitmap, as SetSize and SetPixels with its
  // pixels would give them (a monochrome bitmap keeps black and white); the
  // format and transparency settings stay this bitmap's own.
  void CopyPixels(const TBitmap& from);

  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value) { transparent_ = value; }
  TTransparentMode TransparentMode() const { return transparentMode_; }
  void SetTransparentMode(TTransparentMode mode) { transparentMode_ = mode; }
  // tmAuto: the bottom-left pixel (clDefault for an empty image); tmFixed:
  // the colour set. Setting a colour switches to tmFixed.
  int32_t TransparentColor() const;
  void SetTransparentColor(int32_t color);

  TCanvas& Canvas();

  void Assign(const TBitmap& other);
  void Assign(const TPersistent* source) override;
  void Clear() { SetSize(0, 0); }

  // PNG by extension or content; BMP (1, 4, 8, 24, 32 bits, uncompressed)
  // otherwise. Bad files give false and leave the bitmap unchanged.
  bool LoadFromFile(const std::string& path);
  bool SaveToFile(const std::string& path) const;  // ".png" -> PNG, else BMP 24-bit
  bool SaveToPng(const std::string& path) const;
  bool LoadFromBmpBytes(const std::string& bytes);
  std::string SaveToBmpBytes() const;

  // Change notification (glyph owners repaint or recount their images).
  void SetOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }
  void Changed() {
    if (onChange_) onChange_();
  }

  // Reading access for drawing the image elsewhere; never null. Drawing
  // into the bitmap goes through Canvas().
  cairo_surface_t* Surface() const { return surface_; }
  // The surface while this bitmap shares it with another one (no holder
  // then writes to it: a writer takes a copy first); null otherwise. A
  // copy of the bitmap kept alongside keeps the address from being reused.
  const void* SharedSurface() const { return shared_ ? surface_ : nullptr; }

 private:
  void Reset(int width, int height);
  void SetPixelsFrom(const TBitmap& other);
  // Before the pixels are written: a surface another bitmap also holds is
  // copied first (see SetPixelsFrom).
  void Unshare();

  int width_ = 0, height_ = 0;
  cairo_surface_t* surface_ = nullptr;
  // The surface may be held by another bitmap as well (copies share their
  // pixels until one of them writes). Set on both sides; a side that
  // writes takes a copy of its own, even when the other has gone by then.
  mutable std::atomic<bool> shared_{false};
  TPixelFormat format_ = pfDevice;
  bool monochrome_ = false;
  bool transparent_ = false;
  TTransparentMode transparentMode_ = tmAuto;
  int32_t transparentColor_ = kColorDefault;
  std::unique_ptr<TCanvas> canvas_;
  std::function<void()> onChange_;
};

}  // namespace qz
