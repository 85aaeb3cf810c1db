// Focus, tab order and keyboard routing.
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/core_fixture.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/uidriver.h"

namespace qz::test {
namespace {

// A form with a panel holding two boxes, and a box beside the panel:
//   form: [panel: a, b], c
class FocusTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    form = CreateForm<TForm>(nullptr);
    form->SetBounds(0, 0, 300, 200);
    panel = new TWinControl(form);
    panel->SetName("panel");
    panel->SetBounds(0, 0, 200, 50);
    panel->SetParent(form);
    a = new TTypingBox(form, panel, "a", 0);
    b = new TTypingBox(form, panel, "b", 60);
    c = new TTypingBox(form, form, "c", 0);
    c->SetTop(100);
    for (TWinControl* w : {static_cast<TWinControl*>(panel), static_cast<TWinControl*>(a),
                           static_cast<TWinControl*>(b), static_cast<TWinControl*>(c)})
      Log(w);
  }
  void Log(TWinControl* w) {
    w->OnEnter = TNotifyEvent([this, w](TObject*) { log += "+" + w->Name(); });
    w->OnExit = TNotifyEvent([this, w](TObject*) { log += "-" + w->Name(); });
  }
  std::string FocusedName() {
    TWinControl* f = Application().FocusedControl();
    return f ? f->Name() : "(none)";
  }
  TForm* form = nullptr;
  TWinControl* panel = nullptr;
  TTypingBox *a = nullptr, *b = nullptr, *c = nullptr;
  std::string log;
};

TEST_F(FocusTest, ShowingFocusesTheFirstTabStop) {
  TUiDriver(*form).Show();
  EXPECT_EQ(FocusedName(), "a");
  EXPECT_EQ(form->ActiveControl(), a);
  EXPECT_EQ(log, "+panel+a");
}

TEST_F(FocusTest, TabAndShiftTabFollowTheTabOrderAndWrap) {
  b->SetTabOrder(0);  // b before a inside the panel
  TUiDriver ui(*form);
  ui.Show();
  std::string seen = FocusedName();
  for (int i = 0; i < 3; ++i) {
    ui.Press(VK_TAB);
    seen += FocusedName();
  }
  ui.Press(VK_TAB, ssShift);
  seen += FocusedName();
  EXPECT_EQ(seen, "bacbc");
  // A control without tab stop, disabled or hidden is skipped.
  a->SetTabStop(false);
  c->SetEnabled(false);
  ui.Press(VK_TAB);
  EXPECT_EQ(FocusedName(), "b");
}

TEST_F(FocusTest, ExitsAndEntersRunUpAndDownTheParentChain) {
  TUiDriver ui(*form);
  ui.Show();
  log.clear();
  ui.Focus("b");  // inside the same panel: the panel neither exits nor enters
  EXPECT_EQ(log, "-a+b");
  log.clear();
  ui.Focus("c");
  EXPECT_EQ(log, "-b-panel+c");
  log.clear();
  ui.Focus("a");
  EXPECT_EQ(log, "-c+panel+a");
}

TEST_F(FocusTest, ExitHandlerThatKeepsTheFocusWins) {
  TUiDriver ui(*form);
  ui.Show();
  a->OnExit = TNotifyEvent([&](TObject*) { a->SetFocus(); });  // a validation that refuses to leave
  ui.Press(VK_TAB);
  EXPECT_EQ(FocusedName(), "a");
  a->OnExit.Clear();
  ui.Press(VK_TAB);
  EXPECT_EQ(FocusedName(), "b");
}

TEST_F(FocusTest, FocusingOnAHiddenFormIsRefusedButActiveControlIsKept) {
  EXPECT_THROW(b->SetFocus(), EInvalidOperation);
  form->SetActiveControl(c);
  EXPECT_EQ(Application().FocusedControl(), nullptr);
  form->Show();
  EXPECT_EQ(FocusedName(), "c");
  b->SetVisible(false);
  EXPECT_THROW(form->SetActiveControl(b), EInvalidOperation);
}

TEST_F(FocusTest, KeyPreviewSeesKeysFirstAndCanSwallowThem) {
  std::string order;
  form->OnKeyDown = TKeyEvent([&](TObject*, uint16_t& key, TShiftState shift) {
    order += "form:" + std::to_string(key) + ";";
    if (key == VK_F2) key = 0;
  });
  a->OnKeyDown =
      TKeyEvent([&](TObject*, uint16_t& key, TShiftState) { order += "a:" + std::to_string(key) + ";"; });
  form->OnKeyPress = TKeyPressEvent([&](TObject*, char& ch) {
    if (ch == 'x') ch = 0;
  });
  TUiDriver ui(*form);
  ui.Show();
  ui.Press(VK_F1).Press(VK_F2);
  EXPECT_EQ(order, "a:112;a:113;");  // no preview yet
  order.clear();
  form->SetKeyPreview(true);
  ui.Press(VK_F1).Press(VK_F2).Press('Q', ssCtrl | ssShift);
  EXPECT_EQ(order, "form:112;a:112;form:113;form:81;a:81;");
  ui.Type("axb").Press('C', ssShift);
  EXPECT_EQ(a->Text(), "abC");
}

TEST_F(FocusTest, EnterPressesTheDefaultButtonAndEscTheCancelButton) {
  auto* ok = new TMsgDlgButton(form);
  ok->SetName("btnOk");
  ok->SetDefault(true);
  ok->SetParent(form);
  auto* cancel = new TMsgDlgButton(form);
  cancel->SetName("btnCancel");
  cancel->SetCancel(true);
  cancel->SetParent(form);
  std::string clicked;
  ok->OnClick = TNotifyEvent([&](TObject*) { clicked += "ok;"; });
  cancel->OnClick = TNotifyEvent([&](TObject*) { clicked += "cancel;"; });
  TUiDriver ui(*form);
  ui.Show();
  ui.Press(VK_RETURN).Press(VK_ESCAPE);
  EXPECT_EQ(clicked, "ok;cancel;");
  // A control that keeps Enter for itself (a memo) gets it as a character.
  a->wantsEnter = true;
  ui.Press(VK_RETURN);
  EXPECT_EQ(clicked, "ok;cancel;");
  EXPECT_EQ(a->Text(), "\r");
}

TEST_F(FocusTest, MouseClicksGoToTheControlUnderThePoint) {
  int clicks = 0;
  c->OnClick = TNotifyEvent([&](TObject*) { ++clicks; });
  TUiDriver ui(*form);
  ui.Show().Click("c");
  EXPECT_EQ(ui.LastHit(), c);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(FocusedName(), "c");  // a tab-stop control takes the focus on a click
  // b lies inside the panel: the hit test goes down to it.
  EXPECT_EQ(Application().ClickAt(form, TPoint{70, 5}), b);
  EXPECT_EQ(Application().ClickAt(form, TPoint{250, 190}), form);
}

// A check on leaving a: a refused exit keeps the focus (as a date field's
// check does after its box), and then the press that moved the focus must
// not reach the button: by the mouse, by Enter on the default button, by
// the button's accelerator.
TEST_F(FocusTest, ARefusedFocusChangeCancelsThePressThatAskedForIt) {
  auto* ok = new TButton(form);
  ok->SetName("ok");
  ok->SetCaption("&Submit");
  ok->SetDefault(true);
  ok->SetBounds(100, 150, 75, 25);
  ok->SetParent(form);
  int clicks = 0;
  ok->OnClick = TNotifyEvent([&](TObject*) { ++clicks; });
  bool refuse = true;
  a->OnExit = TNotifyEvent([&](TObject*) {
    if (refuse) a->SetFocus();
  });
  struct Way {
    const char* name;
    std::function<void(TUiDriver&)> press;
  } ways[] = {
      {"mouse", [](TUiDriver& ui) { ui.Click("ok"); }},
      {"Enter", [](TUiDriver& ui) { ui.Press(VK_RETURN); }},
      {"Alt+S", [](TUiDriver& ui) { ui.Press('S', ssAlt); }},
  };
  TUiDriver ui(*form);
  ui.Show();
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    ui.Focus("a");
    refuse = true;
    clicks = 0;
    w.press(ui);
    EXPECT_EQ(clicks, 0) << "the exit check refused the focus";
    EXPECT_EQ(FocusedName(), "a");
    refuse = false;
    w.press(ui);
    EXPECT_EQ(clicks, 1) << "the check passes: the press goes through";
    EXPECT_EQ(FocusedName(), "ok");
  }
}

}  // namespace
}  // namespace qz::test
