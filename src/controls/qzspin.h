// TQzSpinEdit: a spin edit that keeps signs out of the middle of its text
// and reports no change while the text is blank.
#pragma once
#include <string>

#include "platform/ui/spin.h"

namespace qz {

// The text after dropping the last character for a "+" past the first
// position, then again for a "-".
std::string TrimSpinSigns(std::string text);

class TQzSpinEdit : public TSpinEdit {
  QZ_CLASS(TQzSpinEdit)
 public:
  explicit TQzSpinEdit(TComponent* owner) : TSpinEdit(owner) {}

 protected:
  void Change() override;
};

}  // namespace qz
