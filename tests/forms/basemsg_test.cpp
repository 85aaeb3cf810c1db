// The condition form's messages: catalogue texts, the code log and the text
// log, and the boxes (kinds, buttons, captions, font, suppression, focus).
#include <gtest/gtest.h>

#include "controls/extpage.h"
#include "forms/kxvr24cf.h"
#include "forms_fixture.h"
#include "platform/ui/buttons.h"
#include "platform/ui/font.h"
#include "platform/ui/inputdriver.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/stdctrls.h"

namespace qz::test {
namespace {

// Both sides of each text assertion go through the same code page 936 conversion to UTF-8, so they
// compare alike and print readably on failure.
std::string Utf8(const std::string& gb) {
  return CodePageToUtf8(gb, 936);
}

// Only %s, %d and %u with an optional "n:" index, width, "-" and precision are accepted, and "%%"
// gives "%". For example, "%1:s %0:s %s" on {"a","b"} gives "b a b": each index sets the position,
// and the bare %s continues after index 0 with "b". Extra arguments are ignored, while missing
// ones, a non-number for %d, other directives, a trailing "%" or an index past the arguments give
// false.
TEST(FormatMessageText, DirectivesTakeTheGivenTextsAndNothingElse) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* format;
    Args args;
    bool ok;
    const char* out;
  };
  const Case cases[] = {
      {"No. %s of %s", {"3", "9"}, true, "No. 3 of 9"},
      {"%s", {"a", "unused"}, true, "a"},
      {"100%% %d", {"42"}, true, "100% 42"},
      {"%1:s %0:s %s", {"a", "b"}, true, "b a b"},
      {"[%5s][%-4s][%.2s]", {"ab", "c", "wxyz"}, true, "[   ab][c   ][wx]"},
      {"%.3d %u", {"-7", "8"}, true, "-007 8"},
      {"plain", {}, true, "plain"},
      {"%s %s", {"only one"}, false, ""},
      {"%d", {"x1"}, false, ""},
      {"%n %p %x", {"1", "2", "3"}, false, ""},  // no printf directives reach anything
      {"trailing %", {"a"}, false, ""},
      {"%9:s", {"a"}, false, ""},
  };
  for (const Case& c : cases) {
    // out is checked only when formatting succeeds, so what a failure leaves in it is never
    // asserted.
    std::string out = "untouched";
    EXPECT_EQ(TFormMessages::FormatMessageText(c.format, c.args, out), c.ok) << c.format;
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.format;
    }
  }
}

// The fake host serves a four-entry catalogue. Each NewForm is wired to that host and captioned
// "Report", which becomes the caption of every box it shows.
class MessagesTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    scope_ = std::make_unique<TDriverScope>(&driver_);
    host_->messages = {{"E;000038", "参数不足%s"},
                       {"I;000004", "已产生作业 %s"},
                       {"E;000030", "%d 失败"},
                       {"W;000002", "警告"}};
  }
  void TearDown() override {
    scope_.reset();
    FormsTest::TearDown();
  }
  TfrmKXVR24* NewForm() {
    auto* form = CreateForm<TfrmKXVR24>(nullptr);
    form->RunParams().HostObject = host_.Object();
    form->TQZForm::SetCaption("Report");
    return form;
  }

  TFakeHost host_;
  TRecordingDriver driver_;
  std::unique_ptr<TDriverScope> scope_;  // after the application's reset
};

// A code reads "Type;Number;arguments". A "-" before the number records the message without a box:
// the host is still asked for "I;000004", the code log keeps the code as given plus "; ", and the
// text log gets the formatted text. The same E;000038 twice adds two codes but one text.
TEST_F(MessagesTest, CodesAreLoggedAndShownByTheirNumber) {
  auto* form = NewForm();
  form->Messages().ShowMessageCode("I;-000004;20260315000001");
  EXPECT_TRUE(driver_.Boxes().empty()) << "a number after \"-\" is recorded only";
  EXPECT_EQ(host_->asked, std::vector<std::string>{"I;000004"});
  EXPECT_EQ(form->Messages().CodeLog(), "I;-000004;20260315000001; ");
  EXPECT_EQ(Utf8(form->Messages().TextLog()), Utf8("已产生作业 20260315000001; "));

  form->Messages().ShowMessageCode("E;000038");
  ASSERT_EQ(driver_.Boxes().size(), 1u);
  EXPECT_EQ(Utf8(driver_.Boxes()[0].Text), Utf8("参数不足")) << "one empty argument";
  EXPECT_EQ(driver_.Boxes()[0].Kind, mtError);
  EXPECT_EQ(driver_.Boxes()[0].Buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(driver_.Boxes()[0].Caption, "Report");

  form->Messages().ShowMessageCode("E;000038");
  EXPECT_EQ(form->Messages().CodeLog(), "I;-000004;20260315000001; E;000038; E;000038; ");
  EXPECT_EQ(Utf8(form->Messages().TextLog()), Utf8("已产生作业 20260315000001; 参数不足; "))
      << "a text is logged once";

  // A catalogue text its arguments do not fit: the arguments follow the text.
  form->Messages().ShowMessageCode("E;000030;abc;def");
  EXPECT_EQ(Utf8(driver_.Boxes().back().Text), Utf8("%d 失败\rabc;def;"));

  // Non-numbers count as 0: recorded, not shown.
  driver_.Clear();
  form->Messages().ShowMessageCode("W;abc");
  form->Messages().ShowMessageCode("W");
  EXPECT_TRUE(driver_.Boxes().empty());

  // An empty code resets both logs rather than recording anything.
  form->Messages().ShowMessageCode("");
  EXPECT_EQ(form->Messages().CodeLog(), "");
  EXPECT_EQ(form->Messages().TextLog(), "");
  form->Free();
}

// Only the first ten arguments are taken, so the eleventh "%s" finds no argument and the raw text
// is shown. The listed arguments end at "9", and "10" is dropped.
TEST_F(MessagesTest, AtMostTenArgumentsAreTaken) {
  host_->messages["I;000009"] = "%s%s%s%s%s%s%s%s%s%s|%s";
  auto* form = NewForm();
  form->Messages().ShowMessageCode("I;000009;0;1;2;3;4;5;6;7;8;9;10");
  ASSERT_EQ(driver_.Boxes().size(), 1u);
  EXPECT_EQ(driver_.Boxes()[0].Text, "%s%s%s%s%s%s%s%s%s%s|%s\r0;1;2;3;4;5;6;7;8;9;");
  form->Free();
}

// LogError trims the text and adds "E;-1" on every call, but the trimmed text reaches the text log
// only once. A blank text clears both logs, like an empty code.
TEST_F(MessagesTest, FreeTextErrorsAreRecordedOnly) {
  auto* form = NewForm();
  form->Messages().LogError("  socket closed  ");
  form->Messages().LogError("socket closed");
  EXPECT_EQ(form->Messages().CodeLog(), "E;-1; E;-1; ");
  EXPECT_EQ(form->Messages().TextLog(), "socket closed; ");
  EXPECT_TRUE(driver_.Boxes().empty());
  form->Messages().LogError("   ");
  EXPECT_EQ(form->Messages().CodeLog(), "");
  EXPECT_EQ(form->Messages().TextLog(), "");
  form->Free();
}

// While btnCancel is the active control, neither a code nor a free-text error is recorded or
// shown.
TEST_F(MessagesTest, NothingWhileCancelIsTheActiveControl) {
  auto* form = NewForm();
  form->Show();
  form->btnCancel->SetFocus();
  ASSERT_EQ(form->ActiveControl(), form->btnCancel);
  form->Messages().ShowMessageCode("E;000038");
  form->Messages().LogError("late");
  EXPECT_EQ(form->Messages().CodeLog(), "");
  EXPECT_TRUE(driver_.Boxes().empty());
  form->Free();
}

// With no buttons given, the single upper-case type letter chooses the icon and the buttons.
// Lower-case or longer types get the plain box with OK. ShowMessageById does not touch the logs.
TEST_F(MessagesTest, KindAndButtonsFollowTheType) {
  struct Case {
    const char* type;
    TMsgDlgType kind;
    std::vector<std::string> buttons;
  };
  const Case cases[] = {
      {"C", mtWarning, {"OK", "Cancel"}},
      {"D", mtWarning, {"Yes", "No", "Cancel"}},
      {"E", mtError, {"OK"}},
      {"I", mtInformation, {"OK"}},
      {"Q", mtConfirmation, {"OK", "Cancel"}},
      {"W", mtWarning, {"OK", "Cancel"}},
      {"R", mtCustom, {"OK"}},
      // The table's letters are upper case: any other type is the plain box.
      {"e", mtCustom, {"OK"}},
      {"w", mtCustom, {"OK"}},
      {"EE", mtCustom, {"OK"}},
  };
  auto* form = NewForm();
  for (const Case& c : cases) {
    driver_.Clear();
    driver_.AnswerBox(mrOk);
    EXPECT_EQ(form->Messages().ShowMessageById(c.type, "000001", 0, {}), mrOk) << c.type;
    ASSERT_EQ(driver_.Boxes().size(), 1u) << c.type;
    EXPECT_EQ(driver_.Boxes()[0].Kind, c.kind) << c.type;
    EXPECT_EQ(driver_.Boxes()[0].Buttons, c.buttons) << c.type;
  }
  // Buttons given replace the type's; the logs stay as they were.
  driver_.Clear();
  form->Messages().ShowMessageById("I", "000004", DlgBtn(mbYes) | DlgBtn(mbNo), {"77"});
  EXPECT_EQ(Utf8(driver_.Boxes()[0].Text), Utf8("已产生作业 77"));
  EXPECT_EQ(driver_.Boxes()[0].Buttons, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_EQ(form->Messages().CodeLog(), "");
  form->Free();
}

TEST_F(MessagesTest, ChineseButtonCaptionsUnlessTheInterfaceIsEnglish) {
  auto* form = NewForm();
  form->Messages().MessageBox("t", mtWarning, mbYesNoCancel | DlgBtn(mbHelp));
  std::vector<std::string> captions;
  for (const std::string& c : driver_.Boxes()[0].Captions) captions.push_back(Utf8(c));
  EXPECT_EQ(captions,
            (std::vector<std::string>{Utf8("是(&Y)"), Utf8("否(&N)"), Utf8("取消"), Utf8("帮助(&H)")}));
  form->Free();

  // Install resets the environment before the ini file is written, so the next form reads the
  // English code page and gets English captions with accelerators.
  Install();
  WriteFile("QuorvaneC.ini", "[CodePage]\nUICodePage=437\n");
  driver_.Clear();
  auto* english = NewForm();
  english->Messages().MessageBox("t", mtWarning, DlgBtn(mbYes) | DlgBtn(mbOK));
  EXPECT_EQ(driver_.Boxes()[0].Captions, (std::vector<std::string>{"&Yes", "OK"}));
  english->Free();
}

// The box font's charset follows the configured UI code page, while its name is the same for both.
// driver_.Next().Do runs on the next box before it is answered, so its font can be read.
TEST_F(MessagesTest, TheFontFollowsTheScreenConversion) {
  struct Case {
    const char* uiCodePage;
    int charset;
  };
  for (const Case& c : {Case{"936", 134}, Case{"950", 136}}) {
    Install();
    WriteFile("QuorvaneC.ini", std::string("[CodePage]\nUICodePage=") + c.uiCodePage + "\n");
    auto* form = NewForm();
    int charset = -1;
    std::string name;
    driver_.Next().Do([&](TCustomForm& box) {
      charset = box.Font()->Charset();
      name = box.Font()->Name();
    });
    form->Messages().MessageBox("t", mtInformation, DlgBtn(mbOK));
    EXPECT_EQ(charset, c.charset) << c.uiCodePage;
    EXPECT_EQ(name, "SimSun");
    form->Free();
  }
}

// While the page is changing, a non-error box returns 0 without showing, and a warning code is
// logged but not shown. An error still shows.
TEST_F(MessagesTest, OnlyErrorsWhileThePageChanges) {
  auto* form = NewForm();
  form->SetChangingPage(true);
  EXPECT_EQ(form->Messages().MessageBox("info", mtInformation, DlgBtn(mbOK)), 0);
  form->Messages().ShowMessageCode("W;000002");
  EXPECT_TRUE(driver_.Boxes().empty());
  EXPECT_EQ(form->Messages().CodeLog(), "W;000002; ") << "still recorded";
  form->Messages().ShowMessageCode("E;000038");
  EXPECT_EQ(driver_.Boxes().size(), 1u);
  form->Free();
}

// Only after an error box is the focus handed back to the control stored as last focused.
TEST_F(MessagesTest, AnErrorGivesTheFocusBackToTheLastFocusedControl) {
  auto* form = NewForm();
  form->Show();
  form->SetLastFocused(form->btnOk);
  form->Messages().MessageBox("warn", mtWarning, DlgBtn(mbOK));
  EXPECT_NE(Application().FocusedControl(), form->btnOk) << "only an error moves the focus";
  form->SetLastFocused(form->btnOk);
  form->Messages().MessageBox("err", mtError, DlgBtn(mbOK));
  EXPECT_EQ(Application().FocusedControl(), form->btnOk);
  form->Free();
}

// An edit that counts the left-button releases it receives.
class TReleaseCountingEdit : public TEdit {
 public:
  using TEdit::TEdit;
  // Releases are counted before the default handling, which still runs for every message.
  void WndProc(TMessage& msg) override {
    if (msg.Msg == WM_LBUTTONUP) ++releases;
    TEdit::WndProc(msg);
  }
  int releases = 0;
};

// After a box, a left-button release is posted to the active control. It arrives only when the
// message queue is processed.
TEST_F(MessagesTest, TheActiveControlLetsGoOfTheMouseAfterABox) {
  auto* form = NewForm();
  auto* edit = new TReleaseCountingEdit(form);
  edit->SetParent(form->tsOption1);
  form->Show();
  form->pgOption->SetActivePageIndex(0);
  edit->SetFocus();
  form->Messages().MessageBox("info", mtInformation, DlgBtn(mbOK));
  EXPECT_EQ(edit->releases, 0) << "posted, not sent";
  Application().ProcessMessages();
  EXPECT_EQ(edit->releases, 1);
  form->Free();
}

// With no host object, and with a failing host, GetMessageText returns a fallback naming the type
// and ID. With a working host it returns the catalogue text.
TEST_F(MessagesTest, TheCatalogueMissingOrFailing) {
  auto* form = CreateForm<TfrmKXVR24>(nullptr);
  EXPECT_EQ(form->Messages().GetMessageText("E", "000038"), "Can not Get Message\rType= E, ID= 000038 ");
  form->RunParams().HostObject = host_.Object();
  host_->messagesFail = true;
  EXPECT_EQ(form->Messages().GetMessageText("E", "000038"), "Can not Get Message\rType= E, ID= 000038 ");
  host_->messagesFail = false;
  EXPECT_EQ(Utf8(form->Messages().GetMessageText("W", "000002")), Utf8("警告"));
  form->Free();
}

}  // namespace
}  // namespace qz::test
