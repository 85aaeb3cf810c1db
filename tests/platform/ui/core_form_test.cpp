// Forms: showing, closing with a close action, release through the queue,
// modal showing answered by a driver, message dialogs.
#include <gtest/gtest.h>

#include "platform/ui/core_fixture.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/inputdriver.h"
#include "platform/ui/rtti.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/uidriver.h"

namespace qz::test {
namespace {

using FormTest = CoreTest;

// Logs its life and closes with the action it is given.
class TLifeForm : public TForm {
 public:
  // The constructor ties every lifecycle event to a tag appended to the caller's log, so a test
  // can read the order of events as one string such as "create;show;close;hide;".
  TLifeForm(std::string& log, TCloseAction action) : TForm(nullptr), log_(log) {
    OnCreate = TNotifyEvent([this](TObject*) { log_ += "create;"; });
    OnShow = TNotifyEvent([this](TObject*) { log_ += "show;"; });
    OnHide = TNotifyEvent([this](TObject*) { log_ += "hide;"; });
    OnClose = TCloseEvent([this, action](TObject*, TCloseAction& a) {
      log_ += "close;";
      // Overwriting the requested action decides what Close does next: caHide adds "hide;", caFree
      // adds "hide;destroy;", and caNone and caMinimize add nothing and leave the form visible.
      a = action;
    });
    OnDestroy = TNotifyEvent([this](TObject*) { log_ += "destroy;"; });
  }
  // A reference to the caller's string, so the caller must keep it alive for as long as the form
  // can fire events, including its destroy event.
  std::string& log_;
};

// Each case takes one fresh form through Show and Close, then checks visibility right away and
// checks life and log again after the queue is drained.
TEST_F(FormTest, CloseActions) {
  struct Case {
    TCloseAction action;
    const char* log;
    bool visibleAfter;
    bool aliveAfterMessages;
  } cases[] = {
      {caNone, "create;show;close;", true, true},
      {caHide, "create;show;close;hide;", false, true},
      {caMinimize, "create;show;close;", true, true},
      {caFree, "create;show;close;hide;destroy;", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    std::string log;
    // The weak reference lets the loop tell whether a caFree close destroyed the form without
    // touching freed memory.
    TWeakRef<TLifeForm> f(CreateForm<TLifeForm>(log, c.action));
    f->Show();
    f->Close();
    // A freeing close is a posted release: the form is still there until
    // the messages are processed.
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Visible(), c.visibleAfter);
    Application().ProcessMessages();
    // Only the caFree case expects the form to be gone once ProcessMessages has run the posted
    // release.
    EXPECT_EQ(bool(f), c.aliveAfterMessages);
    EXPECT_EQ(log, c.log);
    // Surviving forms are freed by hand so each case starts clean; a destroyed form is skipped
    // because the weak reference is then null.
    if (f) f->Free();
  }
}

// A refusing OnCloseQuery stops Close before OnClose runs: the log has no "close;", the caFree
// action is never reached, and the form stays visible even after the queue runs.
TEST_F(FormTest, CloseQueryCanRefuse) {
  std::string log;
  auto* f = CreateForm<TLifeForm>(log, caFree);
  f->OnCloseQuery = TCloseQueryEvent([](TObject*, bool& can) { can = false; });
  f->Show();
  f->Close();
  Application().ProcessMessages();
  EXPECT_TRUE(f->Visible());
  EXPECT_EQ(log, "create;show;");
  f->Free();
}

// Three messages for one form are queued. The first, the release, frees the form, and the other
// two must then be dropped rather than delivered. Afterwards the handle maps to no control,
// posting to it returns false and the queue is empty.
TEST_F(FormTest, QueuedMessagesForAFreedFormAreDropped) {
  auto* f = new TForm(nullptr);
  int handled = 0;
  f->OnResize = TNotifyEvent([&](TObject*) { ++handled; });
  HWND h = f->Handle();
  EXPECT_EQ(Application().FindControl(h), f);
  f->Release();                            // queued: CM_RELEASE
  Application().PostMessage(h, WM_CLOSE);  // queued after it, for the same form
  // Posting by the form pointer returns true while the form is alive.
  EXPECT_TRUE(Application().PostMessage(f, WM_USER + 10));
  EXPECT_EQ(Application().PendingMessages(), 3);
  Application().ProcessMessages();  // the release frees it; the rest must skip it
  EXPECT_EQ(Application().FindControl(h), nullptr);
  EXPECT_FALSE(Application().PostMessage(h, WM_CLOSE));
  EXPECT_EQ(Application().PendingMessages(), 0);
}

// SendMessage runs WndProc at once and returns the message's Result. PostMessage, by contrast,
// waits for ProcessMessages.
TEST_F(FormTest, SentMessagesReachTheFormAtOnce) {
  struct TF2Form : TForm {
    using TForm::TForm;
    // Only the user message is handled here. Every other message goes on to the base WndProc, so
    // the form keeps its normal handling.
    void WndProc(TMessage& m) override {
      if (m.Msg == WM_USER + 10) {
        // The message carries the sender in its LParam, as a window message does.
        from = reinterpret_cast<TControl*>(m.LParam);  // NOLINT(performance-no-int-to-ptr)
        m.Result = 1;
        return;
      }
      TForm::WndProc(m);
    }
    TControl* from = nullptr;
  } f(nullptr);
  TWinControl edit(&f);
  // Pins the number the test sends: WM_USER is 0x400, plus 10 gives 1034.
  EXPECT_EQ(WM_USER + 10, 1034u);
  EXPECT_EQ(Application().SendMessage(f.Handle(), WM_USER + 10, 0, reinterpret_cast<intptr_t>(&edit)), 1);
  EXPECT_EQ(f.from, &edit);
}

// With no driver in scope, ShowModal shows and closes the form at once and returns mrCancel; the
// caHide action then hides it. ShowModal on a form that is already visible throws.
TEST_F(FormTest, ModalWithoutDriverEndsAtOnceCancelled) {
  std::string log;
  auto* f = CreateForm<TLifeForm>(log, caHide);
  EXPECT_EQ(f->ShowModal(), mrCancel);
  EXPECT_FALSE(f->Visible());
  EXPECT_EQ(log, "create;show;close;hide;");
  f->Show();
  EXPECT_THROW(f->ShowModal(), EInvalidOperation);  // already visible
  f->Free();
}

TEST_F(FormTest, ModalFormAnsweredByADriver) {
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  TForm f(nullptr);
  f.SetName("frmAsk");
  f.SetCaption("Ask");
  auto* edit = new TEdit(&f);  // an edit publishes "Text"
  edit->SetName("edName");
  edit->SetParent(&f);
  auto* ok = new TMsgDlgButton(&f);
  ok->SetName("btnOk");
  ok->SetModalResult(mrOk);
  ok->SetBounds(100, 50, 75, 25);
  ok->SetParent(&f);
  // Next queues one answer for the next modal showing. This answer sets the edit's published Text
  // property by name and then clicks the button, whose modal result ends the loop with mrOk.
  driver.Next().Set("edName", "Text", "张三").Click("btnOk");
  EXPECT_EQ(f.ShowModal(), mrOk);
  EXPECT_EQ(edit->Text(), "张三");
  ASSERT_EQ(driver.Forms().size(), 1u);
  EXPECT_EQ(driver.Forms()[0].Name, "frmAsk");
  // The driver records each modal showing with the form's name and its result.
  EXPECT_EQ(driver.Forms()[0].Result, mrOk);
  // The queue is used up: the next showing is cancelled.
  EXPECT_EQ(f.ShowModal(), mrCancel);
}

// The answer's result is set before its action frees the form, and ShowModal still returns that
// result.
TEST_F(FormTest, ModalFormFreedInsideItsLoop) {
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  auto* f = new TForm(nullptr);
  TWeakRef<TForm> weak(f);
  driver.Next().Result(mrYes).Do([](TCustomForm& form) { form.Free(); });
  EXPECT_EQ(f->ShowModal(), mrYes);  // the result set before the form went
  EXPECT_FALSE(weak);
}

// A caFree close at the end of the modal loop only posts a release, so the form is destroyed when
// messages are processed afterwards.
TEST_F(FormTest, ModalFormReleasedInsideItsLoop) {
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  auto* f = new TForm(nullptr);
  TWeakRef<TForm> weak(f);
  f->OnClose = TCloseEvent([](TObject*, TCloseAction& a) { a = caFree; });
  driver.Next().Result(mrOk);
  EXPECT_EQ(f->ShowModal(), mrOk);
  Application().ProcessMessages();
  EXPECT_FALSE(weak);
}

// Answers are taken in queue order. The outer form takes the first answer, whose action opens the
// inner form, and the inner form takes the second; the inner form is listed second among the
// recorded forms.
TEST_F(FormTest, NestedModalFormsTakeAnswersInOrder) {
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  TForm outer(nullptr), inner(nullptr);
  outer.SetName("outer");
  inner.SetName("inner");
  TModalResult innerResult = mrNone;
  driver.Next().Do([&](TCustomForm&) { innerResult = inner.ShowModal(); }).Result(mrOk);
  driver.Next().Result(mrNo);
  EXPECT_EQ(outer.ShowModal(), mrOk);
  EXPECT_EQ(innerResult, mrNo);
  ASSERT_EQ(driver.Forms().size(), 2u);
  EXPECT_EQ(driver.Forms()[1].Name, "inner");
}

// AnswerBox answers only the first box. The later ones fall to the Esc rule: Yes/No/Cancel gives
// mrCancel, Yes/No gives mrNo, and OK alone gives mrOk. All four boxes are recorded.
TEST_F(FormTest, MessageDialogsAreRecordedAndAnswered) {
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  driver.AnswerBox(mrNo);
  EXPECT_EQ(MessageDlg("删除方案?", mtConfirmation, mbYesNoCancel), mrNo);
  // Unanswered boxes end as Esc would: the cancel button, else No, else OK.
  EXPECT_EQ(MessageDlg("a", mtWarning, mbYesNoCancel), mrCancel);
  EXPECT_EQ(MessageDlg("b", mtWarning, DlgBtn(mbYes) | DlgBtn(mbNo)), mrNo);
  EXPECT_EQ(MessageDlg("c", mtError, DlgBtn(mbOK)), mrOk);
  ASSERT_EQ(driver.Boxes().size(), 4u);
  const TShownBox& first = driver.Boxes()[0];
  EXPECT_EQ(first.Text, "删除方案?");
  EXPECT_EQ(first.Kind, mtConfirmation);
  // No caption was passed, so the recorded caption comes from the dialog kind.
  EXPECT_EQ(first.Caption, "Confirm");
  EXPECT_EQ(first.Buttons, (std::vector<std::string>{"Yes", "No", "Cancel"}));
  EXPECT_EQ(first.Result, mrNo);
  EXPECT_EQ(driver.Boxes()[3].Result, mrOk);
}

// Button captions and the dialog caption changed on the created dialog before ShowModal are what
// the driver records; the queued click on the button named "Cancel" ends it with mrCancel.
TEST_F(FormTest, DialogButtonCaptionsAndFontCanBeChangedBeforeShowing) {
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  driver.Next().Click("Cancel");
  TMessageForm* dlg = CreateMessageDialog("text", mtWarning, mbOKCancel);
  SetStrPropByName(dlg->FindComponent("OK"), "Caption", "确定");
  SetStrPropByName(dlg->FindComponent("Cancel"), "Caption", "取消");
  dlg->SetCaption("frmBaseGene");
  // A dotted path reaches a property of a nested object; the call returns true when the path
  // resolves and the value is set.
  EXPECT_TRUE(SetPropValueByPath(dlg, "Font.Charset", 136));
  EXPECT_EQ(dlg->ShowModal(), mrCancel);
  dlg->Free();
  ASSERT_EQ(driver.Boxes().size(), 1u);
  EXPECT_EQ(driver.Boxes()[0].Captions, (std::vector<std::string>{"确定", "取消"}));
  EXPECT_EQ(driver.Boxes()[0].Caption, "frmBaseGene");
}

// Each Do runs while its box is shown and answers it with keys. Enter alone presses the default
// first button; Tab moves to the second button and Enter presses it.
TEST_F(FormTest, KeysAnswerAShownDialog) {
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  // Enter on the default (first) button, Tab then Enter on the second.
  driver.Next().Do([](TCustomForm&) { Application().PressKey(VK_RETURN); });
  driver.Next().Do([](TCustomForm&) {
    Application().PressKey(VK_TAB);
    Application().PressKey(VK_RETURN);
  });
  EXPECT_EQ(MessageDlg("x", mtConfirmation, DlgBtn(mbYes) | DlgBtn(mbNo)), mrYes);
  EXPECT_EQ(MessageDlg("y", mtConfirmation, DlgBtn(mbYes) | DlgBtn(mbNo)), mrNo);
}

// ChooseMenu looks up a component of the form by name and calls its UserClick; an unknown name
// throws std::invalid_argument.
TEST_F(FormTest, UiDriverChoosesAMenuLikeComponent) {
  struct TItem : TComponent {
    using TComponent::TComponent;
    bool UserClick() override {
      ++clicks;
      return true;
    }
    int clicks = 0;
  };
  TForm f(nullptr);
  auto* item = new TItem(&f);
  item->SetName("N2");
  TUiDriver(f).ChooseMenu("N2");
  EXPECT_EQ(item->clicks, 1);
  EXPECT_THROW(TUiDriver(f).ChooseMenu("N9"), std::invalid_argument);
}

}  // namespace
}  // namespace qz::test
