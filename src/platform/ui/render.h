// Rendering a form (or any windowed control) with every visible control to
// a bitmap or a PNG file, in the classic look: frame and caption bar,
// button-face grey, 3-D bevels, the design fonts.
#pragma once
#include <string>

#include "platform/ui/bitmap.h"
#include "platform/ui/control.h"

namespace qz {

// Paints a control and its visible children with the control's top left at
// the canvas origin (graphic children first, then windowed ones, each in
// z-order, as windows stack over their parent's drawing).
void PaintControlTree(TCanvas& canvas, TControl& control);

// The whole window: for a form its frame and caption bar, then its client
// area. The bitmap takes the window's size.
bool RenderToBitmap(TWinControl& root, TBitmap& out);
bool RenderToPng(TWinControl& root, const std::string& path);

}  // namespace qz
