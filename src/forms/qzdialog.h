// TfrmQZDialog: the small dialog base form (fixed dialog border, keyboard
// preview). F2, F3 and F4 (typed, or asked for by a lookup control's
// WM_F2REQUEST / WM_F3REQUEST / WM_F4REQUEST) reach DoKeyF2..DoKeyF4; Enter
// moves to the next control except in a multi-line text box or a grid.
#pragma once
#include "forms/qzform.h"

namespace qz {

inline constexpr unsigned WM_F3REQUEST = 1035;  // WM_USER + 11
inline constexpr unsigned WM_F4REQUEST = 1036;  // WM_USER + 12

class TfrmQZDialog : public TQZForm {
  QZ_CLASS(TfrmQZDialog)
 public:
  explicit TfrmQZDialog(TComponent* owner);

  // Virtual operations added by this class, in slot order.
  virtual void DoKeyF2(uint16_t Key, TControl* Control);
  virtual void DoKeyF3(uint16_t Key, TControl* Control);
  virtual void DoKeyF4(uint16_t Key, TControl* Control);

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void FormKeyPress(TObject* Sender, char& Key);
  void WndProc(TMessage& Msg) override;
};

}  // namespace qz
