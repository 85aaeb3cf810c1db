/*
 * Lays out, draws and hit-tests scroll bars from a bar rectangle, the first shown row or column,
 * the page size and the item count. PartsOf and HPartsOf split a bar into two arrow buttons, a
 * track and a thumb sized in proportion to the page. Drawing and press handling both use that
 * layout, so a click lands on what was drawn. ClampTopRow bounds every position returned.
 * TopRowShowing and TopRowAfterWheel compute the new position for bringing an item into view and
 * for the mouse wheel.
 */
#include "platform/ui/scrollbar.h"

#include <algorithm>

namespace qz {

namespace {

// The track between the arrow buttons and the thumb inside it.
struct TBarParts {
  TRect up, down, track, thumb;
};

TBarParts PartsOf(const TRect& bar, int top, int page, int count) {
  TBarParts p;
  // Arrow buttons are kVScrollWidth long, or half the bar when it is shorter, so the two never
  // overlap.
  int arrow = std::min(kVScrollWidth, bar.Height() / 2);
  p.up = TRect{bar.Left, bar.Top, bar.Right, bar.Top + arrow};
  p.down = TRect{bar.Left, bar.Bottom - arrow, bar.Right, bar.Bottom};
  p.track = TRect{bar.Left, p.up.Bottom, bar.Right, p.down.Top};
  int span = p.track.Height();
  int rows = std::max(count, 1);
  // The thumb never shrinks below a grip a user can hit.
  int thumb = std::clamp(span * std::max(page, 1) / rows, std::min(8, span), span);
  int range = std::max(1, count - page);
  // The clamped top is spread over the free track. With span 100, thumb 20, count 50, page 10 and
  // top 20: range 40, offset 80*20/40=40.
  int offset = (span - thumb) * ClampTopRow(top, page, count) / range;
  p.thumb = TRect{bar.Left, p.track.Top + offset, bar.Right, p.track.Top + offset + thumb};
  return p;
}

// The classic track: a checker of face and highlight pixels.
void DrawTrack(TCanvas& canvas, const TRect& track) {
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clBtnHighlight);
  canvas.FillRect(track);
  // After the highlight fill, every other pixel is set to the face colour, with the start column
  // alternating by row, which makes the checker.
  for (int y = track.Top; y < track.Bottom; ++y)
    for (int x = track.Left + ((y - track.Top) & 1); x < track.Right; x += 2)
      canvas.SetPixel(x, y, clBtnFace);
}

void DrawThumb(TCanvas& canvas, const TRect& thumb) {
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clBtnFace);
  canvas.FillRect(thumb);
  DrawEdgeRaised(canvas, thumb);
}

// The vertical bar's parts, turned on their side: arrows at the left and
// right ends, the track and the thumb between them. Positions count columns.
struct THBarParts {
  TRect left, right, track, thumb;
};

THBarParts HPartsOf(const TRect& bar, int first, int page, int count) {
  THBarParts p;
  int arrow = std::min(kVScrollWidth, bar.Width() / 2);
  p.left = TRect{bar.Left, bar.Top, bar.Left + arrow, bar.Bottom};
  p.right = TRect{bar.Right - arrow, bar.Top, bar.Right, bar.Bottom};
  p.track = TRect{p.left.Right, bar.Top, p.right.Left, bar.Bottom};
  int span = p.track.Width();
  // The same sizing as the vertical bar, measured along the width.
  int thumb = std::clamp(span * std::max(page, 1) / std::max(count, 1), std::min(8, span), span);
  int offset = (span - thumb) * ClampTopRow(first, page, count) / std::max(1, count - page);
  p.thumb = TRect{p.track.Left + offset, bar.Top, p.track.Left + offset + thumb, bar.Bottom};
  return p;
}

void DrawSideArrowButton(TCanvas& canvas, const TRect& r, bool left, bool enabled) {
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clBtnFace);
  canvas.FillRect(r);
  DrawEdgeRaised(canvas, r);
  int cx = (r.Left + r.Right) / 2 - 1, cy = (r.Top + r.Bottom) / 2;
  canvas.Brush().SetColor(enabled ? clBtnText : clGrayText);
  for (int k = 0; k < 4; ++k) {
    // Four columns, 7, 5, 3 and 1 pixels tall; for a left arrow the 1-pixel tip is at cx, and for
    // a right arrow at cx+3.
    int col = left ? cx + 3 - k : cx + k;
    canvas.FillRect(TRect{col, cy - 3 + k, col + 1, cy + 4 - k});
  }
}

}  // namespace

int ClampTopRow(int top, int page, int count) {
  // Keeps top within 0..count-page, with page at least 1. With count 50 and page 10 that is 0..40;
  // with count 5 it is always 0.
  return std::clamp(top, 0, std::max(0, count - std::max(page, 1)));
}

int TopRowShowing(int index, int top, int page, int count) {
  page = std::max(page, 1);
  // Scrolls as little as needed: an index above top becomes the top, and one past the page becomes
  // the last row. With top 0, page 10 and index 15, top becomes 6.
  if (index < top)
    top = index;
  else if (index >= top + page)
    top = index - page + 1;
  return ClampTopRow(top, page, count);
}

int TopRowAfterWheel(int delta, int top, int page, int count) {
  // Whole notches are counted, and a smaller non-zero delta still counts as one notch its way. A
  // positive delta lowers top by kWheelRows per notch.
  int notches = delta / kWheelDelta;
  if (notches == 0 && delta != 0) notches = delta > 0 ? 1 : -1;
  return ClampTopRow(top - notches * kWheelRows, page, count);
}

void DrawArrowButton(TCanvas& canvas, const TRect& r, bool up, bool enabled) {
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clBtnFace);
  canvas.FillRect(r);
  DrawEdgeRaised(canvas, r);
  int cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2 - 1;
  canvas.Brush().SetColor(enabled ? clBtnText : clGrayText);
  for (int k = 0; k < 4; ++k) {
    // Rows narrow from 7 pixels to 1; the up arrow puts the 1-pixel tip at cy and the down arrow
    // at cy+3.
    int row = up ? cy + 3 - k : cy + k;
    canvas.FillRect(TRect{cx - 3 + k, row, cx + 4 - k, row + 1});
  }
}

TRect VScrollBarRect(const TRect& inner) {
  // The rightmost kVScrollWidth columns of inner, or all of inner when it is narrower.
  return TRect{std::max(inner.Left, inner.Right - kVScrollWidth), inner.Top, inner.Right, inner.Bottom};
}

void DrawVScrollBar(TCanvas& canvas, const TRect& bar, int top, int page, int count, bool enabled) {
  TBarParts p = PartsOf(bar, top, page, count);
  DrawTrack(canvas, p.track);
  // The up arrow is enabled only when scrolled down, and the down arrow only while top <
  // count-page.
  DrawArrowButton(canvas, p.up, true, enabled && top > 0);
  DrawArrowButton(canvas, p.down, false, enabled && top < count - page);
  DrawThumb(canvas, p.thumb);
}

int VScrollBarPress(const TRect& bar, int top, int page, int count, int y) {
  TBarParts p = PartsOf(bar, top, page, count);
  // Arrows are tested first and step one row; the track above or below the thumb moves a page; a
  // press on the thumb keeps top.
  if (y < p.up.Bottom) return ClampTopRow(top - 1, page, count);
  if (y >= p.down.Top) return ClampTopRow(top + 1, page, count);
  if (y < p.thumb.Top) return ClampTopRow(top - std::max(page, 1), page, count);
  if (y >= p.thumb.Bottom) return ClampTopRow(top + std::max(page, 1), page, count);
  return top;
}

void DrawHScrollBar(TCanvas& canvas, const TRect& bar, int first, int page, int count, bool enabled) {
  THBarParts p = HPartsOf(bar, first, page, count);
  DrawTrack(canvas, p.track);
  DrawSideArrowButton(canvas, p.left, true, enabled && first > 0);
  DrawSideArrowButton(canvas, p.right, false, enabled && first < count - page);
  DrawThumb(canvas, p.thumb);
}

int HScrollBarPress(const TRect& bar, int first, int page, int count, int x) {
  THBarParts p = HPartsOf(bar, first, page, count);
  // The same order as the vertical press: arrows step one column, the track moves a page, the
  // thumb keeps first.
  if (x < p.left.Right) return ClampTopRow(first - 1, page, count);
  if (x >= p.right.Left) return ClampTopRow(first + 1, page, count);
  if (x < p.thumb.Left) return ClampTopRow(first - std::max(page, 1), page, count);
  if (x >= p.thumb.Right) return ClampTopRow(first + std::max(page, 1), page, count);
  return first;
}

}  // namespace qz
