/*
 * Implements the attached label. Its published properties are registered by name, and each setter
 * stores its value and calls Refresh. Refresh takes the caption from the bound control's data
 * field through an installable lookup, then moves the label beside that control. The lookup lives
 * in a function-local static that SetFieldLabelLookup swaps, and FieldDisplayLabel turns every
 * lookup failure into false so the caption stays.
 */
#include "controls/dblabel.h"

#include "controls/siblings.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/rtti.h"

namespace qz {

const char* const kDBLabelTwiceText = "不能同时有两个 DBLabel 指到同一个 Control.";

const TEnumType& PosType() {
  static const TEnumType t{"TPos", {"psTop", "psLeft", "psRight", "psBottom"}};
  return t;
}

namespace {
TFieldLabelLookup& Lookup() {
  // A default std::function is empty, so until the data layer installs a lookup FieldDisplayLabel
  // answers false.
  static TFieldLabelLookup lookup;
  return lookup;
}

TWinControl* GetFocus(TDBLabel& l) {
  return l.FocusControl();
}
void SetFocus(TDBLabel& l, TWinControl* c) {
  l.SetFocusControl(c);
}
int GetGap(TDBLabel& l) {
  return l.Gap();
}
void SetGapOrd(TDBLabel& l, int64_t v) {
  // Clamps the stored integer to a byte before narrowing: 300 becomes 255 and -5 becomes 0.
  l.SetGap(uint8_t(v < 0 ? 0 : v > 255 ? 255 : v));
}

void RegDBLabel(TClassInfo& ci) {
  TClassBuilder<TDBLabel>(ci)
      .Obj("FocusControl", &GetFocus, &SetFocus, "TWinControl")
      .Bool("AutoAlign", &TDBLabel::AutoAlign, &TDBLabel::SetAutoAlign)
      .Bool("AutoCaption", &TDBLabel::AutoCaption, &TDBLabel::SetAutoCaption)
      .Enum("Pos", &TDBLabel::Pos, &TDBLabel::SetPos, PosType())
      .Int("Gap", &GetGap, &SetGapOrd, "Byte")
      .Factory();
}
}  // namespace

QZ_IMPLEMENT_CLASS(TDBLabel, TLabel, RegDBLabel)

TFieldLabelLookup SetFieldLabelLookup(TFieldLabelLookup lookup) {
  TFieldLabelLookup previous = std::move(Lookup());
  Lookup() = std::move(lookup);
  return previous;
}

bool FieldDisplayLabel(TObject* dataSource, const std::string& field, std::string& label) {
  if (!dataSource || field.empty() || !Lookup()) return false;
  // The data set is read from the source's published DataSet property; a source without one gives
  // no label.
  TObject* dataSet = GetObjectPropByName(dataSource, "DataSet");
  if (!dataSet) return false;
  try {
    return Lookup()(dataSet, field, label);
  } catch (...) {
    return false;  // no such field: the caption stays
  }
}

bool FieldDisplayLabel(TObject* control, std::string& label) {
  if (!control || !HasProperty(control, "DataSource")) return false;
  return FieldDisplayLabel(GetObjectPropByName(control, "DataSource"), GetStrPropByName(control, "DataField"),
                           label);
}

TPoint DBLabelPosition(const TRect& c, int labelWidth, int labelHeight, TPos pos, int gap) {
  TPoint p;
  switch (pos) {
    case psTop:
      p = {c.Left, c.Top - labelHeight - gap};
      break;
    case psBottom:
      p = {c.Left, c.Bottom + gap};
      break;
    case psLeft:
    case psRight:
      p.X = pos == psLeft ? c.Left - labelWidth - gap : c.Right + gap;
      // Equal heights align the tops, otherwise the label is centred: control height 21 and label
      // height 13 give Top + 10 - 6 = Top + 4.
      p.Y = c.Height() == labelHeight ? c.Top : c.Top + c.Height() / 2 - labelHeight / 2;
      break;
  }
  // Keeps the label inside the parent: psTop with control Top 10, label height 13 and gap 4 gives
  // -7, which is stored as 0.
  if (p.X < 0) p.X = 0;
  if (p.Y < 0) p.Y = 0;
  return p;
}

TDBLabel::TDBLabel(TComponent* owner) : TLabel(owner) {
  SetCaption("挂靠标签");
}

void TDBLabel::SetFocusControl(TWinControl* c) {
  // Re-binding the current control returns at once, with no sibling search or Refresh; nullptr
  // skips the search and unbinds.
  if (c && c == FocusControl()) return;
  if (c) {
    for (TDBLabel* other : SiblingsOfKind<TDBLabel>(*this))
      if (other->FocusControl() == c) {
        MessageDlg(kDBLabelTwiceText, mtError, DlgBtn(mbOK));
        return;
      }
  }
  TLabel::SetFocusControl(c);
  Refresh();
}

void TDBLabel::SetAutoAlign(bool v) {
  autoAlign_ = v;
  Refresh();
}

void TDBLabel::SetAutoCaption(bool v) {
  autoCaption_ = v;
  Refresh();
}

void TDBLabel::SetPos(TPos p) {
  pos_ = p;
  Refresh();
}

void TDBLabel::SetGap(uint8_t g) {
  gap_ = g;
  Refresh();
}

void TDBLabel::Refresh() {
  TWinControl* c = FocusControl();
  // An unbound label keeps its caption and place.
  if (!c) return;
  if (autoCaption_) {
    std::string label;
    if (FieldDisplayLabel(c, label)) SetCaption(label);
  }
  if (autoAlign_) {
    TPoint p = DBLabelPosition(c->BoundsRect(), Width(), Height(), pos_, gap_);
    SetBounds(p.X, p.Y, Width(), Height());
  }
}

}  // namespace qz
