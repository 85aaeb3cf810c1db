// TCanvas: drawing on a Cairo image surface with brush, pen and font; text
// through Pango, decoded by the font's character set.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/events.h"
#include "platform/ui/graphics.h"
#include "platform/ui/identtables.h"
#include "platform/ui/persistent.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace qz {

class TBitmap;
class TFont;

enum TBrushStyle {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross
};
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };

class TBrush : public TPersistent {
  QZ_CLASS(TBrush)
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor c) { color_ = c; }
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle s) { style_ = s; }
  void Assign(const TPersistent* source) override;

 private:
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
};

class TPen : public TPersistent {
  QZ_CLASS(TPen)
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor c) { color_ = c; }
  int Width() const { return width_; }
  void SetWidth(int w) { width_ = w < 1 ? 1 : w; }
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle s) { style_ = s; }
  void Assign(const TPersistent* source) override;

 private:
  TColor color_ = clBlack;
  int width_ = 1;
  TPenStyle style_ = psSolid;
};

struct TSize {
  int cx = 0;
  int cy = 0;
};

// DrawText flags, numbered as the platform's.
enum : uint32_t {
  DT_LEFT = 0x0,
  DT_CENTER = 0x1,
  DT_RIGHT = 0x2,
  DT_VCENTER = 0x4,
  DT_BOTTOM = 0x8,
  DT_WORDBREAK = 0x10,
  DT_SINGLELINE = 0x20,
  DT_EXPANDTABS = 0x40,
  DT_NOCLIP = 0x100,
  DT_CALCRECT = 0x400,
  DT_NOPREFIX = 0x800,
  DT_END_ELLIPSIS = 0x8000,
};

// Raster operations understood by BitBlt.
enum : uint32_t {
  SRCCOPY = 0x00CC0020,
  SRCPAINT = 0x00EE0086,
  SRCAND = 0x008800C6,
  SRCINVERT = 0x00660046,
  DSTINVERT = 0x00550009,
  // Brush colour where the source is black, destination where it is white
  // (the embossing operation of disabled glyphs).
  ROP_DSPDxax = 0x00E20746,
};

class TCanvas : public TPersistent {
  QZ_CLASS(TCanvas)
 public:
  TCanvas();
  // Draws on the surface (a reference is kept); nullptr makes a canvas that
  // only measures text.
  explicit TCanvas(cairo_surface_t* surface);
  ~TCanvas() override;

  void Attach(cairo_surface_t* surface);
  cairo_surface_t* Surface() const { return surface_; }
  cairo_t* Context() const { return cr_; }
  void SetOwnerBitmap(TBitmap* bmp) { ownerBitmap_ = bmp; }

  TBrush& Brush() { return *brush_; }
  TPen& Pen() { return *pen_; }
  TFont& Font() { return *font_; }
  const TFont& Font() const { return *font_; }

  // Origin and clip for painting a control in its own client coordinates;
  // pairs of Save/Restore nest.
  void Save();
  void Restore();
  void Translate(int dx, int dy);
  void IntersectClip(const TRect& r);

  TColor GetPixel(int x, int y) const;  // -1 outside the surface
  void SetPixel(int x, int y, TColor color);

  TPoint PenPos() const { return penPos_; }
  void MoveTo(int x, int y) { penPos_ = TPoint{x, y}; }
  // A line to (x, y), the end point itself not drawn.
  void LineTo(int x, int y);
  void Polyline(const std::vector<TPoint>& points);
  void Polygon(const std::vector<TPoint>& points);

  // Right and bottom edges are exclusive, as on the platform.
  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);              // one pixel, brush colour
  void Rectangle(int l, int t, int r, int b);  // pen outline, brush inside
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void Ellipse(int l, int t, int r, int b);
  void DrawFocusRect(const TRect& r);  // dotted, inverting

  // Text in the canvas font; the brush fills the text cell unless it is bsClear.
  void TextOut(int x, int y, const std::string& text);
  void TextRect(const TRect& r, int x, int y, const std::string& text);
  int TextWidth(const std::string& text);
  int TextHeight(const std::string& text);
  TSize TextExtent(const std::string& text);

  // A bitmap at (x, y); a bitmap marked transparent leaves out its
  // transparent colour.
  void Draw(int x, int y, TBitmap& bmp);
  // Part of a bitmap with one colour left out (clNone: nothing left out).
  void DrawTransparent(int x, int y, TBitmap& bmp, const TRect& src, TColor transparent);
  void StretchDraw(const TRect& dest, TBitmap& bmp);
  void CopyRect(const TRect& dest, TCanvas& src, const TRect& source);

 private:
  friend int DrawText(TCanvas& canvas, const std::string& text, TRect& r, uint32_t flags);
  // DrawText's DT_CALCRECT measure where it needs no canvas (no word breaks
  // within a width, no ellipsis): sets r's right and bottom as DrawText would
  // and returns true; false for a measure that DrawText must lay out.
  bool MeasureTextRect(const TFont& font, const std::string& text, TRect& r, uint32_t flags);
  void FillPixels(const TRect& r, TColor color);  // integer rectangle, no antialias
  void PlotLine(int x0, int y0, int x1, int y1, bool includeLast);
  void Flush() const;

  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  TBitmap* ownerBitmap_ = nullptr;
  std::unique_ptr<TBrush> brush_;
  std::unique_ptr<TPen> pen_;
  std::unique_ptr<TFont> font_;
  TPoint penPos_;
  int saveDepth_ = 0;
};

// Draws text in a rectangle with the DT_ flags (single line, centring,
// accelerators, word breaks, ellipsis). With DT_CALCRECT only measures and
// sets r's right and bottom. Returns the text height.
int DrawText(TCanvas& canvas, const std::string& text, TRect& r, uint32_t flags);
// DrawText's DT_CALCRECT measure where it needs no canvas (no word breaks
// within a width, no ellipsis): sets r's right and bottom as DrawText would
// and returns true; false for a measure that DrawText must lay out.
bool MeasureTextRect(const TFont& font, const std::string& text, TRect& r, uint32_t flags);

// Copies a block between canvases with a raster operation; the destination
// canvas's brush takes part in ROP_DSPDxax.
void BitBlt(TCanvas& dest, int x, int y, int w, int h, TCanvas& src, int sx, int sy, uint32_t rop);

// Text measurement without a surface (layout of labels and panels).
TSize MeasureText(const TFont& font, const std::string& text);
// The size of a text that is one plain line, as a layout measures it
// (TCanvas::TextExtent), without laying it out; false for a text that needs
// the layout (line breaks, tabs, control characters).
bool MeasureSingleLine(const TFont& font, const std::string& text, TSize& size);

// The 3-D frames of the classic look.
void Frame3D(TCanvas& canvas, TRect& r, TColor topLeft, TColor bottomRight, int width);
void DrawEdgeRaised(TCanvas& canvas, const TRect& r);  // buttons, panels raised
void DrawEdgeSunken(TCanvas& canvas, const TRect& r);  // edits, lists (2-pixel well)
// The well of the list-like controls (grids, list view, list box, tree view): fills `r` with
// `face`, draws the sunken edge, saves the canvas and clips to the inside of the edge. The
// caller paints its rows and then calls Restore().
void BeginSunkenWell(TCanvas& canvas, const TRect& r, TColor face);

}  // namespace qz
