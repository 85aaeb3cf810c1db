// TF2Button: a lookup button bound to one input control. It keeps itself
// beside the control and, when clicked, asks the owner form for the lookup
// of that control as F2 in it would.
#pragma once
#include <cstdint>

#include "controls/gspdbtn.h"
#include "platform/ui/messages.h"

namespace qz {

// Sent to the form that owns a control: WParam 0, LParam the control.
constexpr uint32_t WM_F2REQUEST = WM_USER + 10;

// The error box text when a second lookup button is bound to one control.
extern const char* const kF2ButtonTwiceText;

class TF2Button : public TGSpeedButton {
  QZ_CLASS(TF2Button)
 public:
  explicit TF2Button(TComponent* owner);
  ~TF2Button() override;

  TWinControl* F2Control() const { return f2Control_.Get(); }
  // Refused with an error box when another TF2Button of this button's
  // parent already serves the control.
  void SetF2Control(TWinControl* c);
  bool AutoAlign() const { return autoAlign_; }
  void SetAutoAlign(bool v);
  uint8_t Gap() const { return gap_; }
  void SetGap(uint8_t v);

  // Square, as high as the control, Gap pixels to its right (when bound
  // and AutoAlign). Holders that move the control call it again.
  void UpdatePosition();

  // OnClick, then focus the control and send its form WM_F2REQUEST.
  void Click() override;

 protected:
  void Notification(TComponent* c, TOperation op) override;

 private:
  TWeakRef<TWinControl> f2Control_;
  bool autoAlign_ = true;
  uint8_t gap_ = 2;
};

// Focuses c when it can and, when it then holds the focus, sends its owner
// form WM_F2REQUEST with c; true when the request was sent.
bool RequestF2Lookup(TWinControl* c);

}  // namespace qz
