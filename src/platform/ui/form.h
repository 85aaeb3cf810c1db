// TCustomForm and TForm: top-level windows with a caption, an active
// control, modal showing, closing with a close action and deferred release.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/control.h"

namespace qz {

enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter
};
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
using TBorderIcons = uint8_t;
enum : uint8_t { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };

const TEnumType& WindowStateType();
const TEnumType& FormBorderStyleType();
const TEnumType& PositionType();
const TEnumType& BorderIconType();  // element type of TBorderIcons
const TEnumType& CloseActionType();

class EInvalidOperation : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TCustomForm : public TWinControl {
  QZ_CLASS(TCustomForm)
 public:
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;
  // Raises OnDestroy while the whole form still exists.
  void BeforeDestruction() override;
  // Raises OnCreate; called by CreateForm once the form is built.
  virtual void AfterConstruction();

  bool KeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool v) { keyPreview_ = v; }

  // The control that has (or will have, when the form is activated) the focus.
  TWinControl* ActiveControl() const { return activeControl_.Get(); }
  // Raises EInvalidOperation "Cannot focus a disabled or invisible window"
  // for a control of a shown form that cannot take the focus.
  void SetActiveControl(TWinControl* c);
  // A control's SetFocus: makes it the active control and activates the
  // form; raises EInvalidOperation when the form is hidden or disabled.
  void FocusControl(TWinControl* c);
  void SetFocus() override;
  // Moves the focus within this form; the exits and enters run from the old
  // control up and down to the new one.
  bool SetFocusedControl(TWinControl* c);
  // The last control that took the focus (a focus-changed notification).
  virtual void FocusChanged(TWinControl* c) {}

  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult r) { modalResult_ = r; }
  bool Modal() const { return modal_; }

  void Show();
  void Hide();
  // Shows the form modally and returns its modal result. The input driver
  // answers it; without one it ends at once with mrCancel. Raises
  // EInvalidOperation "Cannot make a visible window modal" when the form is
  // already shown or modal. The form may be freed inside the loop.
  virtual TModalResult ShowModal();
  // Asks OnCloseQuery, then OnClose with the default action; hides, frees
  // (through a posted release) or minimises. A modal form gets mrCancel.
  void Close();
  virtual bool CloseQuery();
  // The result of a modal showing that nobody answered (Esc, as it were).
  virtual TModalResult UnansweredResult() const { return mrCancel; }
  // Frees the form once pending messages are processed.
  void Release();

  TWindowState WindowState() const { return windowState_; }
  void SetWindowState(TWindowState s);
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons b) { borderIcons_ = b; }
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle b);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition p) { position_ = p; }
  TFormStyle FormStyle() const { return formStyle_; }
  void SetFormStyle(TFormStyle s) { formStyle_ = s; }
  bool Scaled() const { return scaled_; }
  void SetScaled(bool v) { scaled_ = v; }
  bool Active() const;

  // While held, the controls the form owns (directly or through others) put
  // off measuring text (TControl::DefersMeasuring), as while a form is
  // built: whoever is to change the fonts and texts of the whole form before
  // it shows (a converting interface's code converter) holds it, so that no
  // text is measured in a font it is never shown in. They measure on
  // release, or when the form is first shown, whichever comes first.
  void HoldMeasuring() { holdsMeasuring_ = true; }
  void ReleaseMeasuring();
  bool HoldsMeasuring() const { return holdsMeasuring_; }

  // Frame around the client area (border width and caption height).
  int BorderWidth() const;
  int CaptionHeight() const;
  TRect ClientRect() const override;
  void SetClientWidth(int v) override;
  void SetClientHeight(int v) override;
  TPoint ClientOrigin() const override;

  void WndProc(TMessage& msg) override;

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnPaint;

 protected:
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& action);
  void VisibleChanged() override;
  void Notification(TComponent* c, TOperation op) override;

 private:
  friend class TApplication;
  friend class TControl;
  void PlaceOnScreen();
  TWeakRef<TWinControl> activeControl_;
  TModalResult modalResult_ = mrNone;
  TModalResult* modalSink_ = nullptr;  // the running ShowModal's result
  bool keyPreview_ = false;
  bool modal_ = false;
  bool created_ = false;
  bool destroyRaised_ = false;
  bool placed_ = false;
  TWindowState windowState_ = wsNormal;
  TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
  TFormBorderStyle borderStyle_ = bsSizeable;
  TPosition position_ = poDesigned;
  TFormStyle formStyle_ = fsNormal;
  bool scaled_ = true;
  bool holdsMeasuring_ = false;
  std::vector<TWeakRef<TControl>> measuringHeld_;  // put off while held, in order
};

class TForm : public TCustomForm {
  QZ_CLASS(TForm)
 public:
  explicit TForm(TComponent* owner);
};

// Builds a form and raises its OnCreate, as the class library does once a
// form is loaded: new F(args...), then AfterConstruction.
template <class F, class... A>
F* CreateForm(A&&... args) {
  F* f;
  {
    TFormBuildScope building;
    f = new F(std::forward<A>(args)...);
  }
  f->AfterConstruction();
  return f;
}

}  // namespace qz
