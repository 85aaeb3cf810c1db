/*
 * TCustomForm and TForm implement top-level windows that register with the application when built
 * and unregister when destroyed. Focus moves through SetFocusedControl, which runs exit and enter
 * handlers and uses the application's focus sequence counter to stop when a handler starts another
 * move or frees the target. ShowModal runs a bounded loop that asks the input driver, then
 * OnCloseQuery and OnClose. modalSink_ points at ShowModal's local result, so a form freed inside
 * that loop still hands back a result. Close and ShowModal free a form only through a posted
 * CM_RELEASE, which WndProc handles later. The frame metrics turn the border style into the client
 * rectangle and origin.
 */
#include "platform/ui/form.h"

#include "platform/ui/application.h"
#include "platform/ui/inputdriver.h"

namespace qz {

const TEnumType& WindowStateType() {
  static const TEnumType t{"TWindowState", {"wsNormal", "wsMinimized", "wsMaximized"}};
  return t;
}
const TEnumType& FormBorderStyleType() {
  static const TEnumType t{"TFormBorderStyle",
                           {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"}};
  return t;
}
const TEnumType& PositionType() {
  static const TEnumType t{"TPosition",
                           {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly",
                            "poScreenCenter", "poDesktopCenter"}};
  return t;
}
const TEnumType& BorderIconType() {
  static const TEnumType t{"TBorderIcon", {"biSystemMenu", "biMinimize", "biMaximize", "biHelp"}};
  return t;
}
const TEnumType& CloseActionType() {
  static const TEnumType t{"TCloseAction", {"caNone", "caHide", "caFree", "caMinimize"}};
  return t;
}
static const TEnumType& FormStyleType() {
  static const TEnumType t{"TFormStyle", {"fsNormal", "fsMDIChild", "fsMDIForm", "fsStayOnTop"}};
  return t;
}

static void RegisterCustomFormProps(TClassInfo& ci) {
  PublishCaption(ci);
  TClassBuilder<TCustomForm>(ci)
      .Obj("ActiveControl", &TCustomForm::ActiveControl, &TCustomForm::SetActiveControl, "TWinControl")
      .Set("BorderIcons", &TCustomForm::BorderIcons, &TCustomForm::SetBorderIcons, BorderIconType(),
           "TBorderIcons")
      .Enum("BorderStyle", &TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle, FormBorderStyleType())
      .Int("ClientWidth", &TCustomForm::ClientWidth, &TCustomForm::SetClientWidth)
      .Int("ClientHeight", &TCustomForm::ClientHeight, &TCustomForm::SetClientHeight)
      .Enum("FormStyle", &TCustomForm::FormStyle, &TCustomForm::SetFormStyle, FormStyleType())
      .Bool("KeyPreview", &TCustomForm::KeyPreview, &TCustomForm::SetKeyPreview)
      .Int("ModalResult", &TCustomForm::ModalResult, &TCustomForm::SetModalResult, "TModalResult")
      .Enum("Position", &TCustomForm::Position, &TCustomForm::SetPosition, PositionType())
      .Bool("Scaled", &TCustomForm::Scaled, &TCustomForm::SetScaled)
      .Enum("WindowState", &TCustomForm::WindowState, &TCustomForm::SetWindowState, WindowStateType())
      .Event("OnActivate", &TCustomForm::OnActivate)
      .Event("OnClose", &TCustomForm::OnClose, "TCloseEvent")
      .Event("OnCloseQuery", &TCustomForm::OnCloseQuery, "TCloseQueryEvent")
      .Event("OnCreate", &TCustomForm::OnCreate)
      .Event("OnDeactivate", &TCustomForm::OnDeactivate)
      .Event("OnDestroy", &TCustomForm::OnDestroy)
      .Event("OnHide", &TCustomForm::OnHide)
      .Event("OnPaint", &TCustomForm::OnPaint)
      .Event("OnShow", &TCustomForm::OnShow);
}

QZ_IMPLEMENT_CLASS(TCustomForm, TWinControl, RegisterCustomFormProps)

static void RegisterFormProps(TClassInfo& ci) {
  TClassBuilder<TForm>(ci).Factory();
}

QZ_IMPLEMENT_CLASS(TForm, TCustomForm, RegisterFormProps)

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  // Forms start hidden; Show or ShowModal makes them visible, and VisibleChanged then places them
  // and raises OnShow.
  SetVisibleFlag(false);
  SetParentFont(false);
  SetColor(clBtnFace);
  SetControlStyle(ControlStyle() | csAcceptsControls);
  // Default outer size 400 by 191; with the default bsSizeable border this leaves a 392 by 164
  // client area.
  SetBounds(0, 0, 400, 191);
  Application().RegisterForm(this);
}

TCustomForm::~TCustomForm() {
  // Covers a form destroyed without BeforeDestruction while ShowModal still waits: the waiting
  // call gets mrCancel when no result was set. BeforeDestruction normally writes the result first
  // and clears the sink.
  if (modalSink_) *modalSink_ = modalResult_ ? modalResult_ : mrCancel;
  KillLifeToken();
  Application().UnregisterForm(this);
}

void TCustomForm::AfterConstruction() {
  // Guard so OnCreate is raised only once, even when AfterConstruction is called again.
  if (created_) return;
  created_ = true;
  OnCreate(this);
}

void TCustomForm::BeforeDestruction() {
  // destroyRaised_ limits OnDestroy to one call. Unregistering and the base call run on every
  // call.
  if (!destroyRaised_) {
    destroyRaised_ = true;
    // A modal loop that is still running learns the result before the form goes.
    if (modalSink_) {
      *modalSink_ = modalResult_ ? modalResult_ : mrCancel;
      modalSink_ = nullptr;
    }
    OnDestroy(this);
  }
  Application().UnregisterForm(this);
  TWinControl::BeforeDestruction();
}

void TCustomForm::SetActiveControl(TWinControl* c) {
  if (c == activeControl_.Get()) {
    // Setting the same control again only puts the focus back on it when the form is active and
    // the focus has moved elsewhere.
    if (c && Active() && Application().FocusedControl() != c) SetFocusedControl(c);
    return;
  }
  // Rejects the form itself and controls of another form. Outside loading it also rejects controls
  // that cannot take the focus; while loading, any control of this form is accepted.
  if (c && (c == this || GetParentForm(c) != this || (!Loading() && !c->CanFocus())))
    throw EInvalidOperation("Cannot focus a disabled or invisible window");
  activeControl_ = c;
  // The focus moves at once only on an active form that is not loading. Otherwise the control is
  // only stored and receives the focus when the form is activated.
  if (!Loading() && Active()) SetFocusedControl(c ? c : this);
}

void TCustomForm::SetFocus() {
  if (!Active()) {
    if (!Visible() || !Enabled()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
    Application().ActivateForm(this);
  }
}

void TCustomForm::FocusControl(TWinControl* c) {
  bool wasActive = Active();
  SetActiveControl(c);
  // The control is made active before the form is activated, so activation hands the focus to it.
  if (!wasActive) SetFocus();
}

bool TCustomForm::SetFocusedControl(TWinControl* c) {
  TApplication& app = Application();
  // A null control means the form itself.
  if (!c) c = this;
  TWinControl* old = app.FocusedControl();
  // activeControl_ records the target even when an exit or enter handler later cancels the move.
  if (c != this) activeControl_ = c;
  // Every request counts, so an exit handler that keeps the focus where it
  // is still cancels the move that ran it.
  uint64_t seq = ++app.focusSeq_;
  // Returning for the same control still bumps the counter, so an outer move whose handler asked
  // for this stops at its next check.
  if (old == c) return true;
  TWeakRef<TWinControl> target(c);
  // Exits run from the old control up to the first parent that also holds
  // the new one; a handler that moves the focus elsewhere wins.
  if (old) {
    std::vector<TWeakRef<TWinControl>> exits;
    // Example: moving from an edit in panel A to an edit in panel B runs exits for the old edit
    // and for A. It stops at the form, because the form contains both edits and no form is ever
    // exited here.
    for (TWinControl* p = old; p && !p->ContainsControl(c) && !dynamic_cast<TCustomForm*>(p); p = p->Parent())
      exits.emplace_back(p);
    for (auto& w : exits) {
      if (TWinControl* p = w.Get()) p->DoExit();
      // A changed sequence means a handler started another move; a null target means the new
      // control was freed. Either way the move stops, and false tells the caller it did not
      // finish.
      if (app.focusSeq_ != seq || !target) return false;
    }
  }
  app.SetFocused(c);
  std::vector<TWeakRef<TWinControl>> enters;
  // Enters are collected from the new control upward, stopping at the form or at a parent that
  // also holds the old control. They run outermost first through the reverse walk.
  for (TWinControl* p = c; p && p != this && !(old && p->ContainsControl(old)); p = p->Parent())
    enters.emplace_back(p);
  for (auto it = enters.rbegin(); it != enters.rend(); ++it) {
    if (TWinControl* p = it->Get()) p->DoEnter();
    if (app.focusSeq_ != seq || !target) return false;
  }
  TWeakRef<TCustomForm> self(this);
  Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<intptr_t>(c));
  // The CM_FOCUSCHANGED handler may free the form, so FocusChanged runs only if it still exists.
  if (self) FocusChanged(c);
  app.Screen().OnActiveControlChange(nullptr);
  return true;
}

bool TCustomForm::Active() const {
  return Application().ActiveForm() == this;
}

void TCustomForm::Show() {
  SetVisible(true);
  // A visibility handler may hide the form again, so it is activated only when it is still
  // visible.
  if (Visible()) Application().ActivateForm(this);
}

void TCustomForm::Hide() {
  SetVisible(false);
}

void TCustomForm::VisibleChanged() {
  TWeakRef<TCustomForm> self(this);
  if (Visible()) {
    // Placement happens on the first showing only; later showings keep the position the form has.
    if (!placed_) PlaceOnScreen();
    DoShow();
    // Shown before whoever held the measuring let it go (its OnShow had its turn).
    if (self && holdsMeasuring_) ReleaseMeasuring();
  } else {
    DoHide();
    // DoHide's handlers may free the form, so the application hears of the hiding only if the form
    // still exists.
    if (self) Application().FormHidden(this);
  }
}

void TCustomForm::ReleaseMeasuring() {
  if (!holdsMeasuring_) return;
  holdsMeasuring_ = false;
  std::vector<TWeakRef<TControl>> held;
  // Clearing the flag and moving the list out before settling means a reentrant ReleaseMeasuring
  // returns at once and never settles the same controls twice.
  held.swap(measuringHeld_);
  SettleMeasuring(held);
}

void TCustomForm::PlaceOnScreen() {
  placed_ = true;
  if (position_ == poScreenCenter || position_ == poDesktopCenter) {
    TScreen& s = Application().Screen();
    // Screen 1024 by 768 and form 400 by 191 give left (1024 - 400) / 2 = 312 and top 577 / 2 =
    // 288, with integer division. Both centre positions use the same screen size.
    SetBounds((s.Width() - Width()) / 2, (s.Height() - Height()) / 2, Width(), Height());
  }
}

void TCustomForm::DoShow() {
  OnShow(this);
}
void TCustomForm::DoHide() {
  OnHide(this);
}
void TCustomForm::DoClose(TCloseAction& action) {
  OnClose(this, action);
}

bool TCustomForm::CloseQuery() {
  bool can = true;
  OnCloseQuery(this, can);
  return can;
}

void TCustomForm::Close() {
  // A modal form only records mrCancel; the ShowModal loop then runs the close query and the close
  // action.
  if (modal_) {
    modalResult_ = mrCancel;
    return;
  }
  TWeakRef<TCustomForm> self(this);
  // OnCloseQuery may refuse the close or free the form; either one ends Close.
  if (!CloseQuery() || !self) return;
  TCloseAction action = caHide;
  DoClose(action);
  // caNone leaves the form as it is.
  if (!self || action == caNone) return;
  switch (action) {
    case caHide:
      Hide();
      break;
    case caMinimize:
      SetWindowState(wsMinimized);
      break;
    // caFree, and any other action, hides the form now and frees it later through the posted
    // CM_RELEASE.
    default:
      Hide();
      if (self) Release();
      break;
  }
}

void TCustomForm::Release() {
  Application().PostMessage(this, CM_RELEASE);
}

TModalResult TCustomForm::ShowModal() {
  // The form must be hidden and not already modal.
  if (Visible() || modal_) throw EInvalidOperation("Cannot make a visible window modal");
  TApplication& app = Application();
  TWeakRef<TCustomForm> self(this);
  TWeakRef<TCustomForm> previous(app.ActiveForm());
  TModalResult result = mrNone;
  // modalSink_ points at this frame's result, so BeforeDestruction or the destructor can store the
  // result when a handler frees the form inside the loop.
  modalSink_ = &result;
  modal_ = true;
  modalResult_ = mrNone;
  Show();
  // The driver answers; a close that the form refuses asks it again, but a
  // form nobody answers ends as cancelled, so a modal call never hangs.
  for (int round = 0; self && round < 8; ++round) {
    if (modalResult_ == mrNone) {
      // With no input driver nothing answers, and the form takes UnansweredResult.
      if (TInputDriver* d = app.InputDriver()) d->ModalForm(*this);
      if (self) app.ProcessMessages();
      if (!self) break;
    }
    bool answered = modalResult_ != mrNone;
    // An unanswered result is not retried: the condition below needs answered, so a refusal ends
    // the loop with that result.
    if (!answered) modalResult_ = UnansweredResult();
    // Closing a modal form: ask, then the close action (caNone keeps it up).
    bool can = CloseQuery();
    if (!self) break;
    TCloseAction action = caHide;
    if (can) DoClose(action);
    if (!self) break;
    if ((!can || action == caNone) && answered) {
      // A refused answer is cleared, so the next round asks the driver again.
      modalResult_ = mrNone;
      continue;
    }
    // caFree posts the release, so the form is freed only after ShowModal returns and messages are
    // processed.
    if (action == caFree) Release();
    break;
  }
  // A form freed in the loop has already stored its result through modalSink_, so result needs no
  // update here.
  if (self) {
    result = modalResult_;
    modalSink_ = nullptr;
    modal_ = false;
    Hide();
  }
  // The form that was active before is activated again, but only if it still exists and is
  // visible.
  if (TCustomForm* p = previous.Get(); p && p->Visible()) app.ActivateForm(p);
  return result;
}

void TCustomForm::SetWindowState(TWindowState s) {
  if (s == windowState_) return;
  windowState_ = s;
  Invalidate();
}

void TCustomForm::SetBorderStyle(TFormBorderStyle b) {
  if (b == borderStyle_) return;
  borderStyle_ = b;
  // A new border changes the client area, so the children are aligned again.
  Realign();
  Invalidate();
}

int TCustomForm::BorderWidth() const {
  switch (borderStyle_) {
    case bsNone:
      return 0;
    case bsSizeable:
    case bsSizeToolWin:
      return 4;
    default:
      return 3;
  }
}

int TCustomForm::CaptionHeight() const {
  switch (borderStyle_) {
    case bsNone:
      return 0;
    case bsToolWindow:
    case bsSizeToolWin:
      return 16;
    default:
      return 19;
  }
}

TRect TCustomForm::ClientRect() const {
  int b = BorderWidth();
  // bsSizeable at 400 by 191: border 4 and caption 19 give 392 by 191 - 8 - 19 = 164. Both sizes
  // stop at zero for tiny forms.
  return Rect(0, 0, std::max(0, Width() - 2 * b), std::max(0, Height() - 2 * b - CaptionHeight()));
}

void TCustomForm::SetClientWidth(int v) {
  // The inverse of ClientRect: a client width of 392 under bsSizeable gives an outer width of 400.
  SetWidth(v + 2 * BorderWidth());
}
void TCustomForm::SetClientHeight(int v) {
  SetHeight(v + 2 * BorderWidth() + CaptionHeight());
}

TPoint TCustomForm::ClientOrigin() const {
  int b = BorderWidth();
  // The client area starts past the left border, and below the top border and the caption.
  return TPoint{Left() + b, Top() + b + CaptionHeight()};
}

void TCustomForm::WndProc(TMessage& msg) {
  switch (msg.Msg) {
    case CM_RELEASE:
      // A release posted by Release arrives here, after the call that asked for it has returned,
      // and frees the form.
      Free();
      return;
    case WM_CLOSE:
      Close();
      return;
    case WM_NEXTDLGCTL:
      // A zero LParam moves to the next or previous control, chosen by WParam. Otherwise WParam
      // names the window of the control to focus, and that control is focused only if it can take
      // the focus.
      if (msg.LParam == 0) {
        SelectNext(ActiveControl(), msg.WParam == 0, true);
      } else if (TWinControl* c = Application().FindControl(HWND(msg.WParam))) {
        if (c->CanFocus()) c->SetFocus();
      }
      return;
    default:
      TWinControl::WndProc(msg);
  }
}

void TCustomForm::Notification(TComponent* c, TOperation op) {
  TWinControl::Notification(c, op);
}

TForm::TForm(TComponent* owner) : TCustomForm(owner) {}

}  // namespace qz
