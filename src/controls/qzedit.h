// Edits that carry their own label ("EditLabel"): TQzEdit, the data-field
// edit TQzDBEdit, and TQzBtnDBEdit with a lookup button ("F2Button").
#pragma once
#include <string>

#include "controls/gspdbtn.h"
#include "platform/ui/stdctrls.h"

namespace qz {

enum TLabelPosition { lpAbove, lpBelow, lpLeft, lpRight };
const TEnumType& LabelPositionType();

// Where a label of the given size goes beside an edit's bounds.
TPoint EditLabelPosition(const TRect& edit, int labelWidth, int labelHeight, TLabelPosition pos, int spacing);

// The label an edit owns and keeps beside itself: it follows the edit's
// parent, enabled state and visibility; if it is freed the edit forgets it.
class TEditLabelLink {
 public:
  explicit TEditLabelLink(TWinControl& edit);
  TLabel* Label() const { return label_.Get(); }
  std::string Caption() const;
  void SetCaption(const std::string& text);
  TLabelPosition Position() const { return position_; }
  void SetPosition(TLabelPosition p);
  int Spacing() const { return spacing_; }
  void SetSpacing(int v);  // below 0: ignored
  void Place();
  void FollowParent();
  void FollowVisible();
  void FollowEnabled();

 private:
  TWinControl& edit_;
  TWeakRef<TLabel> label_;
  TLabelPosition position_ = lpLeft;
  int spacing_ = 4;
};

class TQzEdit : public TEdit {
  QZ_CLASS(TQzEdit)
 public:
  explicit TQzEdit(TComponent* owner);

  TLabel* EditLabel() const { return link_.Label(); }
  // The label's text ("" without a label); the edit's own text is Text.
  std::string Caption() const { return link_.Caption(); }
  void SetCaption(const std::string& text) { link_.SetCaption(text); }
  TLabelPosition LabelPosition() const { return link_.Position(); }
  void SetLabelPosition(TLabelPosition p) { link_.SetPosition(p); }
  int LabelSpacing() const { return link_.Spacing(); }
  void SetLabelSpacing(int v) { link_.SetSpacing(v); }

 protected:
  void BoundsChanged() override;
  void ParentChanged() override;
  void VisibleChanged() override;
  void EnabledChanged() override;

 private:
  TEditLabelLink link_;
};

// The platform has no data-aware edit: this one keeps DataSource and
// DataField itself, for captions taken from the field's display label.
class TQzDBEdit : public TEdit {
  QZ_CLASS(TQzDBEdit)
 public:
  explicit TQzDBEdit(TComponent* owner);

  TLabel* EditLabel() const { return link_.Label(); }
  std::string Caption() const { return link_.Caption(); }
  void SetCaption(const std::string& text) { link_.SetCaption(text); }
  TLabelPosition LabelPosition() const { return link_.Position(); }
  void SetLabelPosition(TLabelPosition p) { link_.SetPosition(p); }
  int LabelSpacing() const { return link_.Spacing(); }
  void SetLabelSpacing(int v) { link_.SetSpacing(v); }

  TComponent* DataSource() const { return dataSource_.Get(); }
  void SetDataSource(TComponent* ds) { dataSource_ = ds; }
  const std::string& DataField() const { return dataField_; }
  // While designing, also takes the field's display label as Caption.
  void SetDataField(const std::string& field);

 protected:
  void BoundsChanged() override;
  void ParentChanged() override;
  void VisibleChanged() override;
  void EnabledChanged() override;
  // Places what follows the edit (the label; descendants add theirs).
  virtual void PlaceAttached() { link_.Place(); }

  TEditLabelLink link_;

 private:
  TWeakRef<TComponent> dataSource_;
  std::string dataField_;
};

class TQzBtnDBEdit : public TQzDBEdit {
  QZ_CLASS(TQzBtnDBEdit)
 public:
  explicit TQzBtnDBEdit(TComponent* owner);

  TGSpeedButton* F2Button() const { return button_.Get(); }
  int ButtonSpacing() const { return buttonSpacing_; }
  void SetButtonSpacing(int v);
  int GlyphIndex() const;
  void SetGlyphIndex(int n);
  std::string ButtonHint() const;
  void SetButtonHint(const std::string& hint);

  // Replaces the default lookup (Sender = the edit).
  TNotifyEvent OnDialog;

 protected:
  void ParentChanged() override;
  void VisibleChanged() override;
  void EnabledChanged() override;
  void PlaceAttached() override;

 private:
  void ButtonClick(TObject* sender);
  TWeakRef<TGSpeedButton> button_;
  int buttonSpacing_ = 2;
};

}  // namespace qz
