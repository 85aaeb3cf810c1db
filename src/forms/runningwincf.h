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

  // The pages of the report written so far, in place of the waiting line,
  // with how to stop it.
  void ShowPages(int Written, int Count);
  // Whether the user asked to stop the report: Esc, or a click on the window.
  bool CancelAsked() const { return cancelAsked_; }

  void KeyDown(uint16_t& key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  // A click on the line asks to stop, as one on the window does.
  void Label1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

  // Published fields.
  TLabel* Label1 = nullptr;
  TAnimate* Animate1 = nullptr;

 private:
  bool cancelAsked_ = false;
};

}  // namespace qz
