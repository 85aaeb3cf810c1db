// The baseline of the shell's whole-process benchmark: a report plug-in
// that does nothing. Its controller answers Execute with success and shows
// no form, so a shell run with it costs what the shell itself costs
// (starting, the runtime, the host object, loading a plug-in, exiting).
#include "contracts/controller.h"

namespace {

class TNoOpController : public qz::TDLLBaseController {
 public:
  std::u16string GetVersion() override { return u"0"; }
  qz::WordBool GetVisible() override { return qz::kWordFalse; }
  void SetVisible(qz::WordBool) override {}
  qz::HWND GetHandle() override { return 0; }
  int32_t Execute(qz::Variant) override { return 0; }
  int32_t PutData(qz::Variant) override { return -1; }
  int32_t HostMessage(int32_t, int32_t, qz::Variant) override { return -1; }
  qz::Variant ShowModal() override { return qz::Variant(2); }
  void FreeForm() override {}
  int32_t GetInfo(qz::Variant&) override { return -1; }
  bool IsIdle() override { return true; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) qz::TDLLBaseController* GetController() {
  return new TNoOpController;
}
