// TQzRadioGroup: a radio group whose buttons are TQzGroupButtons, painting
// their captions themselves.
#pragma once
#include "controls/qzradiobutton.h"
#include "platform/ui/extctrls.h"

namespace qz {

// Rows of a radio group: as many as the fullest column needs.
int RadioGroupRows(int count, int columns);

class TQzRadioGroup;

// A button of a TQzRadioGroup: clicks only when the group allows changes;
// its keys go to the group.
class TQzGroupButton : public TQzRadioButton {
  QZ_CLASS(TQzGroupButton)
 public:
  explicit TQzGroupButton(TQzRadioGroup* group);
  void Click() override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char& key) override;
};

class TQzRadioGroup : public TCustomRadioGroup {
  QZ_CLASS(TQzRadioGroup)
 public:
  explicit TQzRadioGroup(TComponent* owner) : TCustomRadioGroup(owner) {}

 protected:
  TButtonControl* CreateButton() override;
};

}  // namespace qz
