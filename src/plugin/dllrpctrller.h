// TDLLRPCtrller: the controller of a report library. It creates the form
// class the library names at start-up, hooks the form's show, hide and
// destroy events to tell the shell, and passes the shell's calls on.
#pragma once
#include "platform/ui/classinfo.h"
#include "plugin/dllbasectrller.h"
#include "plugin/serverwarmup.h"

namespace qz {

class TComponent;
class TfrmBaseGene;

// The form class the controller creates: a constructor by class, returning
// a form that has been fully created (its OnCreate has run).
using TfrmBaseGeneClass = TfrmBaseGene* (*)(TComponent* owner);
extern TfrmBaseGeneClass frmBaseGeneClass;

// The class reference of form class F.
template <class F>
TfrmBaseGene* NewFormOfClass(TComponent* owner);

// Sets DLLControllerClass to TDLLRPCtrller (the controller unit's start-up).
void InitDLLRPCtrllerUnit();

class TDLLRPCtrller : public TDLLBaseController {
 public:
  TDLLRPCtrller() = default;

  std::u16string GetVersion() override;
  WordBool GetVisible() override;
  void SetVisible(WordBool Value) override;
  HWND GetHandle() override;
  int32_t Execute(Variant Params) override;
  int32_t PutData(Variant Data) override;
  int32_t HostMessage(int32_t MsgType, int32_t Unused, Variant Data) override;
  Variant ShowModal() override;
  void FreeForm() override;
  int32_t GetInfo(Variant& Info) override;
  bool IsIdle() override;
  void DoShow(TObject* Sender) override;
  void DoHide(TObject* Sender) override;
  void DoDestroy(TObject* Sender) override;

  ~TDLLRPCtrller() override;

  TfrmBaseGene* Form = nullptr;

 private:
  TMethod savedShow_, savedHide_, savedDestroy_;
  // The first controller of the process gets the job server ready meanwhile.
  TServerWarmUp serverWarmUp_;
};

}  // namespace qz

#include "forms/basegene.h"
#include "platform/ui/form.h"

template <class F>
qz::TfrmBaseGene* qz::NewFormOfClass(TComponent* owner) {
  return CreateForm<F>(owner);
}
