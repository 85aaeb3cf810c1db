// Status bar with panels (text, width, alignment, bevel, owner drawing).
#pragma once
#include <memory>
#include <vector>

#include "platform/ui/stdctrls.h"

namespace qz {

// Declared ahead because panels point at their collection and the collection points at its bar.
class TStatusBar;
class TStatusPanels;

enum TStatusPanelStyle { psText, psOwnerDraw };
enum TStatusPanelBevel { pbNone, pbLowered, pbRaised };

// One panel. Only its Text and Width setters notify the owning collection. Alignment, Bevel and
// Style just store the value and are shown at the bar's next paint.
class TStatusPanel : public TPersistent {
  QZ_CLASS(TStatusPanel)
 public:
  explicit TStatusPanel(TStatusPanels* owner) : owner_(owner) {}
  const std::string& Text() const { return text_; }
  void SetText(const std::string& t);
  int Width() const { return width_; }
  void SetWidth(int w);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a) { alignment_ = a; }
  TStatusPanelBevel Bevel() const { return bevel_; }
  void SetBevel(TStatusPanelBevel b) { bevel_ = b; }
  TStatusPanelStyle Style() const { return style_; }
  void SetStyle(TStatusPanelStyle s) { style_ = s; }
  int Index() const;

 private:
  // Not owned and may be null; when it is null, setters notify nobody and Index returns -1.
  TStatusPanels* owner_;
  std::string text_;
  // The default width in pixels; the last panel stretches past its width to the bar's right edge.
  int width_ = 50;
  TAlignment alignment_ = taLeftJustify;
  TStatusPanelBevel bevel_ = pbLowered;
  TStatusPanelStyle style_ = psText;
};

// Owns its panels through unique_ptr; Delete, Clear and Assign destroy the panels they remove.
class TStatusPanels : public TPersistent {
  QZ_CLASS(TStatusPanels)
 public:
  explicit TStatusPanels(TStatusBar* owner) : owner_(owner) {}
  ~TStatusPanels() override;
  TStatusPanel* Add();
  int Count() const { return int(panels_.size()); }
  TStatusPanel* Items(int index) const;  // raises for a bad index
  TStatusPanel* operator[](int index) const { return Items(index); }
  void Delete(int index);
  void Clear();
  int IndexOf(const TStatusPanel* p) const;
  void Assign(const TPersistent* source) override;
  void Changed();

 private:
  // Not owned; the bar it points at owns this collection.
  TStatusBar* owner_;
  std::vector<std::unique_ptr<TStatusPanel>> panels_;
};

using TDrawPanelEvent = TEvent<TObject*, TStatusPanel*, const TRect&>;

class TStatusBar : public TWinControl {
  QZ_CLASS(TStatusBar)
 public:
  explicit TStatusBar(TComponent* owner);
  TStatusPanels* Panels() const { return panels_.get(); }
  // A null argument is ignored; otherwise the panels are copied in, and the bar keeps its own
  // collection object.
  void SetPanels(TStatusPanels* p) {
    if (p) panels_->Assign(p);
  }
  bool SimplePanel() const { return simplePanel_; }
  void SetSimplePanel(bool v) {
    simplePanel_ = v;
    Invalidate();
  }
  const std::string& SimpleText() const { return simpleText_; }
  void SetSimpleText(const std::string& t) {
    simpleText_ = t;
    Invalidate();
  }
  bool SizeGrip() const { return sizeGrip_; }
  void SetSizeGrip(bool v) {
    sizeGrip_ = v;
    Invalidate();
  }
  TRect PanelRect(int index) const;
  void Paint(TCanvas& canvas) override;

  // Called during Paint for each psOwnerDraw panel, with the panel's inner text rectangle.
  TDrawPanelEvent OnDrawPanel;

 private:
  std::unique_ptr<TStatusPanels> panels_;
  bool simplePanel_ = false;
  std::string simpleText_;
  bool sizeGrip_ = true;
  // Set only while Paint runs and null at all other times.
  TCanvas* paintCanvas_ = nullptr;

 public:
  // Null outside Paint, so OnDrawPanel handlers are where drawing through it works.
  TCanvas* Canvas() const { return paintCanvas_; }
};

}  // namespace qz
