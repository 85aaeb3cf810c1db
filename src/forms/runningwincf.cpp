#include "forms/runningwincf.h"

#include <string>

#include "platform/ui/comctrls.h"
#include "platform/ui/messages.h"
#include "platform/ui/stdctrls.h"

namespace qz {

namespace {
const char kOpening[] = "报表开启中，请稍候...";
}

void TfrmRunningWinC::ShowPages(int Written, int Count) {
  // Wide enough for the line, still centred where it was.
  const int wide = 238;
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
    key = 0;
    return;
  }
  TQZForm::KeyDown(key, shift);
}

void TfrmRunningWinC::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  cancelAsked_ = true;
  TQZForm::MouseDown(button, shift, x, y);
}

static void RegisterRunningWinProps(TClassInfo& ci) {
  TClassBuilder<TfrmRunningWinC>(ci)
      .Obj(
          "Label1", [](TfrmRunningWinC& f) { return f.Label1; }, "TLabel")
      .Obj(
          "Animate1", [](TfrmRunningWinC& f) { return f.Animate1; }, "TAnimate")
      .Factory();
}

QZ_IMPLEMENT_CLASS(TfrmRunningWinC, TQZForm, RegisterRunningWinProps)

TfrmRunningWinC::TfrmRunningWinC(TComponent* owner) : TQZForm(owner) {
  SetName("frmRunningWinC");
  SetBorderStyle(bsNone);
  SetColor(clAqua);
  SetClientWidth(158);
  SetClientHeight(51);
  TQZForm::SetCaption(kOpening);
  Animate1 = new TAnimate(this);
  Animate1->SetName("Animate1");
  Animate1->SetParent(this);
  Animate1->SetBounds(8, 17, 16, 16);
  Animate1->SetCommonAVI(aviFindFile);
  Animate1->SetStopFrame(8);
  Label1 = new TLabel(this);
  Label1->SetName("Label1");
  Label1->SetParent(this);
  Label1->Font()->SetName("宋体");
  Label1->Font()->SetHeight(13);
  Label1->Font()->SetColor(clRed);
  Label1->SetCaption(kOpening);
  Label1->SetBounds(28, 19, 126, 13);
  Label1->OnMouseDown = TMouseEvent(
      TMouseEvent::Fn([this](TObject*, TMouseButton, TShiftState, int, int) { cancelAsked_ = true; }));
  // Centred on the form that opens the report.
  if (auto* form = dynamic_cast<TControl*>(owner))
    SetBounds(form->Left() + (form->Width() - Width()) / 2, form->Top() + (form->Height() - Height()) / 2,
              Width(), Height());
}

void TfrmRunningWinC::Animate(bool Start) {
  if (Start)
    Animate1->Play(Animate1->StartFrame(), Animate1->StopFrame(), 0);
  else
    Animate1->Stop();
}

}  // namespace qz
