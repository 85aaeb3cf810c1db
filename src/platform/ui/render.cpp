/*
 * Paints a control tree onto a canvas and from there into a 24-bit bitmap or PNG. PaintControlTree
 * erases a windowed control with its colour, runs its Paint, then hands off to PaintChildren.
 * PaintChildren recurses back into PaintControlTree for each visible child, with the origin moved
 * to the child and drawing clipped to its bounds. For a form, RenderToBitmap first draws the frame
 * and a gradient caption bar with its buttons and title. It then shifts the origin past the border
 * and caption to paint the client area and the children.
 */
#include "platform/ui/render.h"

#include <algorithm>

#include "platform/ui/canvas.h"
#include "platform/ui/form.h"

namespace qz {

namespace {

void PaintChildren(TCanvas& canvas, TWinControl& parent) {
  // A copy: a paint handler may add or remove controls.
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
  const std::vector<TControl*> children = parent.ControlList();
  // Pass 0 paints the non-windowed children and pass 1 the windowed ones, so windowed children
  // cover graphic ones; each pass keeps the list order.
  for (int pass = 0; pass < 2; ++pass) {
    for (TControl* child : children) {
      if (!child->Visible() || child->IsWindowed() != (pass == 1)) continue;
      // Save and Restore keep each child's translation and clip from leaking into its siblings.
      canvas.Save();
      canvas.Translate(child->Left(), child->Top());
      canvas.IntersectClip(Rect(0, 0, child->Width(), child->Height()));
      PaintControlTree(canvas, *child);
      canvas.Restore();
    }
  }
}

void DrawCaptionButton(TCanvas& canvas, const TRect& r, int kind) {
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clBtnFace);
  canvas.FillRect(r);
  DrawEdgeRaised(canvas, r);
  canvas.Brush().SetColor(clBtnText);
  int cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
  switch (kind) {
    case 0:  // close: a cross
      // Seven steps along both diagonals from cy-3 to cy+3, each a 2x1 block, form the cross.
      for (int k = -3; k <= 3; ++k) {
        canvas.FillRect(Rect(cx + k - 1, cy + k - 1, cx + k + 1, cy + k));
        canvas.FillRect(Rect(cx + k - 1, cy - k - 1, cx + k + 1, cy - k));
      }
      break;
    case 1:  // maximise: a window
      canvas.FrameRect(Rect(cx - 4, cy - 4, cx + 5, cy + 4));
      canvas.FillRect(Rect(cx - 4, cy - 3, cx + 5, cy - 2));
      break;
    default:  // minimise: a bar
      canvas.FillRect(Rect(cx - 4, cy + 2, cx + 2, cy + 4));
      break;
  }
}

void PaintFormFrame(TCanvas& canvas, TCustomForm& form) {
  TRect r = Rect(0, 0, form.Width(), form.Height());
  int b = form.BorderWidth();
  int caption = form.CaptionHeight();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clBtnFace);
  canvas.FillRect(r);
  if (b > 0) {
    TRect x = r;
    // Two one-pixel bevels: an outer light and dark-shadow pair, then a highlight and shadow pair.
    Frame3D(canvas, x, cl3DLight, cl3DDkShadow, 1);
    Frame3D(canvas, x, clBtnHighlight, clBtnShadow, 1);
  }
  if (caption <= 0) return;
  // The bar sits inside the border and is caption-1 pixels tall: with b=4 and caption=19 it spans
  // Top 4 to Bottom 22.
  TRect bar = Rect(b, b, form.Width() - b, b + caption - 1);
  // The caption bar shades from the active caption colour to its gradient partner.
  uint32_t from = ColorToRGB(clActiveCaption), to = ColorToRGB(SysColor(27));
  // w is at least 1 so the divide in mix is sound. Column i gets a+(c-a)*i/w, so with a=0, c=200
  // and w=100, column 50 gets 100.
  int w = std::max(1, bar.Width());
  for (int i = 0; i < bar.Width(); ++i) {
    auto mix = [&](int a, int c) { return a + (c - a) * i / w; };
    TColor col = TColor(RGB(mix(GetRValue(from), GetRValue(to)), mix(GetGValue(from), GetGValue(to)),
                            mix(GetBValue(from), GetBValue(to))));
    canvas.Brush().SetColor(col);
    canvas.FillRect(Rect(bar.Left + i, bar.Top, bar.Left + i + 1, bar.Bottom));
  }
  int right = bar.Right - 2;
  // Buttons are laid out right to left. With a 17-pixel bar, bh=13 and bw=15: close takes
  // right-15..right, a 2-pixel gap follows, then maximise and minimise sit side by side.
  int bh = std::max(4, bar.Height() - 4), bw = bh + 2;
  TBorderIcons icons = form.BorderIcons();
  if (icons & biSystemMenu) {
    DrawCaptionButton(canvas, Rect(right - bw, bar.Top + 2, right, bar.Top + 2 + bh), 0);
    right -= bw + 2;
    // Maximise and minimise are drawn as a pair when either flag is set, and only beside the close
    // button.
    if (icons & (biMinimize | biMaximize)) {
      DrawCaptionButton(canvas, Rect(right - bw, bar.Top + 2, right, bar.Top + 2 + bh), 1);
      right -= bw;
      DrawCaptionButton(canvas, Rect(right - bw, bar.Top + 2, right, bar.Top + 2 + bh), 2);
      right -= bw;
    }
  }
  canvas.Font().Assign(form.Font());
  // The frame is the system's: its text is read in the system code page,
  // whatever character set the form's own font was switched to (a Big5
  // interface keeps the GB caption of a GB system).
  canvas.Font().SetCharset(DEFAULT_CHARSET);
  canvas.Font().SetStyle(fsBold);
  canvas.Font().SetColor(clCaptionText);
  canvas.Brush().SetStyle(bsClear);
  // The title runs from 4 pixels inside the bar to 4 pixels before the leftmost button drawn;
  // DT_END_ELLIPSIS shortens what does not fit.
  TRect text = Rect(bar.Left + 4, bar.Top, right - 4, bar.Bottom);
  DrawText(canvas, form.Caption(), text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

}  // namespace

void PaintControlTree(TCanvas& canvas, TControl& control) {
  auto* win = dynamic_cast<TWinControl*>(&control);
  if (win) {
    // Windows erase their background with their colour before painting.
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(control.Color());
    canvas.FillRect(Rect(0, 0, control.Width(), control.Height()));
  }
  // Save and Restore undo whatever Paint changes on the canvas before the children are drawn.
  canvas.Save();
  control.Paint(canvas);
  canvas.Restore();
  if (win) PaintChildren(canvas, *win);
}

bool RenderToBitmap(TWinControl& root, TBitmap& out) {
  // A root without area gives false, and the bitmap is left untouched.
  if (root.Width() <= 0 || root.Height() <= 0) return false;
  out.SetPixelFormat(pf24bit);
  out.SetSize(root.Width(), root.Height());
  TCanvas& canvas = out.Canvas();
  if (auto* form = dynamic_cast<TCustomForm*>(&root)) {
    PaintFormFrame(canvas, *form);
    int b = form->BorderWidth();
    TRect client = form->ClientRect();
    canvas.Save();
    // From here on the client area starts at the shifted origin; ClientRect is used in these
    // coordinates both as the clip and as the area filled with the form's colour.
    canvas.Translate(b, b + form->CaptionHeight());
    canvas.IntersectClip(client);
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(form->Color());
    canvas.FillRect(client);
    // This inner Save and Restore shields the children from Paint's changes, as PaintControlTree
    // does.
    canvas.Save();
    form->Paint(canvas);
    canvas.Restore();
    PaintChildren(canvas, *form);
    canvas.Restore();
    return true;
  }
  PaintControlTree(canvas, root);
  return true;
}

bool RenderToPng(TWinControl& root, const std::string& path) {
  TBitmap bmp;
  if (!RenderToBitmap(root, bmp)) return false;
  // False when there was nothing to render or when SaveToPng fails.
  return bmp.SaveToPng(path);
}

}  // namespace qz
