// A shown form holding one selection panel and an edit beside it, so the
// focus can leave the panel; the form answers lookup requests.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "controls/f2button.h"
#include "controls/selectpnl.h"
#include "platform/sys/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/uidriver.h"

namespace qz::test {

class TPanelHostForm : public TForm {
 public:
  explicit TPanelHostForm(TComponent* owner) : TForm(owner) {}
  // Runs for WM_F2REQUEST with the control the request is for.
  std::function<void(TWinControl*)> onF2;
  void WndProc(TMessage& msg) override {
    if (msg.Msg == WM_F2REQUEST && onF2) {
      // The message carries the control in its long parameter.
      onF2(reinterpret_cast<TWinControl*>(msg.LParam));  // NOLINT(performance-no-int-to-ptr)
      return;
    }
    TForm::WndProc(msg);
  }
};

class SelectPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProcessCodePage(936);
    Application().Reset();
    RegisterSelectPanelClasses();
    form = CreateForm<TPanelHostForm>(nullptr);
    form->SetBounds(0, 0, 500, 300);
    panel = new TSelectPanel(form);
    panel->SetName("sp01");
    panel->SetCaption("选择品号");
    panel->SetParent(form);
    panel->SetBounds(8, 8, 353, 45);
    other = new TEdit(form);
    other->SetName("edOther");
    other->SetParent(form);
    other->SetBounds(8, 250, 100, 21);
    TUiDriver(*form).Show();
  }
  void TearDown() override { Application().Reset(); }

  // Types the range into the edits, then moves the focus out of the panel.
  void EnterRangeAndLeave(const std::string& begin, const std::string& end) {
    panel->edBegin->SetText(begin);
    panel->edFinal->SetText(end);
    panel->edBegin->SetFocus();
    other->SetFocus();
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> out;
    for (int i = 0; i < panel->lvList->Items()->Count(); ++i)
      out.push_back(panel->lvList->Items()->Item(i)->Caption());
    return out;
  }
  static std::string Utf8(const std::string& gb) { return CodePageToUtf8(gb, 936); }

  TPanelHostForm* form = nullptr;
  TSelectPanel* panel = nullptr;
  TEdit* other = nullptr;
};

}  // namespace qz::test
