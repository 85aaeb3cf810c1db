#include "platform/ui/hintwindow.h"

#include <algorithm>

#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace qz {

namespace {

// The pointer's height: the hint opens below the arrow, not under it.
constexpr int kPointerHeight = 20;
// Text inset from the frame, as the platform's tool tip draws it.
constexpr int kMargin = 2;

constexpr uint32_t kHintFlags = DT_LEFT | DT_NOPREFIX | DT_WORDBREAK;

}  // namespace

std::string GetHint(const TControl* control) {
  for (const TControl* c = control; c; c = c->Parent())
    if (!c->Hint().empty()) return c->Hint();
  return std::string();
}

THintWindow::THintWindow(const TFont& font) : font_(std::make_unique<TFont>()) {
  font_->Assign(&font);
}

TCustomForm* THintWindow::Form() const {
  TControl* c = control_.Get();
  return c ? GetParentForm(c) : nullptr;
}

TSize THintWindow::CalcHintSize(const std::string& text) const {
  TCanvas canvas;
  canvas.Font().Assign(font_.get());
  TRect r{0, 0, Screen().Width(), 0};
  DrawText(canvas, text, r, kHintFlags | DT_CALCRECT);
  // Frame (one pixel each side), the margin left and right, the margin on top.
  return TSize{r.Width() + 2 * kMargin + 2 * 1 + 2, r.Height() + kMargin + 2 * 1};
}

void THintWindow::ActivateHint(TControl* control, const std::string& text, TPoint pointer) {
  TSize size = CalcHintSize(text);
  int x = pointer.X, y = pointer.Y + kPointerHeight;
  // Kept on the screen: moved left at the right edge, above the pointer at the bottom.
  x = std::clamp(x, 0, std::max(0, Screen().Width() - size.cx));
  if (y + size.cy > Screen().Height()) y = std::max(0, pointer.Y - size.cy);
  bounds_ = Bounds(x, y, size.cx, size.cy);
  text_ = text;
  control_ = control;
  visible_ = true;
}

void THintWindow::ReleaseHandle() {
  visible_ = false;
  control_ = nullptr;
  text_.clear();
}

void THintWindow::Paint(TCanvas& canvas) const {
  TRect r = Rect(0, 0, bounds_.Width(), bounds_.Height());
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clInfoBk);
  canvas.FillRect(r);
  canvas.Brush().SetColor(clBlack);
  canvas.FrameRect(r);
  canvas.Font().Assign(font_.get());
  canvas.Font().SetColor(clInfoText);
  canvas.Brush().SetStyle(bsClear);
  TRect tr = Rect(1 + kMargin, 1 + kMargin, r.Right - 1, r.Bottom - 1);
  DrawText(canvas, text_, tr, kHintFlags);
}

bool THintWindow::RenderToBitmap(TBitmap& out) const {
  if (bounds_.Width() <= 0 || bounds_.Height() <= 0) return false;
  out.SetSize(bounds_.Width(), bounds_.Height());
  Paint(out.Canvas());
  return true;
}

}  // namespace qz
