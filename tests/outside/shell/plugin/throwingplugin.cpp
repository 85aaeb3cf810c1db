// A report plug-in whose form cannot be freed: its controller's FreeForm
// throws. The shell frees the form through FreeForm before it lets the
// controller go, so the failure reaches it as an exception it can report;
// the destructor, which may not throw, frees nothing more.
#include <stdexcept>

#include "contracts/controller.h"

namespace {

class TThrowingController : public qz::TDLLBaseController {
 public:
  std::u16string GetVersion() override { return u"1"; }
  qz::WordBool GetVisible() override { return shown_ ? qz::kWordTrue : qz::kWordFalse; }
  void SetVisible(qz::WordBool value) override { shown_ = value != 0; }
  qz::HWND GetHandle() override { return 0; }
  int32_t Execute(qz::Variant) override {
    form_ = true;
    return 0;
  }
  int32_t PutData(qz::Variant) override { return -1; }
  int32_t HostMessage(int32_t, int32_t, qz::Variant) override { return -1; }
  qz::Variant ShowModal() override { return qz::Variant(2); }
  void FreeForm() override {
    if (!form_) return;
    form_ = false;
    throw std::runtime_error("the form would not go");
  }
  int32_t GetInfo(qz::Variant&) override { return -1; }
  bool IsIdle() override { return !form_; }

 private:
  bool form_ = false, shown_ = false;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) qz::TDLLBaseController* GetController() {
  return new TThrowingController;
}
