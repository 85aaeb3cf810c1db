/*
 * Implements the report library's controller. InitDLLRPCtrllerUnit makes GetController build
 * TDLLRPCtrller objects, and Execute creates the form through frmBaseGeneClass on its first call,
 * then runs it with the shell's parameters. After creation the controller puts its own show, hide
 * and destroy handlers on the form, keeping the form's earlier ones and calling them first, so the
 * shell hears of each event after the form has handled it. DoDestroy clears Form, which is how
 * IsIdle and the other calls learn that the form has gone.
 */
#include "plugin/dllrpctrller.h"

#include "platform/sys/codepage.h"
#include "platform/sys/system.h"
#include "platform/ui/application.h"
#include "services/quorvaneini.h"

namespace qz {

TfrmBaseGeneClass frmBaseGeneClass = nullptr;

static TDLLBaseController* NewRPCtrller() {
  return new TDLLRPCtrller;
}

void InitDLLRPCtrllerUnit() {
  DLLControllerClass = &NewRPCtrller;
}

std::u16string TDLLRPCtrller::GetVersion() {
  return Form ? AnsiToWide(Form->Program().VersionText) : std::u16string();
}

WordBool TDLLRPCtrller::GetVisible() {
  return Form && Form->Visible() ? kWordTrue : kWordFalse;
}

void TDLLRPCtrller::SetVisible(WordBool Value) {
  if (!Form) return;
  // Showing loads the form's texts: the configuration is read once for it.
  TSettingsReadScope settings;
  Form->SetVisible(Value != 0);
  if (Value == 0 || !Form) return;  // the show handler may have freed it
  if (Form->WindowState() == wsMinimized) Form->SetWindowState(wsNormal);
  Application().SetForegroundWindow(Form->Handle());
}

HWND TDLLRPCtrller::GetHandle() {
  return Form ? Form->Handle() : 0;
}

int32_t TDLLRPCtrller::Execute(Variant Params) {
  int32_t result = -1;
  // Building and starting the form reads the configuration once.
  TSettingsReadScope settings;
  if (!Form) {
    if (!frmBaseGeneClass)
      throw std::runtime_error("KRN DLL Internal Error :\rNot Assign \"frmBaseGeneClass\" varible");
    Form = frmBaseGeneClass(nullptr);
    // Until the destroy hook is in, only a weak reference tells that the
    // form is still there.
    TWeakRef<TfrmBaseGene> created(Form);
    // The module path of this library, whichever name it was loaded by: the
    // same while it stays loaded, so asked of the loader once.
    static const std::string modulePath = GetModuleFileNameOf(reinterpret_cast<const void*>(&GetController));
    Form->SetModulePath(modulePath);
    // Each step checks created again because these calls can run form code that frees the form; in
    // that case Form is dropped and -1 returned with no handlers installed.
    if (created) Form->RunParams().HostObject = HostObject;
    if (created) DoCreated(Form);
    if (!created) {
      Form = nullptr;
      return result;
    }
    // The form's own handlers are saved before being replaced, so DoShow, DoHide and DoDestroy can
    // call them before the base class notifies the shell.
    savedShow_ = Form->OnShow.Method();
    Form->OnShow = TNotifyEvent::Bind<&TDLLBaseController::DoShow>(static_cast<TDLLBaseController*>(this));
    savedHide_ = Form->OnHide.Method();
    Form->OnHide = TNotifyEvent::Bind<&TDLLBaseController::DoHide>(static_cast<TDLLBaseController*>(this));
    savedDestroy_ = Form->OnDestroy.Method();
    Form->OnDestroy =
        TNotifyEvent::Bind<&TDLLBaseController::DoDestroy>(static_cast<TDLLBaseController*>(this));
  }
  // A successful run answers 0; a failed run and a form lost during creation both answer -1.
  if (Form->Run(Params)) result = 0;
  return result;
}

int32_t TDLLRPCtrller::PutData(Variant Data) {
  try {
    if (!Form || Data.IsNull() || !Data.IsArray()) return -1;
    // Element 1 of the shell's array is passed on, tagged true, while HostMessage passes its whole
    // Data tagged false; an exception from the conversion or the form answers -1.
    Form->ReceiveHostData(VarArrayOf({Variant(true), Data[1]}));
    return 0;
  } catch (...) {
    return -1;
  }
}

int32_t TDLLRPCtrller::HostMessage(int32_t MsgType, int32_t, Variant Data) {
  try {
    // Only message types 5 and 9 reach the form; every other type answers -1.
    if (!Form || (MsgType != 5 && MsgType != 9)) return -1;
    Form->ReceiveHostData(VarArrayOf({Variant(false), Data}));
    return 0;
  } catch (...) {
    return -1;
  }
}

Variant TDLLRPCtrller::ShowModal() {
  if (!Form) return Variant(int(mrCancel));
  return Variant(int(Form->ShowModal()));
}

void TDLLRPCtrller::FreeForm() {
  // Destroying() keeps a form that is already being destroyed from being freed again.
  if (Form && !Form->Destroying()) Form->Free();
}

int32_t TDLLRPCtrller::GetInfo(Variant& Info) {
  if (!Form) return -1;
  // Four elements, indexed 0 to 3: user, company, program id and program name.
  VarArray info(0, 3);
  info[0] = Variant(Form->RunParams().UserId);
  info[1] = Variant(Form->RunParams().CompanyId);
  info[2] = Variant(Form->Program().Id);
  info[3] = Variant(Form->Program().Name);
  Info = Variant::FromArray(std::move(info));
  return 0;
}

bool TDLLRPCtrller::IsIdle() {
  return Form == nullptr;
}

void TDLLRPCtrller::DoShow(TObject* Sender) {
  if (savedShow_.Assigned()) TNotifyEvent::FromMethod(savedShow_)(Sender);
  TDLLBaseController::DoShow(Sender);
}

void TDLLRPCtrller::DoHide(TObject* Sender) {
  if (savedHide_.Assigned()) TNotifyEvent::FromMethod(savedHide_)(Sender);
  TDLLBaseController::DoHide(Sender);
}

void TDLLRPCtrller::DoDestroy(TObject* Sender) {
  if (Form) {
    // The results are read before the form's destroy handler runs, while the form can still
    // answer; Form is cleared even when it was already null, so later calls see the controller as
    // idle.
    ResultCode = Form->ResultCode();
    ResultData = Form->ResultData();
    if (savedDestroy_.Assigned()) TNotifyEvent::FromMethod(savedDestroy_)(Sender);
    TDLLBaseController::DoDestroy(Sender);
  }
  Form = nullptr;
}

TDLLRPCtrller::~TDLLRPCtrller() {
  if (Form) FreeForm();
}

}  // namespace qz
