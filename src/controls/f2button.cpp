/*
 * Binds a lookup button to one input control. The button holds the control by weak reference,
 * registers for its free notification and forgets it when it is removed. While AutoAlign is on,
 * the button keeps itself beside the control. On click it focuses the control and asks the owning
 * form for its lookup through WM_F2REQUEST.
 */
#include "controls/f2button.h"

#include "controls/siblings.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/form.h"

namespace qz {

const char* const kF2ButtonTwiceText = "不能同时有两个 F2Button 指到同一个 Edit.";

namespace {
TWinControl* GetF2Control(TF2Button& b) {
  return b.F2Control();
}
void SetF2ControlObj(TF2Button& b, TWinControl* c) {
  b.SetF2Control(c);
}
int GetGap(TF2Button& b) {
  return b.Gap();
}
void SetGapOrd(TF2Button& b, int64_t v) {
  b.SetGap(uint8_t(v < 0 ? 0 : v > 255 ? 255 : v));
}

void RegF2Button(TClassInfo& ci) {
  TClassBuilder<TF2Button>(ci)
      .Obj("F2Control", &GetF2Control, &SetF2ControlObj, "TWinControl")
      .Bool("AutoAlign", &TF2Button::AutoAlign, &TF2Button::SetAutoAlign)
      .Int("Gap", &GetGap, &SetGapOrd, "Byte")
      .Factory();
}

}  // namespace

QZ_IMPLEMENT_CLASS(TF2Button, TGSpeedButton, RegF2Button)

TF2Button::TF2Button(TComponent* owner) : TGSpeedButton(owner) {
  SetGlyphIndex(8);
}

TF2Button::~TF2Button() {
  // Stops a control that is still alive from notifying a freed button.
  if (TWinControl* c = f2Control_.Get()) c->RemoveFreeNotification(this);
}

void TF2Button::SetF2Control(TWinControl* c) {
  if (c) {
    for (TF2Button* other : SiblingsOfKind<TF2Button>(*this))
      if (other->F2Control() == c) {
        MessageDlg(kF2ButtonTwiceText, mtError, DlgBtn(mbOK));
        return;
      }
  }
  if (c == f2Control_.Get()) return;
  // Moves the free notification from the old control to the new one before storing it.
  if (TWinControl* old = f2Control_.Get()) old->RemoveFreeNotification(this);
  f2Control_ = c;
  if (c) c->FreeNotification(this);
  UpdatePosition();
}

void TF2Button::SetAutoAlign(bool v) {
  autoAlign_ = v;
  UpdatePosition();
}

void TF2Button::SetGap(uint8_t v) {
  gap_ = v;
  UpdatePosition();
}

void TF2Button::UpdatePosition() {
  TWinControl* c = f2Control_.Get();
  if (!c || !autoAlign_) return;
  int h = c->Height();
  // A square of the control's height at its right: Left 100, Width 120, gap 2 and Height 21 give
  // bounds (222, Top, 21, 21).
  SetBounds(c->Left() + c->Width() + gap_, c->Top(), h, h);
}

void TF2Button::Click() {
  // The OnClick handler may free the button; the weak reference tells whether it still exists
  // before f2Control_ is read.
  TWeakRef<TF2Button> self(this);
  TGSpeedButton::Click();
  if (!self) return;
  RequestF2Lookup(f2Control_.Get());
}

void TF2Button::Notification(TComponent* c, TOperation op) {
  TGSpeedButton::Notification(c, op);
  if (op == opRemove && c == f2Control_.Get()) f2Control_.Reset();
}

bool RequestF2Lookup(TWinControl* c) {
  if (!c || !c->Enabled()) return false;
  // A hidden control may still hold a stale focus: it asks for nothing.
  if (!c->CanFocus()) return false;
  TWeakRef<TWinControl> keep(c);
  try {
    c->SetFocus();
  } catch (const EInvalidOperation&) {
    return false;  // a hidden form cannot focus
  }
  // Focusing may run handlers that free the control or move the focus elsewhere, so the request is
  // sent only to a control that is still alive and focused.
  if (!keep || !c->Focused()) return false;
  TCustomForm* form = GetParentForm(c);
  if (!form) return false;
  form->Perform(WM_F2REQUEST, 0, reinterpret_cast<intptr_t>(c));
  return true;
}

}  // namespace qz
