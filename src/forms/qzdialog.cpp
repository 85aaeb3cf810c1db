/*
 * The dialog base form: the constructor sets a fixed dialog border and keyboard preview and binds
 * the form events. Creation runs the base form's creation, converts the form's texts and copies
 * the owning form's caption. F2, F3 or F4, typed or requested by message, reach the virtual
 * DoKeyF2..DoKeyF4, which by default only focus the given control.
 */
#include "forms/qzdialog.h"

#include "controls/f2button.h"
#include "platform/ui/grids.h"
#include "platform/ui/messages.h"
#include "platform/ui/stdctrls.h"

namespace qz {

// Handlers registered by name, so a form description can bind its events to them.
static void RegisterQZDialogProps(TClassInfo& ci) {
  TClassBuilder<TfrmQZDialog>(ci)
      .Method<TNotifyEvent, &TfrmQZDialog::FormCreate>("FormCreate")
      .Method<TNotifyEvent, &TfrmQZDialog::FormShow>("FormShow")
      .Method<TKeyEvent, &TfrmQZDialog::FormKeyDown>("FormKeyDown")
      .Method<TKeyPressEvent, &TfrmQZDialog::FormKeyPress>("FormKeyPress")
      .Factory();
}

QZ_IMPLEMENT_CLASS(TfrmQZDialog, TQZForm, RegisterQZDialogProps)

TfrmQZDialog::TfrmQZDialog(TComponent* owner) : TQZForm(owner) {
  SetBorderStyle(bsDialog);
  // Keyboard preview lets FormKeyDown and FormKeyPress see keys before the focused control does.
  SetKeyPreview(true);
  OnCreate = TNotifyEvent::Bind<&TfrmQZDialog::FormCreate>(this);
  OnShow = TNotifyEvent::Bind<&TfrmQZDialog::FormShow>(this);
  OnKeyDown = TKeyEvent::Bind<&TfrmQZDialog::FormKeyDown>(this);
  OnKeyPress = TKeyPressEvent::Bind<&TfrmQZDialog::FormKeyPress>(this);
}

void TfrmQZDialog::FormCreate(TObject* Sender) {
  TQZForm::FormCreate(Sender);
  // Runs after the base creation has adapted every component; ConvertForm does nothing once the
  // form is converted.
  ConvertForm();
  // The dialog carries the caption of the form that opened it.
  if (auto* form = dynamic_cast<TCustomForm*>(Owner())) SetCaption(form->Caption());
}

void TfrmQZDialog::FormShow(TObject* Sender) {
  TQZForm::FormShow(Sender);
}

void TfrmQZDialog::FormKeyDown(TObject*, uint16_t& Key, TShiftState) {
  TControl* active = ActiveControl();
  if (Key == VK_F2) DoKeyF2(Key, active);
  if (Key == VK_F3) DoKeyF3(Key, active);
  if (Key == VK_F4) DoKeyF4(Key, active);
}

void TfrmQZDialog::FormKeyPress(TObject*, char& Key) {
  if (Key != '\r') return;
  TWinControl* active = ActiveControl();
  // A memo or grid keeps Enter for its own editing.
  if (!active || active->InheritsFrom("TMemo") || active->InheritsFrom("TCustomGrid")) return;
  // Clearing Key stops the active control from receiving Enter.
  Key = 0;
  SelectNext(active, true, true);
}

void TfrmQZDialog::WndProc(TMessage& Msg) {
  // These requests are answered here and never reach the base WndProc.
  if (Msg.Msg == WM_F2REQUEST || Msg.Msg == WM_F3REQUEST || Msg.Msg == WM_F4REQUEST) {
    // The message carries the control in its long parameter.
    auto* control = reinterpret_cast<TControl*>(Msg.LParam);  // NOLINT(performance-no-int-to-ptr)
    if (Msg.Msg == WM_F2REQUEST) DoKeyF2(VK_F2, control);
    if (Msg.Msg == WM_F3REQUEST) DoKeyF3(VK_F3, control);
    if (Msg.Msg == WM_F4REQUEST) DoKeyF4(VK_F4, control);
    return;
  }
  TQZForm::WndProc(Msg);
}

static void FocusIfPossible(TControl* Control) {
  // Controls that are not windowed, or cannot take focus, are left alone.
  if (auto* w = dynamic_cast<TWinControl*>(Control); w && w->CanFocus()) w->SetFocus();
}

void TfrmQZDialog::DoKeyF2(uint16_t, TControl* Control) {
  FocusIfPossible(Control);
}
void TfrmQZDialog::DoKeyF3(uint16_t, TControl* Control) {
  FocusIfPossible(Control);
}
void TfrmQZDialog::DoKeyF4(uint16_t, TControl* Control) {
  FocusIfPossible(Control);
}

}  // namespace qz
