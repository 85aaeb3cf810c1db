/*
 * Implements the waiting window a report action shows while the report opens. The constructor
 * loads the layout and centres the window on its owner, Animate starts or stops the animation, and
 * ShowPages replaces the waiting line with a page count. Esc, or a click on the window or on
 * Label1, sets the flag that CancelAsked reports. The report's code has to poll that flag: nothing
 * here stops the report.
 */
#include "forms/runningwincf.h"

#include <string>

#include "forms/formtexts.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/formreader.h"
#include "platform/ui/messages.h"
#include "platform/ui/stdctrls.h"

namespace qz {

void TfrmRunningWinC::ShowPages(int Written, int Count) {
  // Wide enough for the line, still centred where it was.
  const int wide = 238;
  // The window only ever grows, and it keeps its centre. For example, a ClientWidth of 200 gives a
  // grow of 38, so Left moves 19 to the left.
  if (ClientWidth() < wide) {
    const int grow = wide - ClientWidth();
    SetBounds(Left() - grow / 2, Top(), Width() + grow, Height());
    Label1->SetBounds(28, 19, wide - 32, 13);
  }
  Label1->SetCaption("已写 " + std::to_string(Written) + " / " + std::to_string(Count) + " 页，Esc 停止");
  Repaint();
}

void TfrmRunningWinC::KeyDown(uint16_t& key, TShiftState shift) {
  if (key == VK_ESCAPE) {
    cancelAsked_ = true;
    // Clearing the key and returning before the base handler means Esc goes no further.
    key = 0;
    return;
  }
  TQZForm::KeyDown(key, shift);
}

void TfrmRunningWinC::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // The flag is set first, and then the base handling still runs.
  cancelAsked_ = true;
  TQZForm::MouseDown(button, shift, x, y);
}

static void RegisterRunningWinProps(TClassInfo& ci) {
  TClassBuilder<TfrmRunningWinC>(ci)
      .Obj("Label1", FieldGet<&TfrmRunningWinC::Label1>, FieldSet<&TfrmRunningWinC::Label1>, "TLabel")
      .Obj("Animate1", FieldGet<&TfrmRunningWinC::Animate1>, FieldSet<&TfrmRunningWinC::Animate1>, "TAnimate")
      .Method<TMouseEvent, &TfrmRunningWinC::Label1MouseDown>("Label1MouseDown")
      .Factory();
}

QZ_IMPLEMENT_CLASS(TfrmRunningWinC, TQZForm, RegisterRunningWinProps)

TfrmRunningWinC::TfrmRunningWinC(TComponent* owner) : TQZForm(owner) {
  SetName("frmRunningWinC");
  // The layout is the window's description (runningwincf.qzf).
  LoadFormDescription(*this, "TfrmRunningWinC");
  // Centred on the form that opens the report.
  if (auto* form = dynamic_cast<TControl*>(owner))
    SetBounds(form->Left() + (form->Width() - Width()) / 2, form->Top() + (form->Height() - Height()) / 2,
              Width(), Height());
}

void TfrmRunningWinC::Label1MouseDown(TObject*, TMouseButton, TShiftState, int, int) {
  cancelAsked_ = true;
}

void TfrmRunningWinC::Animate(bool Start) {
  if (Start)
    Animate1->Play(Animate1->StartFrame(), Animate1->StopFrame(), 0);
  else
    Animate1->Stop();
}

}  // namespace qz
