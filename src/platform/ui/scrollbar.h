// The scroll bars that lists, grids and trees draw inside their own
// border: arrow buttons at both ends, a raised thumb sized to the page and a
// dithered track, in the classic look. Positions count rows (or nodes);
// a grid's horizontal bar counts columns.
#pragma once
#include "platform/ui/canvas.h"

namespace qz {

constexpr int kVScrollWidth = 16;
// Rows a wheel notch moves.
constexpr int kWheelRows = 3;
// One wheel notch, as the system reports it.
constexpr int kWheelDelta = 120;

// The first visible row kept in range: 0 .. count - page (never negative).
int ClampTopRow(int top, int page, int count);
// The first visible row that shows row index, moving as little as possible.
int TopRowShowing(int index, int top, int page, int count);
// The first visible row after a wheel turn of delta (positive: away from
// the user, so up).
int TopRowAfterWheel(int delta, int top, int page, int count);

// A raised button with a small solid triangle pointing up or down (scroll
// bars, the drop-down button of a combo box).
void DrawArrowButton(TCanvas& canvas, const TRect& r, bool up, bool enabled);

// The bar at the right edge of the inner rectangle (inside the border).
TRect VScrollBarRect(const TRect& inner);
void DrawVScrollBar(TCanvas& canvas, const TRect& bar, int top, int page, int count, bool enabled);
// A left press at y on the bar: the new first row (an arrow moves one row,
// the track above or below the thumb one page).
int VScrollBarPress(const TRect& bar, int top, int page, int count, int y);

// The horizontal scroll bar of a grid (the vertical one's look, on its
// side); positions count scrollable columns. A press at x gives the new
// first column: an arrow moves one, the track beside the thumb a page.
void DrawHScrollBar(TCanvas& canvas, const TRect& bar, int first, int page, int count, bool enabled);
int HScrollBarPress(const TRect& bar, int first, int page, int count, int x);

}  // namespace qz
