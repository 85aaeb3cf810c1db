// TfrmRunningWinC: the small window a report action shows while the report
// opens: a borderless aqua strip centred on the report form with a red
// "please wait" line and the system's find-file animation.
#pragma once
#include "forms/qzform.h"

namespace qz {

class TLabel;
class TAnimate;

class TfrmRunningWinC : public TQZForm {
  QZ_CLASS(TfrmRunningWinC)
 public:
  explicit TfrmRunningWinC(TComponent* owner);

  // Starts (true) or stops the animation.
  void Animate(bool Start);

  // Published fields.
  TLabel* Label1 = nullptr;
  TAnimate* Animate1 = nullptr;
};

}  // namespace qz
