// Message dialogs: the standard dialog for a text, a kind and a set of
// buttons. The buttons are components (named "OK", "Cancel", "Yes" ...)
// whose captions may be changed before the dialog is shown modally.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/form.h"

namespace qz {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp
};
using TMsgDlgButtons = uint16_t;
constexpr TMsgDlgButtons DlgBtn(TMsgDlgBtn b) {
  return TMsgDlgButtons(1u << b);
}
constexpr TMsgDlgButtons mbYesNoCancel = DlgBtn(mbYes) | DlgBtn(mbNo) | DlgBtn(mbCancel);
constexpr TMsgDlgButtons mbOKCancel = DlgBtn(mbOK) | DlgBtn(mbCancel);
constexpr TMsgDlgButtons mbAbortRetryIgnore = DlgBtn(mbAbort) | DlgBtn(mbRetry) | DlgBtn(mbIgnore);

const TEnumType& MsgDlgTypeType();
const TEnumType& MsgDlgBtnType();
const char* MsgDlgButtonName(TMsgDlgBtn b);     // "Yes", "OK", "NoToAll" ...
const char* MsgDlgButtonCaption(TMsgDlgBtn b);  // "&Yes", "OK", "N&o to All" ...
TModalResult MsgDlgButtonResult(TMsgDlgBtn b);  // mbHelp: mrNone
const char* MsgDlgTypeCaption(TMsgDlgType t);   // "Warning", "Error" ... ("" for custom)

// A push button of a message dialog: clicking it ends the dialog with its
// modal result; Enter presses the default button, Esc the cancel button.
class TMsgDlgButton : public TWinControl {
  QZ_CLASS(TMsgDlgButton)
 public:
  explicit TMsgDlgButton(TComponent* owner);
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult r) { modalResult_ = r; }
  bool Default() const { return default_; }
  void SetDefault(bool v) { default_ = v; }
  bool Cancel() const { return cancel_; }
  void SetCancel(bool v) { cancel_ = v; }
  void Click() override;
  bool DialogKey(uint16_t key, TShiftState shift) override;
  bool DialogChar(char ch, TShiftState shift) override;
  bool WantsKey(uint16_t key, TShiftState shift) const override { return false; }
  void DefaultChar(const std::string& ch) override;  // space presses it
  // A push button: raised, framed black when it is the one Enter presses.
  void Paint(TCanvas& canvas) override;

 private:
  TModalResult modalResult_ = mrNone;
  bool default_ = false;
  bool cancel_ = false;
};

// The text of a message dialog (a label named "Message").
class TMsgDlgText : public TControl {
  QZ_CLASS(TMsgDlgText)
 public:
  explicit TMsgDlgText(TComponent* owner);
  // The text, broken at words to the label's width, in the box's font.
  void Paint(TCanvas& canvas) override;
};

class TMessageForm : public TForm {
  QZ_CLASS(TMessageForm)
 public:
  TMessageForm(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);

  const std::string& MessageText() const { return text_; }
  TMsgDlgType DlgType() const { return type_; }
  TMsgDlgButtons DlgButtons() const { return buttonSet_; }
  // The buttons in the order shown.
  std::vector<TMsgDlgButton*> Buttons() const;
  TMsgDlgButton* FindButton(TMsgDlgBtn b) const;
  TMsgDlgText* MessageLabel() const { return label_; }
  // Sizes the form to its text and buttons with the current font (the
  // caller may change captions and font first).
  void Arrange();
  // The kind's icon left of the text.
  void Paint(TCanvas& canvas) override;

  TModalResult ShowModal() override;
  // Unanswered: as Esc, the cancel button's result.
  TModalResult UnansweredResult() const override;

 private:
  std::string text_;
  TMsgDlgType type_;
  TMsgDlgButtons buttonSet_;
  TMsgDlgText* label_ = nullptr;
  std::vector<TMsgDlgBtn> order_;
  TMsgDlgBtn cancelButton_ = mbOK;
};

// A new dialog; the caller shows and frees it.
TMessageForm* CreateMessageDialog(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);
// Shows one modally, frees it and returns the button's result.
TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);
void ShowMessage(const std::string& text);

}  // namespace qz
