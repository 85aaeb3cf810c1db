// The hint window: the small tool tip that shows a control's Hint when the
// pointer has rested on it for the application's hint pause, in the classic
// look (info-yellow, one-pixel black frame, the screen's hint font).
// The application decides when it shows (TApplication::Idle with its clock);
// this is the window itself: text, place and painting.
#pragma once
#include <memory>
#include <string>

#include "platform/ui/bitmap.h"
#include "platform/ui/canvas.h"
#include "platform/ui/control.h"
#include "platform/ui/font.h"

namespace qz {

class THintWindow {
 public:
  // The font is copied: a hint window keeps the hint font it was made
  // with, as the platform's does, until the application makes it again.
  explicit THintWindow(const TFont& font);

  bool Visible() const { return visible_ && control_.Get() != nullptr; }
  const std::string& Text() const { return text_; }
  // The control whose hint is up, and the form it sits on.
  TControl* Control() const { return control_.Get(); }
  TCustomForm* Form() const;
  // Screen coordinates (the model's screen).
  TRect BoundsRect() const { return bounds_; }
  const TFont& Font() const { return *font_; }

  // The window's size for a text: the text's lines (a long one broken at
  // the screen width), two pixels of margin and the frame.
  TSize CalcHintSize(const std::string& text) const;
  // Shows the text below the pointer (screen point), kept on the screen.
  void ActivateHint(TControl* control, const std::string& text, TPoint pointer);
  void ReleaseHandle();

  // Draws the window at the canvas origin; the bitmap takes its size.
  void Paint(TCanvas& canvas) const;
  bool RenderToBitmap(TBitmap& out) const;

 private:
  std::unique_ptr<TFont> font_;
  std::string text_;
  TWeakRef<TControl> control_;
  TRect bounds_{};
  bool visible_ = false;
};

// The text a control shows as its hint: its own, else the first non-empty
// hint up its parents.
std::string GetHint(const TControl* control);

}  // namespace qz
