// The shell's answer to modal forms and message boxes: the platform's
// recording driver, answering from the script's queue, and a line on the
// shell's output for every box and form, as it was shown and answered.
#pragma once
#include <ostream>

#include "platform/ui/inputdriver.h"

namespace qz {

class TShellInputDriver : public TRecordingDriver {
 public:
  explicit TShellInputDriver(std::ostream& out) : out_(out) {}
  void ModalForm(TCustomForm& form) override;

 private:
  std::ostream& out_;
};

// "box error \"Caption\" [OK \"确定\"] \"text\" -> OK": texts decoded by the
// box's font as the screen would show them, as UTF-8.
std::string DescribeBox(const TShownBox& box, int charset);

}  // namespace qz
