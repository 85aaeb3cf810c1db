/*
 * Provides edits that own a label, kept through TEditLabelLink, and a data-field edit that can add
 * a lookup button. Each edit passes its bounds, parent, visibility and enabled hooks to the link,
 * which moves, reparents, shows or enables the label to match. TQzDBEdit routes bounds changes
 * through the virtual PlaceAttached, so TQzBtnDBEdit moves its button on the same path. The
 * button's click asks the form for the lookup unless OnDialog is set. The label and the button are
 * held by weak reference, so once either is freed its getters answer empty values.
 */
#include "controls/qzedit.h"

#include "controls/dblabel.h"
#include "controls/f2button.h"

namespace qz {

const TEnumType& LabelPositionType() {
  static const TEnumType t{"TLabelPosition", {"lpAbove", "lpBelow", "lpLeft", "lpRight"}};
  return t;
}

namespace {
template <class E>
void RegLabelled(TClassBuilder<E>& b) {
  b.Str(
       "Caption", [](E& e) { return e.Caption(); }, [](E& e, const std::string& v) { e.SetCaption(v); })
      .Enum("LabelPosition", &E::LabelPosition, &E::SetLabelPosition, LabelPositionType())
      .Int("LabelSpacing", &E::LabelSpacing, &E::SetLabelSpacing)
      .Obj("EditLabel", &E::EditLabel, "TBoundLabel");
}

void RegQzEdit(TClassInfo& ci) {
  TClassBuilder<TQzEdit> b(ci);
  RegLabelled(b);
  b.Factory();
}

void RegQzDBEdit(TClassInfo& ci) {
  TClassBuilder<TQzDBEdit> b(ci);
  RegLabelled(b);
  b.Obj("DataSource", &TQzDBEdit::DataSource, &TQzDBEdit::SetDataSource, "TDataSource")
      .Str("DataField", &TQzDBEdit::DataField, &TQzDBEdit::SetDataField)
      .Factory();
}

void RegQzBtnDBEdit(TClassInfo& ci) {
  TClassBuilder<TQzBtnDBEdit>(ci)
      .Int("ButtonSpacing", &TQzBtnDBEdit::ButtonSpacing, &TQzBtnDBEdit::SetButtonSpacing)
      .Int("GlyphIndex", &TQzBtnDBEdit::GlyphIndex, &TQzBtnDBEdit::SetGlyphIndex)
      .Str("ButtonHint", &TQzBtnDBEdit::ButtonHint, &TQzBtnDBEdit::SetButtonHint)
      .Obj("F2Button", &TQzBtnDBEdit::F2Button, "TGSpeedButton")
      .Event("OnDialog", &TQzBtnDBEdit::OnDialog)
      .Factory();
}
}  // namespace

QZ_IMPLEMENT_CLASS(TQzEdit, TEdit, RegQzEdit)
QZ_IMPLEMENT_CLASS(TQzDBEdit, TEdit, RegQzDBEdit)
QZ_IMPLEMENT_CLASS(TQzBtnDBEdit, TQzDBEdit, RegQzBtnDBEdit)

TPoint EditLabelPosition(const TRect& e, int labelWidth, int labelHeight, TLabelPosition pos, int spacing) {
  switch (pos) {
    case lpAbove:
      return {e.Left, e.Top - labelHeight - spacing};
    case lpBelow:
      return {e.Left, e.Bottom + spacing};
    case lpLeft:
      // Centred vertically: edit height 21 and label height 13 give Top + 4. Unlike
      // DBLabelPosition nothing is clamped, so the result may be negative.
      return {e.Left - labelWidth - spacing, e.Top + (e.Height() - labelHeight) / 2};
    case lpRight:
      return {e.Right + spacing, e.Top + (e.Height() - labelHeight) / 2};
  }
  // Reached only for a value outside the enumeration, and gives the edit's top-left.
  return {e.Left, e.Top};
}

// ---- TEditLabelLink ----------------------------------------------------------

TEditLabelLink::TEditLabelLink(TWinControl& edit) : edit_(edit) {
  // Owned by the edit; its name matches the published EditLabel property.
  auto* label = new TLabel(&edit);
  label->SetName("EditLabel");
  label->SetCaption("");
  label->SetFocusControl(&edit);
  label_ = label;
}

std::string TEditLabelLink::Caption() const {
  TLabel* l = label_.Get();
  return l ? l->Caption() : std::string();
}

void TEditLabelLink::SetCaption(const std::string& text) {
  if (TLabel* l = label_.Get()) {
    l->SetCaption(text);
    // Place reads the label's current size, so it runs after the text changes.
    Place();
  }
}

void TEditLabelLink::SetPosition(TLabelPosition p) {
  position_ = p;
  Place();
}

void TEditLabelLink::SetSpacing(int v) {
  if (v < 0) return;
  spacing_ = v;
  Place();
}

void TEditLabelLink::Place() {
  TLabel* l = label_.Get();
  if (!l) return;
  TPoint p = EditLabelPosition(edit_.BoundsRect(), l->Width(), l->Height(), position_, spacing_);
  l->SetBounds(p.X, p.Y, l->Width(), l->Height());
}

void TEditLabelLink::FollowParent() {
  if (TLabel* l = label_.Get()) {
    // The label sits in the edit's parent, not in the edit, so both share coordinates and Place
    // can use the edit's BoundsRect directly.
    l->SetParent(edit_.Parent());
    Place();
  }
}

void TEditLabelLink::FollowVisible() {
  if (TLabel* l = label_.Get()) l->SetVisible(edit_.Visible());
}

void TEditLabelLink::FollowEnabled() {
  if (TLabel* l = label_.Get()) l->SetEnabled(edit_.Enabled());
}

// ---- TQzEdit -------------------------------------------------------------------

TQzEdit::TQzEdit(TComponent* owner) : TEdit(owner), link_(*this) {}

void TQzEdit::BoundsChanged() {
  TEdit::BoundsChanged();
  link_.Place();
}

void TQzEdit::ParentChanged() {
  TEdit::ParentChanged();
  link_.FollowParent();
}

void TQzEdit::VisibleChanged() {
  TEdit::VisibleChanged();
  link_.FollowVisible();
}

void TQzEdit::EnabledChanged() {
  TEdit::EnabledChanged();
  link_.FollowEnabled();
}

// ---- TQzDBEdit -----------------------------------------------------------------

TQzDBEdit::TQzDBEdit(TComponent* owner) : TEdit(owner), link_(*this) {}

void TQzDBEdit::SetDataField(const std::string& field) {
  dataField_ = field;
  std::string label;
  // Outside design time the caption is left alone; a missing source, an empty field or a failed
  // lookup also leaves it unchanged.
  if (Designing() && FieldDisplayLabel(DataSource(), field, label)) SetCaption(label);
}

void TQzDBEdit::BoundsChanged() {
  TEdit::BoundsChanged();
  PlaceAttached();
}

void TQzDBEdit::ParentChanged() {
  TEdit::ParentChanged();
  link_.FollowParent();
}

void TQzDBEdit::VisibleChanged() {
  TEdit::VisibleChanged();
  link_.FollowVisible();
}

void TQzDBEdit::EnabledChanged() {
  TEdit::EnabledChanged();
  link_.FollowEnabled();
}

// ---- TQzBtnDBEdit --------------------------------------------------------------

TQzBtnDBEdit::TQzBtnDBEdit(TComponent* owner) : TQzDBEdit(owner) {
  // Owned by the edit; its name matches the published F2Button property.
  auto* b = new TGSpeedButton(this);
  b->SetName("F2Button");
  b->SetFlat(true);
  b->SetGlyphIndex(8);
  b->OnClick = TNotifyEvent::Bind<&TQzBtnDBEdit::ButtonClick>(this);
  button_ = b;
  // Places the label and the button for the current bounds; inside this constructor the virtual
  // call resolves to this class's own PlaceAttached.
  PlaceAttached();
}

void TQzBtnDBEdit::SetButtonSpacing(int v) {
  buttonSpacing_ = v;
  PlaceAttached();
}

int TQzBtnDBEdit::GlyphIndex() const {
  TGSpeedButton* b = button_.Get();
  return b ? b->GlyphIndex() : 0;
}

void TQzBtnDBEdit::SetGlyphIndex(int n) {
  if (TGSpeedButton* b = button_.Get()) b->SetGlyphIndex(n);
}

std::string TQzBtnDBEdit::ButtonHint() const {
  TGSpeedButton* b = button_.Get();
  return b ? b->Hint() : std::string();
}

void TQzBtnDBEdit::SetButtonHint(const std::string& hint) {
  if (TGSpeedButton* b = button_.Get()) b->SetHint(hint);
}

void TQzBtnDBEdit::PlaceAttached() {
  TQzDBEdit::PlaceAttached();
  // A square of the edit's height at its right: Left 10, Width 100, spacing 2 and Height 21 give
  // (112, Top, 21, 21).
  if (TGSpeedButton* b = button_.Get())
    b->SetBounds(Left() + Width() + buttonSpacing_, Top(), Height(), Height());
}

void TQzBtnDBEdit::ParentChanged() {
  TQzDBEdit::ParentChanged();
  // The button follows into the new parent and is then placed again in that parent's coordinates.
  if (TGSpeedButton* b = button_.Get()) b->SetParent(Parent());
  PlaceAttached();
}

void TQzBtnDBEdit::VisibleChanged() {
  TQzDBEdit::VisibleChanged();
  if (TGSpeedButton* b = button_.Get()) b->SetVisible(Visible());
}

void TQzBtnDBEdit::EnabledChanged() {
  TQzDBEdit::EnabledChanged();
  if (TGSpeedButton* b = button_.Get()) b->SetEnabled(Enabled());
}

void TQzBtnDBEdit::ButtonClick(TObject*) {
  if (OnDialog) {
    OnDialog(this);
    return;
  }
  // Focuses this edit and sends its form WM_F2REQUEST, as a bound TF2Button does.
  RequestF2Lookup(this);
}

}  // namespace qz
