/*
 * Implements TBitmap over a Cairo RGB24 image surface, converting between the class's 0x00BBGGRR
 * colours and Cairo's 0x00RRGGBB on every pixel read and write. Copies share one reference-counted
 * surface, flagged by shared_ on both sides, until one of them writes; the writing paths call
 * Unshare first, and no sharing is set up while a canvas is attached, since a canvas draws into
 * its surface directly. Reset makes every surface of a new size, the public setters and loaders
 * raise Changed, and the loaders decode into a temporary bitmap so that bad input leaves this one
 * untouched.
 */
#include "platform/ui/bitmap.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/ui/canvas.h"

namespace qz {

namespace {

// Cairo RGB24 stores 0x00RRGGBB per pixel; the class model uses 0x00BBGGRR.
// 0x??BBGGRR to 0x00RRGGBB: the three colour bytes reversed, the top one dropped.
inline uint32_t ToNative(uint32_t bgr) {
  // Example: 0x00332211 (R 0x11, G 0x22, B 0x33) is byte-swapped to 0x11223300, and the shift
  // gives 0x00112233.
  return __builtin_bswap32(bgr) >> 8;
}
inline uint32_t FromNative(uint32_t rgb) {
  // The top byte is masked first, so whatever Cairo leaves in the unused byte never reaches the
  // result.
  return ToNative(rgb & 0xFFFFFF);
}

uint32_t* Row(cairo_surface_t* s, int y) {
  // Rows are addressed through Cairo's stride, which may be larger than width * 4, so the pixels
  // of one row are never assumed to follow the previous row's.
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
}

// A new surface with the pixels of `from` (same size).
cairo_surface_t* CopyOfSurface(cairo_surface_t* from, int width, int height) {
  cairo_surface_t* fresh = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  // Both flushes come before the raw memcpy, so pending Cairo drawing is in memory and the direct
  // writes do not race with it.
  cairo_surface_flush(from);
  cairo_surface_flush(fresh);
  for (int y = 0; y < height; ++y) std::memcpy(Row(fresh, y), Row(from, y), size_t(width) * 4);
  cairo_surface_mark_dirty(fresh);
  return fresh;
}

// The surface of every empty bitmap without a canvas: nothing is ever
// written to it. Never freed (a bitmap may outlive any owner of it).
cairo_surface_t* EmptySurface() {
  // Each Reset that picks this surface takes a reference of its own, so the destructor's destroy
  // only balances that reference and never frees the static one.
  static cairo_surface_t* const empty = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 0, 0);
  return empty;
}

uint16_t Le16(const unsigned char* p) {
  return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Le32(const unsigned char* p) {
  return uint32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24));
}
void Put16(std::string& s, uint16_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

void RegBitmap(TClassInfo& ci) {
  TClassBuilder<TBitmap>(ci)
      .Int("Width", &TBitmap::Width, &TBitmap::SetWidth)
      .Int("Height", &TBitmap::Height, &TBitmap::SetHeight)
      .Bool("Transparent", &TBitmap::Transparent, &TBitmap::SetTransparent)
      .Bool("Monochrome", &TBitmap::Monochrome, &TBitmap::SetMonochrome);
}

}  // namespace

QZ_IMPLEMENT_CLASS(TBitmap, TPersistent, RegBitmap)

TBitmap::TBitmap() {
  Reset(0, 0);
}
TBitmap::TBitmap(int width, int height) {
  Reset(std::max(0, width), std::max(0, height));
}

TBitmap::~TBitmap() {
  canvas_.reset();
  if (surface_) cairo_surface_destroy(surface_);
}

void TBitmap::Reset(int width, int height) {
  // A bitmap with a canvas never gets the shared empty surface, even at size 0: the canvas is
  // attached to a surface that belongs to this bitmap alone.
  if ((width <= 0 || height <= 0) && !canvas_) {
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = cairo_surface_reference(EmptySurface());
    shared_ = true;
    width_ = height_ = 0;
    return;
  }
  cairo_surface_t* fresh = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(fresh) != CAIRO_STATUS_SUCCESS) {
    // Absurd sizes fail in Cairo; the bitmap stays empty instead.
    cairo_surface_destroy(fresh);
    width = height = 0;
    fresh = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 0, 0);
  }
  // New pixels start white (0xFFFFFF is the same in both byte orders); the overlap with the old
  // image is copied over them afterwards. Example: 10x10 resized to 20x5 keeps the old 10x5
  // top-left block.
  if (width > 0 && height > 0) {
    cairo_surface_flush(fresh);
    for (int y = 0; y < height; ++y) std::fill_n(Row(fresh, y), width, 0xFFFFFFu);
  }
  if (surface_ && width_ > 0 && height_ > 0 && width > 0 && height > 0) {
    cairo_surface_flush(surface_);
    int w = std::min(width, width_), h = std::min(height, height_);
    for (int y = 0; y < h; ++y) std::memcpy(Row(fresh, y), Row(surface_, y), size_t(w) * 4);
  }
  cairo_surface_mark_dirty(fresh);
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = fresh;
  shared_ = false;
  width_ = width;
  height_ = height;
  // The canvas is re-attached because the surface it drew into was just destroyed.
  if (canvas_) canvas_->Attach(surface_);
}

void TBitmap::Unshare() {
  if (!shared_) return;
  cairo_surface_t* own = CopyOfSurface(surface_, width_, height_);
  cairo_surface_destroy(surface_);
  surface_ = own;
  shared_ = false;
  if (canvas_) canvas_->Attach(surface_);
}

void TBitmap::SetSize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  // An unchanged size does nothing and raises no Changed.
  if (width == width_ && height == height_) return;
  Reset(width, height);
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  // pf1bit is stored only as the monochrome flag, never in format_; PixelFormat reports it from
  // that flag.
  if (format == pf1bit) {
    SetMonochrome(true);
    return;
  }
  format_ = format;
  // Leaving monochrome does not bring the colours back: the pixels stay black and white.
  if (monochrome_) {
    monochrome_ = false;
    Changed();
  }
}

void TBitmap::SetMonochrome(bool value) {
  if (value == monochrome_) return;
  monochrome_ = value;
  // An empty bitmap only records the flag; a non-empty one has each pixel turned to pure white or
  // black.
  if (value && !Empty()) {
    Unshare();
    cairo_surface_flush(surface_);
    for (int y = 0; y < height_; ++y) {
      uint32_t* row = Row(surface_, y);
      for (int x = 0; x < width_; ++x) row[x] = (row[x] & 0xFFFFFF) == 0xFFFFFF ? 0xFFFFFFu : 0u;
    }
    cairo_surface_mark_dirty(surface_);
  }
  Changed();
}

int32_t TBitmap::GetPixel(int x, int y) const {
  // The bounds check comes first, so an out-of-range read needs no flush.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
  cairo_surface_flush(surface_);
  return int32_t(FromNative(Row(surface_, y)[x]));
}

void TBitmap::SetPixel(int x, int y, int32_t color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint32_t rgb = ColorToRGB(color);
  // The colour is resolved through ColorToRGB before the bounds-checked write; a monochrome bitmap
  // stores only white or black.
  if (monochrome_) rgb = rgb == 0xFFFFFF ? 0xFFFFFF : 0;
  // Unshare comes after the bounds check, so an ignored write never copies a shared surface.
  Unshare();
  cairo_surface_flush(surface_);
  Row(surface_, y)[x] = ToNative(rgb);
  cairo_surface_mark_dirty_rectangle(surface_, x, y, 1, 1);
}

std::vector<int32_t> TBitmap::Pixels() const {
  std::vector<int32_t> pixels;
  if (Empty()) return pixels;
  pixels.resize(size_t(width_) * size_t(height_));
  cairo_surface_flush(surface_);
  int32_t* out = pixels.data();
  for (int y = 0; y < height_; ++y) {
    const uint32_t* row = Row(surface_, y);
    for (int x = 0; x < width_; ++x) *out++ = int32_t(FromNative(row[x]));
  }
  return pixels;
}

void TBitmap::SetPixels(const std::vector<int32_t>& pixels) {
  if (Empty()) return;
  Unshare();
  cairo_surface_flush(surface_);
  const bool mono = monochrome_;
  size_t i = 0;
  // Extra values beyond width * height are ignored. Example: width 4 with 6 values fills row 0 and
  // the first 2 pixels of row 1 and keeps the rest.
  for (int y = 0; y < height_ && i < pixels.size(); ++y) {
    uint32_t* row = Row(surface_, y);
    const int32_t* from = pixels.data() + i;
    const int n = int(std::min<size_t>(size_t(width_), pixels.size() - i));
    i += size_t(n);
    // Plain colours (the usual case) are written as they are; a row with a
    // system colour, or a monochrome picture, is written again through the
    // look-up.
    bool plain = true;
    for (int x = 0; x < n; ++x) {
      const uint32_t c = uint32_t(from[x]);
      // A negative int32 becomes a large value as uint32, so it also counts as not plain and is
      // looked up below.
      plain &= c <= 0xFFFFFFu;
      row[x] = ToNative(c);
    }
    if (plain && !mono) continue;
    for (int x = 0; x < n; ++x) {
      const int32_t c = from[x];
      uint32_t rgb = uint32_t(c) <= 0xFFFFFFu ? uint32_t(c) : ColorToRGB(c);
      if (mono) rgb = rgb == 0xFFFFFF ? 0xFFFFFF : 0;
      row[x] = ToNative(rgb);
    }
  }
  cairo_surface_mark_dirty(surface_);
}

void TBitmap::CopyPixels(const TBitmap& from) {
  if (&from == this) return;
  // Only a size change raises Changed; a copy of equal size changes pixels silently.
  const bool resized = from.width_ != width_ || from.height_ != height_;
  // Shared where nothing has to change in the copy and no canvas holds
  // either surface; a canvas keeps drawing into the one it has.
  if (resized || (!monochrome_ && !canvas_ && !from.canvas_)) {
    // A size change, or a plain bitmap with no canvas on either side, takes the other surface
    // (shared where SetPixelsFrom allows); otherwise the pixels are copied into this bitmap's own
    // surface so an attached canvas keeps its target.
    SetPixelsFrom(from);
  } else if (!Empty()) {
    Unshare();
    cairo_surface_flush(from.surface_);
    cairo_surface_flush(surface_);
    for (int y = 0; y < height_; ++y)
      std::memcpy(Row(surface_, y), Row(from.surface_, y), size_t(width_) * 4);
    cairo_surface_mark_dirty(surface_);
  }
  // After either path a monochrome bitmap forces its pixels to black and white again, unsharing
  // first if the surface was just taken shared.
  if (monochrome_ && !Empty()) {
    Unshare();
    for (int y = 0; y < height_; ++y) {
      uint32_t* row = Row(surface_, y);
      for (int x = 0; x < width_; ++x) row[x] = (row[x] & 0xFFFFFF) == 0xFFFFFF ? 0xFFFFFFu : 0u;
    }
    cairo_surface_mark_dirty(surface_);
  }
  if (resized) Changed();
}

int32_t TBitmap::TransparentColor() const {
  if (transparentMode_ == tmFixed) return transparentColor_;
  if (Empty()) return kColorDefault;
  // Under tmAuto the colour is read live from the bottom-left pixel, so it follows later drawing.
  return GetPixel(0, height_ - 1);
}

void TBitmap::SetTransparentColor(int32_t color) {
  transparentColor_ = color;
  transparentMode_ = tmFixed;
}

TCanvas& TBitmap::Canvas() {
  // The canvas is created on first use and kept for the bitmap's lifetime.
  if (!canvas_) {
    // The canvas draws straight into the surface: it must be this bitmap's
    // own, and stays so (nothing is shared while a canvas is there).
    Unshare();
    canvas_ = std::make_unique<TCanvas>();
    canvas_->Attach(surface_);
    canvas_->SetOwnerBitmap(this);
  }
  return *canvas_;
}

void TBitmap::SetPixelsFrom(const TBitmap& other) {
  // Only pixels and size are taken here; format, flags and Changed are left to the callers.
  if (!canvas_ && !other.canvas_) {
    // Both hold the one surface until either writes (Unshare). Not while a
    // canvas is there: it draws into its surface without asking.
    cairo_surface_t* same = cairo_surface_reference(other.surface_);
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = same;
    // shared_ is mutable and atomic, which lets the source be marked though it is const.
    other.shared_ = true;
    shared_ = true;
  } else {
    cairo_surface_t* fresh = CopyOfSurface(other.surface_, other.width_, other.height_);
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = fresh;
    shared_ = false;
  }
  width_ = other.width_;
  height_ = other.height_;
  if (canvas_) canvas_->Attach(surface_);
}

void TBitmap::Assign(const TBitmap& other) {
  if (&other == this) return;
  SetPixelsFrom(other);
  format_ = other.format_;
  monochrome_ = other.monochrome_;
  transparent_ = other.transparent_;
  transparentMode_ = other.transparentMode_;
  transparentColor_ = other.transparentColor_;
  Changed();
}

void TBitmap::Assign(const TPersistent* source) {
  // Null empties the bitmap and notifies even when it was empty already.
  if (!source) {
    Clear();
    Changed();
    return;
  }
  if (auto* bmp = dynamic_cast<const TBitmap*>(source)) {
    Assign(*bmp);
    return;
  }
  TPersistent::Assign(source);
}

bool TBitmap::LoadFromBmpBytes(const std::string& data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
  // At least the 14-byte file header and a 40-byte info header must be present, with the signature
  // bytes first.
  if (n < 14 + 40 || p[0] != 'B' || p[1] != 'M') return false;
  uint32_t pixelOffset = Le32(p + 10);
  uint32_t headerSize = Le32(p + 14);
  if (headerSize < 40 || 14 + size_t(headerSize) > n) return false;
  int32_t w = int32_t(Le32(p + 18));
  int32_t h = int32_t(Le32(p + 22));
  int bits = Le16(p + 28);
  uint32_t compression = Le32(p + 30);
  uint32_t colorsUsed = Le32(p + 46);
  // Only uncompressed data is read, or compression 3 with 32 bits, whose bytes are then read in
  // the same B, G, R order.
  if (compression != 0 && !(compression == 3 && bits == 32)) return false;
  bool topDown = h < 0;
  // INT32_MIN is rejected before the negation, which could not represent it.
  if (h == INT32_MIN) return false;
  h = topDown ? -h : h;
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  std::vector<uint32_t> palette;
  if (bits <= 8) {
    // A zero colour count means the full table for the depth, e.g. 16 entries at 4 bits.
    size_t count = colorsUsed ? colorsUsed : (1u << bits);
    if (count > 256) return false;
    size_t at = 14 + headerSize;
    if (at + count * 4 > n) return false;
    for (size_t i = 0; i < count; ++i)
      palette.push_back(RGB(p[at + i * 4 + 2], p[at + i * 4 + 1], p[at + i * 4]));
  }
  // Rows are padded to 4 bytes. Example: 3 pixels at 24 bits gives (72 + 31) / 32 = 3 words, 12
  // bytes; 10 pixels at 1 bit gives 4 bytes.
  size_t stride = ((size_t(w) * bits + 31) / 32) * 4;
  if (pixelOffset > n || stride * size_t(h) > n - pixelOffset) return false;

  TBitmap img(w, h);
  // A width that does not match means Cairo could not allocate the surface and Reset left the
  // image empty.
  if (img.Width() != w) return false;
  cairo_surface_flush(img.surface_);
  for (int y = 0; y < h; ++y) {
    // Rows are stored bottom-up unless the height was negative.
    const unsigned char* src = p + pixelOffset + stride * size_t(topDown ? y : h - 1 - y);
    uint32_t* dst = Row(img.surface_, y);
    for (int x = 0; x < w; ++x) {
      uint32_t bgr;
      if (bits == 24 || bits == 32) {
        const unsigned char* px = src + size_t(x) * (bits / 8);
        bgr = RGB(px[2], px[1], px[0]);
      } else {
        size_t index;
        if (bits == 8)
          index = src[x];
        else if (bits == 4)
          index = (src[x / 2] >> ((x % 2) ? 0 : 4)) & 0x0F;
        else
          index = (src[x / 8] >> (7 - x % 8)) & 1;
        // An index past the palette reads as black.
        bgr = index < palette.size() ? palette[index] : 0;
      }
      dst[x] = ToNative(bgr);
    }
  }
  cairo_surface_mark_dirty(img.surface_);
  SetPixelsFrom(img);
  format_ = bits == 1 ? pf1bit : bits == 4 ? pf4bit : bits == 8 ? pf8bit : bits == 24 ? pf24bit : pf32bit;
  // Monochrome is set only for a two-entry black-and-white palette; other 1-bit files keep their
  // two colours as pf1bit format.
  monochrome_ = bits == 1 && palette.size() == 2 &&
                ((palette[0] == 0 && palette[1] == 0xFFFFFF) || (palette[1] == 0 && palette[0] == 0xFFFFFF));
  if (monochrome_) format_ = pf1bit;
  Changed();
  return true;
}

std::string TBitmap::SaveToBmpBytes() const {
  // The output is always 24-bit, bottom-up, with each row padded to a multiple of 4 bytes; an
  // empty bitmap gives only the two headers.
  size_t stride = ((size_t(width_) * 24 + 31) / 32) * 4;
  uint32_t imageSize = uint32_t(stride * height_);
  std::string out;
  out += "BM";
  Put32(out, 14 + 40 + imageSize);
  Put32(out, 0);
  Put32(out, 14 + 40);
  Put32(out, 40);
  Put32(out, uint32_t(width_));
  Put32(out, uint32_t(height_));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, imageSize);
  Put32(out, 3780);
  Put32(out, 3780);
  Put32(out, 0);
  Put32(out, 0);
  cairo_surface_flush(surface_);
  for (int y = height_ - 1; y >= 0; --y) {
    const uint32_t* row = Row(surface_, y);
    size_t start = out.size();
    for (int x = 0; x < width_; ++x) {
      uint32_t bgr = FromNative(row[x]);
      out.push_back(char(GetBValue(bgr)));
      out.push_back(char(GetGValue(bgr)));
      out.push_back(char(GetRValue(bgr)));
    }
    out.append(stride - (out.size() - start), '\0');
  }
  return out;
}

bool TBitmap::LoadFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buf;
  buf << in.rdbuf();
  std::string data = buf.str();
  // The whole file is read to test for the PNG signature; Cairo then decodes the PNG from the path
  // itself.
  if (data.size() >= 8 && std::memcmp(data.data(), "\x89PNG", 4) == 0) {
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(png);
      return false;
    }
    int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
    TBitmap img(w, h);
    cairo_t* cr = cairo_create(img.surface_);
    cairo_set_source_surface(cr, png, 0, 0);
    // The PNG is painted over the white new image with Cairo's default operator, so translucent
    // pixels end up blended over white.
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(png);
    SetPixelsFrom(img);
    format_ = pf24bit;
    monochrome_ = false;
    Changed();
    return true;
  }
  return LoadFromBmpBytes(data);
}

bool TBitmap::SaveToPng(const std::string& path) const {
  if (Empty()) return false;
  cairo_surface_flush(surface_);
  return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

bool TBitmap::SaveToFile(const std::string& path) const {
  // Any path EndsWithNoCase matches with ".png" is written as PNG; every other path gets the
  // 24-bit BMP bytes.
  if (EndsWithNoCase(path, ".png")) return SaveToPng(path);
  std::ofstream out(path, std::ios::binary);
  if (!out) return false;
  std::string bytes = SaveToBmpBytes();
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace qz
