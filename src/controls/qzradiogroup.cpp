/*
 * Builds a radio group whose buttons are TQzGroupButtons, created by CreateButton. Each button
 * asks its parent group before it reacts to a click. Keys the button leaves unhandled are passed
 * on to the group. RadioGroupRows works out how many rows a given column count needs.
 */
#include "controls/qzradiogroup.h"

namespace qz {

namespace {
// TQzGroupButton publishes nothing beyond its base class.
void RegNothing(TClassInfo&) {}
void RegQzRadioGroup(TClassInfo& ci) {
  TClassBuilder<TQzRadioGroup>(ci).Factory();
}
}  // namespace

QZ_IMPLEMENT_CLASS(TQzGroupButton, TQzRadioButton, RegNothing)
QZ_IMPLEMENT_CLASS(TQzRadioGroup, TCustomRadioGroup, RegQzRadioGroup)

int RadioGroupRows(int count, int columns) {
  // Columns are clamped to the range 1 to 16. For example, 7 items in 3 columns give (7+2)/3 = 3
  // rows. A count of zero or less gives 0 rows.
  if (columns < 1) columns = 1;
  if (columns > 16) columns = 16;
  return count <= 0 ? 0 : (count + columns - 1) / columns;
}

TQzGroupButton::TQzGroupButton(TQzRadioGroup* group) : TQzRadioButton(group) {}

void TQzGroupButton::Click() {
  auto* group = dynamic_cast<TCustomRadioGroup*>(Parent());
  // A read-only group swallows the click, so the checked button does not change.
  if (group && !group->CanModify()) return;
  TQzRadioButton::Click();
}

void TQzGroupButton::KeyDown(uint16_t& key, TShiftState shift) {
  TQzRadioButton::KeyDown(key, shift);
  // The group sees the key only when the button's own handling left it nonzero, so a key the
  // button consumed is not handled twice.
  if (auto* group = dynamic_cast<TCustomRadioGroup*>(Parent()); group && key) group->KeyDown(key, shift);
}

void TQzGroupButton::KeyPress(char& key) {
  TQzRadioButton::KeyPress(key);
  if (auto* group = dynamic_cast<TCustomRadioGroup*>(Parent()); group && key) group->KeyPress(key);
}

TButtonControl* TQzRadioGroup::CreateButton() {
  return new TQzGroupButton(this);
}

}  // namespace qz
