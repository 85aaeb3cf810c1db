// TDBLabel: a label that attaches itself to a control, beside it on a
// chosen side, and can take its caption from the control's data field.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/stdctrls.h"

namespace qz {

enum TPos { psTop, psLeft, psRight, psBottom };
const TEnumType& PosType();

// The error box text when a second label is attached to one control.
extern const char* const kDBLabelTwiceText;

// Display label of a data set's field: true and the label when the field
// exists. The data layer installs it; without one no caption is taken.
using TFieldLabelLookup = std::function<bool(TObject* dataSet, const std::string& field, std::string& label)>;
TFieldLabelLookup SetFieldLabelLookup(TFieldLabelLookup lookup);  // returns the previous one
// Through a control's published DataSource (its DataSet) and DataField.
bool FieldDisplayLabel(TObject* control, std::string& label);
// The same for a data source object and a field name.
bool FieldDisplayLabel(TObject* dataSource, const std::string& field, std::string& label);

// Where a label of the given size goes beside a control's bounds; a
// negative top or left becomes 0.
TPoint DBLabelPosition(const TRect& control, int labelWidth, int labelHeight, TPos pos, int gap);

class TDBLabel : public TLabel {
  QZ_CLASS(TDBLabel)
 public:
  explicit TDBLabel(TComponent* owner);

  // Refused with an error box when another TDBLabel of the label's parent
  // already serves the control.
  TWinControl* FocusControl() const { return TLabel::FocusControl(); }
  void SetFocusControl(TWinControl* c);
  bool AutoAlign() const { return autoAlign_; }
  void SetAutoAlign(bool v);
  bool AutoCaption() const { return autoCaption_; }
  void SetAutoCaption(bool v);
  TPos Pos() const { return pos_; }
  void SetPos(TPos p);
  uint8_t Gap() const { return gap_; }
  void SetGap(uint8_t g);

  // Caption from the data field, then the position beside the control.
  void Refresh();

 private:
  bool autoAlign_ = true;
  bool autoCaption_ = true;
  TPos pos_ = psLeft;
  uint8_t gap_ = 4;
};

}  // namespace qz
