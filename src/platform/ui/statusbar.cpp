/*
 * Implements status panels, the collection that owns them, and the status bar that draws them. A
 * panel's text or width setter calls its collection's Changed, which invalidates the bar, so these
 * edits show at the next paint. Paint lays the panels out left to right by width through PanelRect
 * and lets the last one fill the rest. When SimplePanel is set or no panel exists, it draws the
 * single simple text instead. Owner-drawn panels hand their text rectangle to OnDrawPanel, and
 * Canvas points at the paint canvas only while Paint runs.
 */
#include "platform/ui/statusbar.h"

namespace qz {

namespace {
const TEnumType& PanelStyleType() {
  static const TEnumType t{"TStatusPanelStyle", {"psText", "psOwnerDraw"}};
  return t;
}
const TEnumType& PanelBevelType() {
  static const TEnumType t{"TStatusPanelBevel", {"pbNone", "pbLowered", "pbRaised"}};
  return t;
}
void RegPanel(TClassInfo& ci) {
  TClassBuilder<TStatusPanel>(ci)
      .Str("Text", &TStatusPanel::Text, &TStatusPanel::SetText)
      .Int("Width", &TStatusPanel::Width, &TStatusPanel::SetWidth)
      .Enum("Alignment", &TStatusPanel::Alignment, &TStatusPanel::SetAlignment, AlignmentType())
      .Enum("Bevel", &TStatusPanel::Bevel, &TStatusPanel::SetBevel, PanelBevelType())
      .Enum("Style", &TStatusPanel::Style, &TStatusPanel::SetStyle, PanelStyleType());
}
void RegPanels(TClassInfo&) {}
// Panels is published as an object whose setter copies from the given collection, so the bar
// always keeps its own collection.
void RegStatusBar(TClassInfo& ci) {
  TClassBuilder<TStatusBar>(ci)
      .Obj("Panels", &TStatusBar::Panels, &TStatusBar::SetPanels, "TStatusPanels")
      .Bool("SimplePanel", &TStatusBar::SimplePanel, &TStatusBar::SetSimplePanel)
      .Str("SimpleText", &TStatusBar::SimpleText, &TStatusBar::SetSimpleText)
      .Bool("SizeGrip", &TStatusBar::SizeGrip, &TStatusBar::SetSizeGrip)
      .Event("OnDrawPanel", &TStatusBar::OnDrawPanel, "TDrawPanelEvent")
      .Factory();
}
}  // namespace

QZ_IMPLEMENT_CLASS(TStatusPanel, TPersistent, RegPanel)
QZ_IMPLEMENT_CLASS(TStatusPanels, TPersistent, RegPanels)
QZ_IMPLEMENT_CLASS(TStatusBar, TWinControl, RegStatusBar)

void TStatusPanel::SetText(const std::string& t) {
  text_ = t;
  // A panel without a collection changes its text silently; a panel with one invalidates the whole
  // bar.
  if (owner_) owner_->Changed();
}
void TStatusPanel::SetWidth(int w) {
  // A negative width is stored as 0, so a panel never moves the next panel's left edge backward.
  width_ = w < 0 ? 0 : w;
  if (owner_) owner_->Changed();
}
int TStatusPanel::Index() const {
  // Gives -1 for a panel without a collection, or for one that its collection no longer lists.
  return owner_ ? owner_->IndexOf(this) : -1;
}

TStatusPanels::~TStatusPanels() = default;

TStatusPanel* TStatusPanels::Add() {
  // The new panel's owner is this collection, so its setters notify it, and the vector owns the
  // panel.
  panels_.push_back(std::make_unique<TStatusPanel>(this));
  Changed();
  return panels_.back().get();
}
TStatusPanel* TStatusPanels::Items(int index) const {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  return panels_[size_t(index)].get();
}
void TStatusPanels::Delete(int index) {
  // Called for its bounds check alone: a bad index throws EStringListError before anything is
  // erased.
  Items(index);
  panels_.erase(panels_.begin() + index);
  Changed();
}
void TStatusPanels::Clear() {
  panels_.clear();
  Changed();
}
int TStatusPanels::IndexOf(const TStatusPanel* p) const {
  for (int i = 0; i < Count(); ++i)
    if (panels_[size_t(i)].get() == p) return i;
  return -1;
}
void TStatusPanels::Assign(const TPersistent* source) {
  // Any source that is not a panel collection is handed to the base Assign.
  auto* src = dynamic_cast<const TStatusPanels*>(source);
  if (!src) {
    TPersistent::Assign(source);
    return;
  }
  // Assigning a collection to itself returns here; otherwise the clear below would also empty the
  // source before the copy.
  if (src == this) return;
  // The old panels are destroyed here, so pointers to them obtained from earlier Items calls are
  // no longer valid.
  panels_.clear();
  for (int i = 0; i < src->Count(); ++i) {
    // Every Add and Text or Width setter already invalidates the bar. The final Changed covers an
    // empty source, where the loop adds nothing after the clear.
    TStatusPanel* p = Add();
    const TStatusPanel* s = src->Items(i);
    p->SetText(s->Text());
    p->SetWidth(s->Width());
    p->SetAlignment(s->Alignment());
    p->SetBevel(s->Bevel());
    p->SetStyle(s->Style());
  }
  Changed();
}
void TStatusPanels::Changed() {
  if (owner_) owner_->Invalidate();
}

// The bar owns its panel collection and is that collection's owner, so panel changes invalidate
// this bar.
TStatusBar::TStatusBar(TComponent* owner) : TWinControl(owner), panels_(new TStatusPanels(this)) {
  SetBounds(0, 0, 200, 19);
  SetAlign(alBottom);
  SetColor(clBtnFace);
}

// Widths accumulate from the left edge. For widths 100, 80 and 50 in a 300-pixel bar, the
// rectangles start at 0, 100 and 180, and the last one runs to 298 because it grows to 120. Each
// rectangle starts 2 pixels down and stops 2 pixels short of the next panel. An out-of-range index
// gives an empty rectangle.
TRect TStatusBar::PanelRect(int index) const {
  int left = 0;
  for (int i = 0; i < panels_->Count(); ++i) {
    int w = panels_->Items(i)->Width();
    // The last panel takes the rest of the bar.
    if (i == panels_->Count() - 1) w = std::max(w, Width() - left);
    if (i == index) return Rect(left, 2, left + w - 2, Height());
    left += w;
  }
  return TRect{};
}

void TStatusBar::Paint(TCanvas& canvas) {
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(ClientRect());
  // Canvas exposes this canvas only for the rest of this call, so OnDrawPanel handlers can draw
  // through the bar.
  paintCanvas_ = &canvas;
  auto sunken = [&](const TRect& r) {
    TRect x = r;
    Frame3D(canvas, x, clBtnShadow, clBtnHighlight, 1);
  };
  // With no panels, the simple text is drawn even when SimplePanel is off, but without the sunken
  // frame.
  if (simplePanel_ || panels_->Count() == 0) {
    TRect r = Rect(0, 2, Width(), Height());
    if (simplePanel_) sunken(r);
    DrawControlText(canvas, *this, simpleText_, Rect(r.Left + 2, r.Top, r.Right - 2, r.Bottom),
                    DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  } else {
    for (int i = 0; i < panels_->Count(); ++i) {
      TStatusPanel* p = panels_->Items(i);
      TRect r = PanelRect(i);
      if (p->Bevel() == pbLowered)
        sunken(r);
      else if (p->Bevel() == pbRaised)
        DrawEdgeRaised(canvas, r);
      TRect tr = Rect(r.Left + 2, r.Top + 1, r.Right - 2, r.Bottom - 1);
      // An owner-drawn panel gets the bar's font set on the canvas and no text of its own; its
      // bevel has already been drawn.
      if (p->Style() == psOwnerDraw) {
        UseControlFont(canvas, *this);
        OnDrawPanel(this, p, tr);
        continue;
      }
      // Left alignment adds no flag; the centre and right cases map to DT_CENTER and DT_RIGHT.
      uint32_t align = p->Alignment() == taCenter         ? DT_CENTER
                       : p->Alignment() == taRightJustify ? DT_RIGHT
                                                          : 0u;
      DrawControlText(canvas, *this, p->Text(), tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | align);
    }
  }
  // The grip is drawn after the panels, so it sits over whichever panel fills the bottom-right
  // corner.
  if (sizeGrip_) {
    canvas.Brush().SetStyle(bsSolid);
    for (int k = 0; k < 3; ++k) {
      int x = Width() - 4 - k * 4, y = Height() - 2;
      for (int j = 0; j < 10 - k * 4; ++j) {
        canvas.SetPixel(x + j - (10 - k * 4) + 4, y - j + 0, clBtnHighlight);
        canvas.SetPixel(x + j - (10 - k * 4) + 5, y - j + 0, clBtnShadow);
      }
    }
  }
  // Cleared so that Canvas returns null outside painting.
  paintCanvas_ = nullptr;
}

}  // namespace qz
