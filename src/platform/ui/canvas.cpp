/*
 * Implements the canvas that controls paint through: a cairo context over an image surface, with
 * brush, pen and font objects that choose how shapes and text are filled, outlined and lettered.
 * Pixel-exact work (lines, rectangles, frames, raster operations) fills whole-pixel rectangles or
 * writes the surface's memory directly, flushing before reading and marking the surface dirty
 * after writing. Text goes through Pango layouts built by MakeLayout; DrawText adds accelerator
 * underlines, alignment, wrapping and ellipsis. MeasureText answers text sizes from a per-thread
 * cache, shaping a single line without a layout where it can and falling back to a full layout on
 * a hidden canvas. Frame3D and the edge helpers draw bevels with the brush and put its colour and
 * style back.
 */
#include "platform/ui/canvas.h"

#include <cairo.h>
#include <hb-ot.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "platform/sys/codepage.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/control.h"
#include "platform/ui/font.h"
#include "platform/ui/textdecode.h"
#include "platform/ui/uiwarmup.h"

namespace qz {

namespace {

// The style names published for Brush.Style and Pen.Style; each table is built once, on the first
// call, as a function-local static.
const TEnumType& BrushStyleType() {
  static const TEnumType t{"TBrushStyle",
                           {"bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal", "bsBDiagonal",
                            "bsCross", "bsDiagCross"}};
  return t;
}
const TEnumType& PenStyleType() {
  static const TEnumType t{
      "TPenStyle", {"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear", "psInsideFrame"}};
  return t;
}

// Publishes the brush's Color, readable through the named colour identifiers, and its Style to the
// class registry.
void RegBrush(TClassInfo& ci) {
  TClassBuilder<TBrush>(ci)
      .Int("Color", &TBrush::Color, &TBrush::SetColor, "TColor", &ColorIdents())
      .Enum("Style", &TBrush::Style, &TBrush::SetStyle, BrushStyleType());
}
void RegPen(TClassInfo& ci) {
  TClassBuilder<TPen>(ci)
      .Int("Color", &TPen::Color, &TPen::SetColor, "TColor", &ColorIdents())
      .Int("Width", &TPen::Width, &TPen::SetWidth)
      .Enum("Style", &TPen::Style, &TPen::SetStyle, PenStyleType());
}
// Exposes the brush, pen and font as sub-objects reached through accessors with no setter, so they
// are edited in place.
void RegCanvas(TClassInfo& ci) {
  TClassBuilder<TCanvas>(ci)
      .Obj(
          "Brush", [](TCanvas& c) { return &c.Brush(); }, "TBrush")
      .Obj(
          "Pen", [](TCanvas& c) { return &c.Pen(); }, "TPen")
      .Obj(
          "Font", [](TCanvas& c) { return &c.Font(); }, "TFont");
}

// Swaps the lowest and third bytes, turning a TColor into the 0x00RRGGBB word a cairo pixel holds
// and back again: 0x123456 becomes 0x563412, and applying it twice gives the input.
inline uint32_t ToNative(uint32_t bgr) {
  return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

// Address of pixel (x, y) in an image surface's memory, stepping one stride per row; it checks
// nothing, so callers test InSurface first and flush the surface before reading.
uint32_t* PixelAt(cairo_surface_t* s, int x, int y) {
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                     y * cairo_image_surface_get_stride(s)) +
         x;
}

// True only for a non-null image surface with memory whose bounds contain (x, y).
bool InSurface(cairo_surface_t* s, int x, int y) {
  return s && cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE && x >= 0 && y >= 0 &&
         x < cairo_image_surface_get_width(s) && y < cairo_image_surface_get_height(s) &&
         cairo_image_surface_get_data(s);
}

// Copies the font into the spec that font descriptions and measurement take, each style flag
// becoming its own bool.
FontSpec SpecOf(const TFont& f) {
  FontSpec s;
  s.name = f.Name();
  s.height = f.Height();
  s.charset = f.Charset();
  s.color = f.Color();
  s.bold = f.Style() & fsBold;
  s.italic = f.Style() & fsItalic;
  s.underline = f.Style() & fsUnderline;
  s.strikeOut = f.Style() & fsStrikeOut;
  return s;
}

// Byte offset in the UTF-8 display text of the character at shown-byte index.
int Utf8Offset(const std::string& shown, int index, int charset) {
  // One shown byte can become more than one UTF-8 byte, so the offset is the length of the
  // converted prefix rather than the index itself.
  return int(DisplayTextUtf8(shown.substr(0, size_t(index)), charset).size());
}

struct Layout {
  PangoLayout* layout = nullptr;
  ~Layout() {
    if (layout) g_object_unref(layout);
  }
};

// A layout of the text in the font; accel >= 0 underlines that shown byte.
PangoLayout* MakeLayout(cairo_t* cr, const TFont& font, const std::string& shown, int accel) {
  // The returned layout belongs to the caller, who must g_object_unref it.
  TakeWarmUpFonts();
  PangoLayout* layout = pango_cairo_create_layout(cr);
  SetTextRendering(pango_layout_get_context(layout));
  // The rendering options are set on the layout's context; context_changed makes the layout drop
  // what it computed with the old ones.
  pango_layout_context_changed(layout);
  FontSpec spec = SpecOf(font);
  PangoFontDescription* desc = MakeFontDescription(spec);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  std::string utf8 = DisplayTextUtf8(shown, spec.charset);
  pango_layout_set_text(layout, utf8.c_str(), int(utf8.size()));
  // Underline and strike-out of the font keep the attributes' default range, which spans the whole
  // text.
  PangoAttrList* attrs = pango_attr_list_new();
  if (spec.underline || spec.strikeOut) {
    if (spec.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (spec.strikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  }
  // The accelerator range is in UTF-8 bytes. A shown byte from 0x81 up with another byte after it
  // is taken as the lead of a two-byte character, and both bytes are underlined.
  if (accel >= 0 && accel < int(shown.size())) {
    int start = Utf8Offset(shown, accel, spec.charset);
    int len = (unsigned char)shown[accel] >= 0x81 && accel + 1 < int(shown.size()) ? 2 : 1;
    int end = Utf8Offset(shown, accel + len, spec.charset);
    PangoAttribute* u = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    u->start_index = guint(start);
    u->end_index = guint(end);
    pango_attr_list_insert(attrs, u);
  }
  // The layout holds its own reference to the list, so the local one is released.
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  return layout;
}

// The layout's logical size in whole pixels.
TSize LayoutSize(PangoLayout* layout) {
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  return TSize{w, h};
}

// A 1x1 surface made once and never freed; canvases without a surface of their own draw and
// measure on it, so a cairo context always exists.
cairo_surface_t* ScratchSurface() {
  static cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  return s;
}

}  // namespace

QZ_IMPLEMENT_CLASS(TBrush, TPersistent, RegBrush)
QZ_IMPLEMENT_CLASS(TPen, TPersistent, RegPen)
QZ_IMPLEMENT_CLASS(TCanvas, TPersistent, RegCanvas)

void TBrush::Assign(const TPersistent* source) {
  // Copies colour and style from another brush; any other source goes to the base class's Assign.
  if (auto* b = dynamic_cast<const TBrush*>(source)) {
    color_ = b->color_;
    style_ = b->style_;
    return;
  }
  TPersistent::Assign(source);
}

void TPen::Assign(const TPersistent* source) {
  // As for the brush, with the width copied too.
  if (auto* p = dynamic_cast<const TPen*>(source)) {
    color_ = p->color_;
    width_ = p->width_;
    style_ = p->style_;
    return;
  }
  TPersistent::Assign(source);
}

TCanvas::TCanvas() : brush_(new TBrush), pen_(new TPen), font_(new TFont) {
  // Attaching nothing gives the canvas a context on the scratch surface, so drawing calls work
  // before a real surface arrives.
  Attach(nullptr);
}

TCanvas::TCanvas(cairo_surface_t* surface) : brush_(new TBrush), pen_(new TPen), font_(new TFont) {
  Attach(surface);
}

TCanvas::~TCanvas() {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

// Replaces the context and the referenced surface. The canvas takes its own reference, so the
// caller still owns and must release its own. A new context has no saved states, hence the depth
// of zero; antialiasing is off so rectangles and lines land on whole pixels.
void TCanvas::Attach(cairo_surface_t* surface) {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = surface ? cairo_surface_reference(surface) : nullptr;
  cr_ = cairo_create(surface_ ? surface_ : ScratchSurface());
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  saveDepth_ = 0;
}

void TCanvas::Flush() const {
  if (surface_) cairo_surface_flush(surface_);
}

void TCanvas::Save() {
  cairo_save(cr_);
  ++saveDepth_;
}

void TCanvas::Restore() {
  // Unmatched calls are ignored, since restoring a cairo context with nothing saved would put it
  // into an error state.
  if (saveDepth_ == 0) return;
  cairo_restore(cr_);
  --saveDepth_;
}

void TCanvas::Translate(int dx, int dy) {
  cairo_translate(cr_, dx, dy);
}

void TCanvas::IntersectClip(const TRect& r) {
  // Negative widths or heights become zero, which clips everything out; only Restore widens the
  // clip again.
  cairo_rectangle(cr_, r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
  cairo_clip(cr_);
}

TColor TCanvas::GetPixel(int x, int y) const {
  // Maps the point through the current transform, so a Translate is honoured, and reads device
  // memory; returns -1 outside the surface or when the canvas has none. The unused top byte is
  // masked off before the byte order is converted.
  double dx = x, dy = y;
  cairo_user_to_device(cr_, &dx, &dy);
  int px = int(std::lround(dx)), py = int(std::lround(dy));
  if (!InSurface(surface_, px, py)) return -1;
  Flush();
  return TColor(ToNative(*PixelAt(surface_, px, py) & 0xFFFFFF));
}

void TCanvas::SetPixel(int x, int y, TColor color) {
  FillPixels(TRect{x, y, x + 1, y + 1}, color);
}

// Fills whole pixels in the exact colour; empty or inverted rectangles draw nothing. The
// pixel-level shapes below all draw through here.
void TCanvas::FillPixels(const TRect& r, TColor color) {
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  cairo_save(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  CairoSetColor(cr_, color);
  cairo_rectangle(cr_, r.Left, r.Top, r.Width(), r.Height());
  cairo_fill(cr_);
  cairo_restore(cr_);
}

// Bresenham's line, one pen-width square per point: width 3 gives half 1, a square from x-1 to
// x+2. From (0,0) to (3,1) it plots (0,0), (1,0), (2,1) and, with includeLast, (3,1).
void TCanvas::PlotLine(int x0, int y0, int x1, int y1, bool includeLast) {
  if (pen_->Style() == psClear) return;
  int w = pen_->Width();
  int half = (w - 1) / 2;
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  int step = 0;
  for (;;) {
    bool last = x0 == x1 && y0 == y1;
    if (last && !includeLast) break;
    // The pattern counts steps from the start of this line: psDot draws every other point, psDash
    // six on and three off; the other styles draw every point.
    bool on = true;
    if (pen_->Style() == psDot)
      on = step % 2 == 0;
    else if (pen_->Style() == psDash)
      on = step % 9 < 6;
    if (on) FillPixels(TRect{x0 - half, y0 - half, x0 - half + w, y0 - half + w}, pen_->Color());
    ++step;
    if (last) break;
    // err holds the distance from the ideal line; e2 decides whether x, y or both advance this
    // step.
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

void TCanvas::LineTo(int x, int y) {
  // The end point is left out, so joined segments do not plot their shared vertex twice; the pen
  // still moves to it.
  PlotLine(penPos_.X, penPos_.Y, x, y, false);
  penPos_ = TPoint{x, y};
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  // Moves to the first point and draws each segment after it; a single point only moves the pen.
  if (points.empty()) return;
  MoveTo(points[0].X, points[0].Y);
  for (size_t i = 1; i < points.size(); ++i) LineTo(points[i].X, points[i].Y);
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
  // Fewer than two points draw nothing. The fill traces pixel centres (+0.5) so it covers the
  // pixels the outline crosses; the outline is then a closed polyline, and the pen position is
  // kept as it was.
  if (points.size() < 2) return;
  if (brush_->Style() != bsClear) {
    cairo_save(cr_);
    CairoSetColor(cr_, brush_->Color());
    cairo_move_to(cr_, points[0].X + 0.5, points[0].Y + 0.5);
    for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr_, points[i].X + 0.5, points[i].Y + 0.5);
    cairo_close_path(cr_);
    cairo_fill(cr_);
    cairo_restore(cr_);
  }
  std::vector<TPoint> closed = points;
  closed.push_back(points[0]);
  TPoint keep = penPos_;
  Polyline(closed);
  penPos_ = keep;
}

void TCanvas::FillRect(const TRect& r) {
  // A clear brush fills nothing; otherwise the brush colour fills r exactly.
  if (brush_->Style() == bsClear) return;
  FillPixels(r, brush_->Color());
}

// A one-pixel border inside r in the brush colour, not the pen's.
void TCanvas::FrameRect(const TRect& r) {
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  TColor c = brush_->Color();
  FillPixels(TRect{r.Left, r.Top, r.Right, r.Top + 1}, c);
  FillPixels(TRect{r.Left, r.Bottom - 1, r.Right, r.Bottom}, c);
  FillPixels(TRect{r.Left, r.Top, r.Left + 1, r.Bottom}, c);
  FillPixels(TRect{r.Right - 1, r.Top, r.Right, r.Bottom}, c);
}

void TCanvas::Rectangle(int l, int t, int r, int b) {
  // Reversed corners are normalised, then the fill sits inside the pen: with l = 0, r = 10 and
  // width 2 the fill spans 2..8 and the solid bands 0..2 and 8..10. A clear pen gives width 0, so
  // the fill covers the whole rectangle.
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  int w = pen_->Style() == psClear ? 0 : pen_->Width();
  if (brush_->Style() != bsClear) FillPixels(TRect{l + w, t + w, r - w, b - w}, brush_->Color());
  if (w == 0) return;
  if (pen_->Style() == psSolid || pen_->Style() == psInsideFrame) {
    TColor c = pen_->Color();
    FillPixels(TRect{l, t, r, t + w}, c);
    FillPixels(TRect{l, b - w, r, b}, c);
    FillPixels(TRect{l, t, l + w, b}, c);
    FillPixels(TRect{r - w, t, r, b}, c);
    return;
  }
  // Patterned pens trace the outline along the last pixel row and column inside (r - 1, b - 1),
  // keeping the pen position.
  TPoint keep = penPos_;
  Polyline({{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}, {l, t}});
  penPos_ = keep;
}

void TCanvas::Ellipse(int l, int t, int r, int b) {
  // Centre and radii of the bounding box: (0, 0, 10, 6) gives centre (5, 3) and radii 5 and 3; a
  // box flat in either direction draws nothing.
  double cx = (l + r) / 2.0, cy = (t + b) / 2.0, rx = (r - l) / 2.0, ry = (b - t) / 2.0;
  if (rx <= 0 || ry <= 0) return;
  cairo_save(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
  // The unit circle is built under a translate and scale, so its path becomes the ellipse;
  // restoring before filling keeps the path but drops the scale, so the pen width is not
  // stretched.
  cairo_translate(cr_, cx, cy);
  cairo_scale(cr_, rx, ry);
  cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr_);
  if (brush_->Style() != bsClear) {
    CairoSetColor(cr_, brush_->Color());
    cairo_fill_preserve(cr_);
  }
  if (pen_->Style() != psClear) {
    CairoSetColor(cr_, pen_->Color());
    cairo_set_line_width(cr_, pen_->Width());
    cairo_stroke(cr_);
  }
  // Clears the path so a later fill or stroke does not reuse the ellipse.
  cairo_new_path(cr_);
}

void TCanvas::DrawFocusRect(const TRect& r) {
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  cairo_save(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  // The difference operator against white inverts each dot, so drawing the same rectangle twice
  // brings the pixels back.
  cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
  cairo_set_source_rgb(cr_, 1, 1, 1);
  // Every other pixel along the border, as the platform's dotted frame.
  auto dot = [&](int x, int y) {
    if ((x + y) % 2 == 0) cairo_rectangle(cr_, x, y, 1, 1);
  };
  // The rows take the corners and the column loop starts and ends one pixel in; a rectangle one
  // pixel tall or wide does not get its single row or column twice.
  for (int x = r.Left; x < r.Right; ++x) {
    dot(x, r.Top);
    if (r.Bottom - 1 > r.Top) dot(x, r.Bottom - 1);
  }
  for (int y = r.Top + 1; y < r.Bottom - 1; ++y) {
    dot(r.Left, y);
    if (r.Right - 1 > r.Left) dot(r.Right - 1, y);
  }
  cairo_fill(cr_);
  cairo_restore(cr_);
}

// Fills the text's box with the brush unless it is clear, draws the layout with its top-left at
// (x, y), and leaves the pen at the right end of the text.
void TCanvas::TextOut(int x, int y, const std::string& text) {
  PangoLayout* layout = MakeLayout(cr_, *font_, text, -1);
  TSize size = LayoutSize(layout);
  if (brush_->Style() != bsClear) FillPixels(TRect{x, y, x + size.cx, y + size.cy}, brush_->Color());
  cairo_save(cr_);
  CairoSetColor(cr_, font_->Color());
  cairo_move_to(cr_, x, y);
  pango_cairo_show_layout(cr_, layout);
  cairo_restore(cr_);
  g_object_unref(layout);
  penPos_ = TPoint{x + size.cx, y};
}

void TCanvas::TextRect(const TRect& r, int x, int y, const std::string& text) {
  Save();
  IntersectClip(r);
  // The whole of r is filled here, so the brush is cleared while TextOut draws, or it would fill
  // the text box again; the text is clipped to r.
  if (brush_->Style() != bsClear) FillPixels(r, brush_->Color());
  TBrushStyle keep = brush_->Style();
  brush_->SetStyle(bsClear);
  TextOut(x, y, text);
  brush_->SetStyle(keep);
  Restore();
}

TSize TCanvas::TextExtent(const std::string& text) {
  // Empty text is measured as a blank to get a line's height, then given width 0.
  PangoLayout* layout = MakeLayout(cr_, *font_, text.empty() ? std::string(" ") : text, -1);
  TSize size = LayoutSize(layout);
  g_object_unref(layout);
  if (text.empty()) size.cx = 0;
  return size;
}

int TCanvas::TextWidth(const std::string& text) {
  return TextExtent(text).cx;
}
int TCanvas::TextHeight(const std::string& text) {
  return TextExtent(text).cy;
}

void TCanvas::Draw(int x, int y, TBitmap& bmp) {
  if (bmp.Empty()) return;
  // Transparent bitmaps take the colour-key path over the whole picture; others are painted as
  // they are.
  if (bmp.Transparent()) {
    DrawTransparent(x, y, bmp, TRect{0, 0, bmp.Width(), bmp.Height()}, bmp.TransparentColor());
    return;
  }
  cairo_save(cr_);
  cairo_set_source_surface(cr_, bmp.Surface(), x, y);
  cairo_rectangle(cr_, x, y, bmp.Width(), bmp.Height());
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void TCanvas::DrawTransparent(int x, int y, TBitmap& bmp, const TRect& src, TColor transparent) {
  // The source rectangle is clipped to the bitmap: {-2, 0, 5, 5} on a 4x4 bitmap becomes {0, 0, 4,
  // 4}. The copy has alpha 0 where a pixel equals the key colour and full alpha elsewhere; clNone
  // turns the keying off.
  TRect s{std::max(0, src.Left), std::max(0, src.Top), std::min(bmp.Width(), src.Right),
          std::min(bmp.Height(), src.Bottom)};
  if (s.Width() <= 0 || s.Height() <= 0) return;
  cairo_surface_t* tmp = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s.Width(), s.Height());
  // Flushing before reading raw memory and marking dirty after writing keep cairo's view of the
  // pixels in step.
  cairo_surface_flush(bmp.Surface());
  cairo_surface_flush(tmp);
  bool skip = transparent != clNone;
  uint32_t key = ToNative(ColorToRGB(transparent));
  for (int j = 0; j < s.Height(); ++j)
    for (int i = 0; i < s.Width(); ++i) {
      uint32_t p = *PixelAt(bmp.Surface(), s.Left + i, s.Top + j) & 0xFFFFFF;
      *PixelAt(tmp, i, j) = skip && p == key ? 0u : (0xFF000000u | p);
    }
  cairo_surface_mark_dirty(tmp);
  cairo_save(cr_);
  cairo_set_source_surface(cr_, tmp, x, y);
  cairo_rectangle(cr_, x, y, s.Width(), s.Height());
  cairo_fill(cr_);
  cairo_restore(cr_);
  cairo_surface_destroy(tmp);
}

void TCanvas::StretchDraw(const TRect& dest, TBitmap& bmp) {
  // Scales the whole bitmap into dest with nearest-neighbour sampling, so pixels are repeated
  // rather than blended: 16x16 into 32x32 doubles each pixel.
  if (bmp.Empty() || dest.Width() <= 0 || dest.Height() <= 0) return;
  cairo_save(cr_);
  cairo_rectangle(cr_, dest.Left, dest.Top, dest.Width(), dest.Height());
  cairo_clip(cr_);
  cairo_translate(cr_, dest.Left, dest.Top);
  cairo_scale(cr_, double(dest.Width()) / bmp.Width(), double(dest.Height()) / bmp.Height());
  cairo_set_source_surface(cr_, bmp.Surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& src, const TRect& source) {
  // A source canvas without a surface copies nothing. The source is offset by -source.Left,
  // -source.Top so its corner lands on dest's corner, then scaled to dest's size.
  if (!src.surface_ || source.Width() <= 0 || source.Height() <= 0) return;
  src.Flush();
  cairo_save(cr_);
  cairo_rectangle(cr_, dest.Left, dest.Top, dest.Width(), dest.Height());
  cairo_clip(cr_);
  cairo_translate(cr_, dest.Left, dest.Top);
  cairo_scale(cr_, double(dest.Width()) / source.Width(), double(dest.Height()) / source.Height());
  cairo_set_source_surface(cr_, src.surface_, -source.Left, -source.Top);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

namespace {

// The text DrawText shows: without the accelerator's "&" (accel gets the
// underlined byte) and, on a single line, with line breaks as blanks.
std::string ShownText(const std::string& text, uint32_t flags, int* accel) {
  // With DT_NOPREFIX the '&' signs stay and accel is not touched.
  std::string shown = (flags & DT_NOPREFIX) ? text : StripAccelerator(text, accel);
  if (flags & DT_SINGLELINE) {
    for (char& c : shown)
      if (c == '\r' || c == '\n') c = ' ';
  }
  return shown;
}

bool Wraps(uint32_t flags) {
  // Word breaking applies only to text that may take several lines.
  return (flags & DT_WORDBREAK) && !(flags & DT_SINGLELINE);
}

}  // namespace

bool MeasureTextRect(const TFont& font, const std::string& text, TRect& r, uint32_t flags) {
  if (!(flags & DT_CALCRECT) || (Wraps(flags) && r.Width() > 0) ||
      ((flags & DT_END_ELLIPSIS) && r.Width() > 0))
    return false;
  // A plain measure: the kept sizes answer it (labels size themselves with
  // it again after every new text and font; the underline of an
  // accelerator does not change the size).
  TSize size = MeasureText(font, ShownText(text, flags, nullptr));
  r.Right = r.Left + size.cx;
  r.Bottom = r.Top + size.cy;
  return true;
}

int DrawText(TCanvas& canvas, const std::string& text, TRect& r, uint32_t flags) {
  // A plain DT_CALCRECT is answered by the cached measurement. Otherwise the text is laid out,
  // given a width with wrapping or ellipsis when r has a width, and measured; then r is grown to
  // that size or the text is placed in r and drawn. Returns the text height.
  if (MeasureTextRect(canvas.Font(), text, r, flags)) return r.Height();
  int accel = -1;
  std::string shown = ShownText(text, flags, &accel);
  bool wrap = Wraps(flags);
  cairo_t* cr = canvas.Context();
  // Empty text is laid out as a blank so the height is that of a line.
  PangoLayout* layout = MakeLayout(cr, canvas.Font(), shown.empty() ? std::string(" ") : shown, accel);
  if (wrap && r.Width() > 0) {
    pango_layout_set_width(layout, r.Width() * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  } else if ((flags & DT_END_ELLIPSIS) && r.Width() > 0) {
    pango_layout_set_width(layout, r.Width() * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
  TSize size = LayoutSize(layout);
  if (shown.empty()) size.cx = 0;
  // With DT_CALCRECT only the right and bottom edges of r change and nothing is drawn.
  if (flags & DT_CALCRECT) {
    r.Right = r.Left + size.cx;
    r.Bottom = r.Top + size.cy;
    g_object_unref(layout);
    return size.cy;
  }
  if (shown.empty()) {
    g_object_unref(layout);
    return size.cy;
  }
  // Horizontal alignment in r: text 40 wide centred in a rectangle 100 wide starts at r.Left + 30.
  // Vertical alignment applies only to single lines.
  int x = r.Left, y = r.Top;
  if (flags & DT_CENTER)
    x = r.Left + (r.Width() - size.cx) / 2;
  else if (flags & DT_RIGHT)
    x = r.Right - size.cx;
  if (flags & DT_SINGLELINE) {
    if (flags & DT_VCENTER)
      y = r.Top + (r.Height() - size.cy) / 2;
    else if (flags & DT_BOTTOM)
      y = r.Bottom - size.cy;
  }
  // Wrapped text is aligned by Pango within the layout width, which equals r's, so the layout
  // starts at r.Left.
  if (wrap) {
    pango_layout_set_alignment(layout, (flags & DT_CENTER)  ? PANGO_ALIGN_CENTER
                                       : (flags & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                            : PANGO_ALIGN_LEFT);
    x = r.Left;
  }
  canvas.Save();
  // The brush fill covers only the text box, not all of r.
  if (!(flags & DT_NOCLIP)) canvas.IntersectClip(r);
  if (canvas.Brush().Style() != bsClear)
    canvas.FillPixels(TRect{x, y, x + size.cx, y + size.cy}, canvas.Brush().Color());
  CairoSetColor(cr, canvas.Font().Color());
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  canvas.Restore();
  g_object_unref(layout);
  return size.cy;
}

// Combines source and destination pixel by pixel in memory, after moving both by the translation
// of their contexts' origins. Pixels outside the destination, or outside the source when the
// operation reads it, are left alone; DSTINVERT reads no source.
void BitBlt(TCanvas& dest, int x, int y, int w, int h, TCanvas& src, int sx, int sy, uint32_t rop) {
  cairo_surface_t* ds = dest.Surface();
  cairo_surface_t* ss = src.Surface();
  if (!ds || w <= 0 || h <= 0) return;
  double ox = 0, oy = 0, sox = 0, soy = 0;
  cairo_user_to_device(dest.Context(), &ox, &oy);
  cairo_user_to_device(src.Context(), &sox, &soy);
  cairo_surface_flush(ds);
  if (ss) cairo_surface_flush(ss);
  uint32_t brush = ToNative(ColorToRGB(dest.Brush().Color()));
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      int dx = x + i + int(ox), dy = y + j + int(oy);
      if (!InSurface(ds, dx, dy)) continue;
      uint32_t d = *PixelAt(ds, dx, dy) & 0xFFFFFF;
      uint32_t s = 0;
      int px = sx + i + int(sox), py = sy + j + int(soy);
      if (rop != DSTINVERT) {
        if (!InSurface(ss, px, py)) continue;
        s = *PixelAt(ss, px, py) & 0xFFFFFF;
      }
      uint32_t out;
      switch (rop) {
        case SRCPAINT:
          out = s | d;
          break;
        case SRCAND:
          out = s & d;
          break;
        case SRCINVERT:
          out = s ^ d;
          break;
        case DSTINVERT:
          out = ~d;
          break;
        case ROP_DSPDxax:
          // Where a source bit is 1 the destination bit stays; where it is 0 the brush bit is
          // taken.
          out = ((d ^ brush) & s) ^ brush;
          break;
        default:
          out = s;
          break;
      }
      *PixelAt(ds, dx, dy) = out & 0xFFFFFF;
    }
  // Tells cairo the surface memory was changed directly.
  cairo_surface_mark_dirty(ds);
}

namespace {

// The sizes measured on a thread: lay-outs and column sizing measure the
// same few texts in the same few fonts again and again; a layout costs
// microseconds, a look-up does not.
struct TMeasureKey {
  std::string name, text;
  // The process code page is part of the key, so a change of it does not reuse sizes measured
  // under another.
  int height, charset, codePage;
  TFontStyles style;
  TFontPitch pitch;
  bool operator==(const TMeasureKey&) const = default;
};
struct TMeasureKeyHash {
  size_t operator()(const TMeasureKey& k) const {
    size_t h = std::hash<std::string>()(k.text) * 31 + std::hash<std::string>()(k.name);
    return h * 131 + size_t(k.height) * 17 + size_t(k.charset) * 7 + size_t(k.style) * 3 + size_t(k.pitch) +
           size_t(k.codePage);
  }
};
using TMeasuredSizes = std::unordered_map<TMeasureKey, TSize, TMeasureKeyHash>;

TMeasuredSizes& MeasuredSizes() {
  // Each thread has its own map, so no lock is needed.
  thread_local TMeasuredSizes known;
  return known;
}

// Whether the layout would treat the text as one plain line: no paragraph
// or line separators, tabs, other control characters or soft hyphens, which
// it breaks, expands or hides by rules of its own.
bool PlainLine(const std::string& utf8) {
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xAD) return false;
    if (c == 0xE2 && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(utf8[i + 2]) == 0xA8 || static_cast<unsigned char>(utf8[i + 2]) == 0xA9))
      return false;
  }
  return true;
}

// The layout sets the runs of a line on one baseline: that of the first
// run's script in its font. A run in another font (a fallback for
// characters the first lacks) whose baseline of that kind lies elsewhere is
// raised or lowered by the difference.
class TBaselines {
 public:
  // How far the run is raised, in Pango units.
  int Shift(const PangoItem* item) {
    // A run without a font is not shifted.
    if (!item->analysis.font) return 0;
    hb_font_t* font = pango_font_get_hb_font(item->analysis.font);
    auto script =
        static_cast<hb_script_t>(g_unicode_script_to_iso15924(GUnicodeScript(item->analysis.script)));
    hb_language_t language = hb_language_from_string(pango_language_to_string(item->analysis.language), -1);
    hb_tag_t scriptTags[HB_OT_MAX_TAGS_PER_SCRIPT];
    hb_tag_t languageTags[HB_OT_MAX_TAGS_PER_LANGUAGE];
    unsigned scriptCount = HB_OT_MAX_TAGS_PER_SCRIPT, languageCount = HB_OT_MAX_TAGS_PER_LANGUAGE;
    hb_ot_tags_from_script_and_language(script, language, &scriptCount, scriptTags, &languageCount,
                                        languageTags);
    // The first run with a font picks the baseline tag for its script; later runs are measured
    // against that same tag.
    if (!first_) tag_ = hb_ot_layout_get_horizontal_baseline_tag_for_script(script);
    hb_position_t own = 0;
    // The last script and language tags found are the ones asked for; with none, the default
    // script and no language are used.
    hb_ot_layout_get_baseline_with_fallback(
        font, tag_, HB_DIRECTION_LTR, scriptCount ? scriptTags[scriptCount - 1] : HB_OT_TAG_DEFAULT_SCRIPT,
        languageCount ? languageTags[languageCount - 1] : HB_TAG_NONE, &own);
    if (!first_) {
      first_ = true;
      baseline_ = own;
    }
    // With the first run's baseline at 0 and a later run's at 200, the first gets 0 and the later
    // one -200.
    return baseline_ - own;
  }

 private:
  bool first_ = false;  // the first run with a font has set the baseline
  hb_ot_layout_baseline_tag_t tag_ = HB_OT_LAYOUT_BASELINE_TAG_ROMAN;
  hb_position_t baseline_ = 0;
};

// One Pango context per thread for measuring single lines: made like a
// layout's on a canvas (the same font map, surface and rendering), so it
// finds the same fonts; the font of each measure is its description.
class TLineMeasurer {
 public:
  TLineMeasurer() {
    // A temporary cairo context on the scratch surface gives the Pango context the font map and
    // options a canvas's layouts get; only the Pango context is kept.
    TakeWarmUpFonts();
    cairo_t* cr = cairo_create(ScratchSurface());
    context_ = pango_cairo_create_context(cr);
    cairo_destroy(cr);
    SetTextRendering(context_);
    // The context's default description is kept as the base each spec is merged onto.
    base_ = pango_font_description_copy(pango_context_get_font_description(context_));
  }
  ~TLineMeasurer() {
    pango_font_description_free(base_);
    g_object_unref(context_);
  }
  TLineMeasurer(const TLineMeasurer&) = delete;
  TLineMeasurer& operator=(const TLineMeasurer&) = delete;

  // The size a layout of the line in the font has, in whole pixels: the
  // text's items shaped as the layout shapes them; the width is the sum of
  // their advances and the height spans the logical extents of their fonts.
  // Only a glyph the font lacks (drawn as a box) has extents of its own;
  // every other glyph has its font's, so no glyph's outline is loaded.
  bool Measure(const std::string& utf8, const FontSpec& spec, TSize& size) {
    UseFont(spec);

    PangoAttrList* attrs = pango_attr_list_new();
    // Itemized without attributes: the whole text in the context's font, split into runs by script
    // and fallback font.
    GList* items = pango_itemize(context_, utf8.c_str(), 0, int(utf8.size()), attrs, nullptr);
    pango_attr_list_unref(attrs);
    PangoGlyphString* glyphs = pango_glyph_string_new();
    TBaselines baselines;
    int left = 0, right = 0, top = 0, bottom = 0, x = 0;
    bool plain = true;
    for (GList* l = items; l && plain; l = l->next) {
      auto* item = static_cast<PangoItem*>(l->data);
      // A run with a centred baseline (vertical text) ends the loop and makes the measure fail, so
      // the caller lays the text out in full.
      if (item->analysis.flags & PANGO_ANALYSIS_FLAG_CENTERED_BASELINE) plain = false;
      int shift = items->next ? baselines.Shift(item) : 0;  // a lone run is on its own baseline
      pango_shape_item(item, utf8.c_str(), int(utf8.size()), nullptr, glyphs, PANGO_SHAPE_ROUND_POSITIONS);
      PangoRectangle fontRect{0, 0, 0, 0};
      // The logical extents of the empty glyph are the font's own line extents, taken for each
      // glyph the font has.
      pango_font_get_glyph_extents(item->analysis.font, PANGO_GLYPH_EMPTY, nullptr, &fontRect);
      int width = 0, runTop = 0, runBottom = 0;
      for (int i = 0; i < glyphs->num_glyphs; ++i) {
        const PangoGlyphInfo& g = glyphs->glyphs[i];
        PangoRectangle r = fontRect;
        if (g.glyph != PANGO_GLYPH_EMPTY && (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG))
          pango_font_get_glyph_extents(item->analysis.font, g.glyph, nullptr, &r);
        width += g.geometry.width;
        if (i == 0) {
          runTop = r.y;
          runBottom = r.y + r.height;
        } else {
          runTop = std::min(runTop, r.y);
          runBottom = std::max(runBottom, r.y + r.height);
        }
      }
      // Runs follow one another along x; each run's vertical extents are shifted to the first
      // run's baseline before being combined.
      left = std::min(left, x);
      right = std::max(right, x + width);
      top = std::min(top, runTop - shift);
      bottom = std::max(bottom, runBottom - shift);
      x += width;
    }
    pango_glyph_string_free(glyphs);
    g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango_item_free));
    if (!plain) return false;
    // Pango units are rounded up to whole pixels: a width of 10.25 pixels becomes 11.
    size = TSize{PANGO_PIXELS_CEIL(right - left), PANGO_PIXELS_CEIL(bottom - top)};
    return true;
  }

 private:
  // The context takes the font asked for (one after another, the texts of
  // a form are mostly in the same font: it is kept until another comes).
  void UseFont(const FontSpec& spec) {
    // Only name, height, charset, bold and italic are compared; a spec that differs in other
    // fields alone keeps the current description.
    if (haveFont_ && spec.name == font_.name && spec.height == font_.height &&
        spec.charset == font_.charset && spec.bold == font_.bold && spec.italic == font_.italic)
      return;
    PangoFontDescription* own = MakeFontDescription(spec);
    PangoFontDescription* desc = pango_font_description_copy(base_);
    // Fields set in the spec's description replace the base's; fields it leaves unset keep the
    // base's.
    pango_font_description_merge(desc, own, TRUE);
    pango_font_description_free(own);
    pango_context_set_font_description(context_, desc);
    pango_font_description_free(desc);
    font_ = spec;
    haveFont_ = true;
  }

  PangoContext* context_ = nullptr;
  PangoFontDescription* base_ = nullptr;
  FontSpec font_;
  bool haveFont_ = false;
};

}  // namespace

bool MeasureSingleLine(const TFont& font, const std::string& text, TSize& size) {
  // Empty text is measured as a blank for the height and reported with width 0. Returns false when
  // the text is not a plain line or shaping gives up; the caller must then use a full layout.
  FontSpec spec = SpecOf(font);
  std::string utf8 = DisplayTextUtf8(text.empty() ? std::string(" ") : text, spec.charset);
  if (!PlainLine(utf8)) return false;
  // Made on the first call in each thread and kept for the thread's life.
  thread_local TLineMeasurer measurer;
  if (!measurer.Measure(utf8, spec, size)) return false;
  if (text.empty()) size.cx = 0;
  return true;
}

TSize MeasureText(const TFont& font, const std::string& text) {
  // A cache miss measures the single line, falls back to a layout on a hidden canvas, and stores
  // the result under the key.
  TMeasuredSizes& known = MeasuredSizes();
  TMeasureKey key{font.Name(),          text,         font.Height(), font.Charset(),
                  GetProcessCodePage(), font.Style(), font.Pitch()};
  auto found = known.find(key);
  if (found != known.end()) return found->second;
  TSize size;
  if (!MeasureSingleLine(font, text, size)) {
    // A canvas on the scratch surface, made once and never freed, used only for measuring.
    static TCanvas* measurer = new TCanvas();
    measurer->Font().Assign(&font);
    size = measurer->TextExtent(text);
  }
  // At 8192 entries the whole cache is dropped rather than evicting entries one by one.
  if (known.size() >= 8192) known.clear();
  known.emplace(std::move(key), size);
  return size;
}

void Frame3D(TCanvas& canvas, TRect& r, TColor topLeft, TColor bottomRight, int width) {
  // Draws width one-pixel rings inward, shrinking r by one on each side per ring and leaving it as
  // the area inside them; it stops early once r is empty. The top-left colour stops one pixel
  // short, so the top-right and bottom-left corners take the bottom-right colour.
  TColor keep = canvas.Brush().Color();
  TBrushStyle keepStyle = canvas.Brush().Style();
  canvas.Brush().SetStyle(bsSolid);
  for (; width > 0 && r.Width() > 0 && r.Height() > 0; --width) {
    canvas.Brush().SetColor(topLeft);
    canvas.FillRect(TRect{r.Left, r.Top, r.Right - 1, r.Top + 1});
    canvas.FillRect(TRect{r.Left, r.Top, r.Left + 1, r.Bottom - 1});
    canvas.Brush().SetColor(bottomRight);
    canvas.FillRect(TRect{r.Right - 1, r.Top, r.Right, r.Bottom});
    canvas.FillRect(TRect{r.Left, r.Bottom - 1, r.Right, r.Bottom});
    r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  }
  canvas.Brush().SetColor(keep);
  canvas.Brush().SetStyle(keepStyle);
}

void DrawEdgeRaised(TCanvas& canvas, const TRect& r) {
  // Two rings: the outer lit at the top-left and darkest at the bottom-right, the inner a step
  // softer; the sunken edge swaps the roles.
  TRect x = r;
  Frame3D(canvas, x, clBtnHighlight, cl3DDkShadow, 1);
  Frame3D(canvas, x, cl3DLight, clBtnShadow, 1);
}

void DrawEdgeSunken(TCanvas& canvas, const TRect& r) {
  TRect x = r;
  Frame3D(canvas, x, clBtnShadow, clBtnHighlight, 1);
  Frame3D(canvas, x, cl3DDkShadow, cl3DLight, 1);
}

// Fills r with the face colour, draws the two-pixel sunken edge, and leaves a saved state with a
// clip inside the edge, so the caller must Restore once the well's contents are drawn.
void BeginSunkenWell(TCanvas& canvas, const TRect& r, TColor face) {
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(face);
  canvas.FillRect(r);
  DrawEdgeSunken(canvas, r);
  canvas.Save();
  canvas.IntersectClip(TRect{2, 2, r.Right - 2, r.Bottom - 2});
}

}  // namespace qz
