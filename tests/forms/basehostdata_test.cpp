// Host data pushed into the condition form, its keyboard, pages and help.
#include <gtest/gtest.h>

#include "baseservices_fixture.h"
#include "controls/f2button.h"
#include "controls/selectpnl.h"
#include "platform/ui/buttons.h"
#include "platform/ui/grids.h"
#include "platform/ui/mask.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/uidriver.h"

namespace qz::test {
namespace {

// Each test gets a freshly made form whose OK button only counts clicks, so a submit triggered by
// host data shows up as okClicks and can be told apart from a recorded command or from nothing
// happening.
class HostDataTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    MakeForm();
    // This replaces the OK button's click handler, so a submit caused by host data is seen only as
    // a count. Later tests never see a real job request from it.
    form->btnOk->OnClick = TNotifyEvent([this](TObject*) { ++okClicks; });
  }
  // What PutData hands the form: [true, payload].
  void Push(const Variant& payload) { form->ReceiveHostData(VarArrayOf({Variant(true), payload})); }
  // Names builds a by-name payload with two arrays: the entries, each [0, name], and one "v" value
  // per name, so both arrays always have equal length. For example, Names({"a","b"}) gives
  // [[[0,"a"],[0,"b"]], ["v","v"]].
  static Variant Names(std::initializer_list<const char*> names) {
    std::vector<Variant> entries, values;
    for (const char* n : names) {
      entries.push_back(VarArrayOf({Variant(0), Variant(n)}));
      values.push_back(Variant("v"));
    }
    return VarArrayOf({VarArrayOf(entries), VarArrayOf(values)});
  }
  // Reset to zero at the start of each table case, because one fixture serves every row.
  int okClicks = 0;
};

// Each row pushes [mode, [byName, values]] and checks what followed. Only modes 1 and 2 with valid
// names click OK once. Mode 5 records command 5 instead. Mode 0 does neither. A name the form
// lacks ("nothere") stops everything and logs W;000014.
TEST_F(HostDataTest, ModeAndNamesDecideBetweenSubmitCommandAndNothing) {
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  const Variant valid = Names({"edPrintDate"});
  // The fields after values are the expected OK clicks, recorded commands, values applied by
  // position, and the ShowRequestNumber and AutoSubmit flags that Pushed() should hold.
  struct Case {
    int mode;
    bool byName;
    Variant values;
    int clicks;
    std::vector<int> commands;
    size_t applied;
    bool showNumber;
    bool autoSubmit;
  };
  // In these rows ShowRequestNumber is true for modes 0 and 1 and false for 2 and 5. AutoSubmit is
  // true only when a nonzero mode comes with names that all exist.
  const Case cases[] = {
      {0, false, valid, 0, {}, 1, true, false},  // values by position: ApplyHostValues, false here
      {1, true, valid, 1, {}, 0, true, true},    // valid names: submit
      {0, true, valid, 0, {}, 0, true, false},   // mode 0 never submits
      {2, true, valid, 1, {}, 0, false, true},
      {5, true, valid, 0, {5}, 0, false, true},  // a command instead of a submit
      {1, true, Names({"edPrintDate", "nothere"}), 0, {}, 0, true, false},
      {5, true, Names({"nothere"}), 0, {}, 0, false, false},
  };
  // Clicks, commands, applied values and the code log are cleared before each row so that no row
  // sees another's effects. The text log is passed back as it is.
  for (const Case& c : cases) {
    okClicks = 0;
    form->commands.clear();
    form->applied.clear();
    // The code log is emptied so that the W;000014 check below sees only the codes this row
    // produced.
    form->Messages().SetLogs("", form->Messages().TextLog());
    const Variant payload = VarArrayOf({Variant(c.mode), VarArrayOf({Variant(c.byName), c.values})});
    Push(payload);
    const std::string at = "mode " + std::to_string(c.mode) + (c.byName ? " by name" : "");
    // The whole payload is kept as pushed, whatever the form then does with it.
    EXPECT_EQ(form->Pushed().Data, payload) << at;
    EXPECT_EQ(okClicks, c.clicks) << at;
    EXPECT_EQ(form->commands, c.commands) << at;
    EXPECT_EQ(form->applied.size(), c.applied) << at;
    EXPECT_EQ(form->Pushed().ShowRequestNumber, c.showNumber) << at;
    EXPECT_EQ(form->Pushed().AutoSubmit, c.autoSubmit) << at;
    EXPECT_EQ(form->Pushed().ByName, c.byName) << at;
    // This is true only for the last two rows: by-name values other than the single valid name,
    // each naming "nothere".
    const bool badName = c.byName && c.values != valid;
    EXPECT_EQ(form->Messages().CodeLog().find("W;000014") != std::string::npos, badName) << at;
  }
  // This is checked once after the loop, since every row pushes into the same form.
  EXPECT_TRUE(form->Converted()) << "the form is converted on the first push";
}

// Unlike the first table row (mode 0, applyAnswer false), mode 1 with values by position submits
// once the form reports that it took them.
TEST_F(HostDataTest, ValuesByPositionThatTheFormTakesSubmit) {
  form->applyAnswer = true;
  Push(VarArrayOf({Variant(1), VarArrayOf({Variant(false), VarArrayOf({Variant("a")})})}));
  EXPECT_EQ(form->applied.size(), 1u);
  EXPECT_EQ(okClicks, 1);
}

// A select panel placed on a tab sheet counts as a settable name alongside an edit such as
// edPrintDate. A single unsettable name makes the whole check fail.
TEST_F(HostDataTest, NamesMayBePanelsComboBoxesOrValueHolders) {
  auto* panel = new TSelectPanel(form.Get());
  panel->SetName("sp01");
  panel->SetParent(form->tsOption1);
  EXPECT_TRUE(form->CheckHostValueNames(Names({"sp01", "edPrintDate"})));
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  // An image list holds no value the host could set.
  EXPECT_FALSE(form->CheckHostValueNames(Names({"sp01", "ImageList1"})));
}

// None of these payloads may throw. Each is still stored unchanged in Pushed().Data, and none
// leads to a click or a command.
TEST_F(HostDataTest, MalformedDataIsHeldButNeverActedOn) {
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  const Variant bad[] = {
      Variant(),
      Variant::Null(),
      Variant("text"),
      VarArrayOf({}),
      VarArrayOf({Variant("x")}),                                                       // no mode
      VarArrayOf({Variant(1), Variant("no array")}),                                    // no values
      VarArrayOf({Variant(1), VarArrayOf({Variant(true), Variant(3)})}),                // values no array
      VarArrayOf({Variant(1), VarArrayOf({Variant(true), VarArrayOf({Variant(3)})})}),  // entries no array
      VarArrayOf({Variant(5), VarArrayOf({Variant("x"), VarArrayOf({})})}),
  };
  for (const Variant& b : bad) {
    EXPECT_NO_THROW(Push(b));
    EXPECT_EQ(form->Pushed().Data, b);
  }
  // This bypasses Push: a bare value that is not wrapped in [true, payload] must also be ignored
  // without throwing.
  EXPECT_NO_THROW(form->ReceiveHostData(Variant(5)));
  EXPECT_EQ(okClicks, 0);
  EXPECT_TRUE(form->commands.empty());
}

// ---- keyboard ------------------------------------------------------------------

class KeysTest : public HostDataTest {
 protected:
  // ed1 and ed2 sit on tsOption1 with tab orders 0 and 1. The form is shown through the UI driver
  // and starts on tsOption1, so every key test begins on the first page with two focusable edits.
  void SetUp() override {
    HostDataTest::SetUp();
    ed1 = AddEdit("ed1", 0);
    ed2 = AddEdit("ed2", 1);
    ui = std::make_unique<TUiDriver>(*form);
    ui->Show();
    form->pgOption->SetActivePage(form->tsOption1);
  }
  // Edits are stacked 30 pixels apart, so order 0 sits at top 10 and order 1 at top 40.
  TEdit* AddEdit(const char* name, int order) {
    auto* e = new TEdit(form.Get());
    e->SetName(name);
    e->SetParent(form->tsOption1);
    e->SetBounds(10, 10 + 30 * order, 100, 21);
    e->SetTabOrder(order);
    return e;
  }
  TEdit *ed1 = nullptr, *ed2 = nullptr;
  std::unique_ptr<TUiDriver> ui;
};

// Enter moves focus to the next control in tab order, and the edit receives no character from it.
TEST_F(KeysTest, EnterInAnEditMovesOnLikeTab) {
  ui->Focus("ed1").Press(VK_RETURN);
  EXPECT_TRUE(ed2->Focused());
  EXPECT_EQ(ed1->Text(), "");
}

// After "a", Enter, "b", Enter the caret is on the third line, and the next Enter leaves the memo.
// Once the memo is registered as special, the third Enter turns to tsOption2 instead. The text
// keeps only the first two line breaks.
TEST_F(KeysTest, EnterInAMemoMakesLinesUntilASpecialMemoTurnsThePage) {
  auto* memo = new TMemo(form.Get());
  memo->SetName("meNote");
  memo->SetParent(form->tsOption1);
  memo->SetBounds(10, 80, 200, 80);
  ui->Focus("meNote").Type("a").Press(VK_RETURN).Type("b").Press(VK_RETURN);
  EXPECT_TRUE(memo->Focused());
  EXPECT_EQ(memo->Text(), "a\r\nb\r\n") << "an ordinary memo keeps Enter while the caret is above line 3";
  ui->Press(VK_RETURN);
  EXPECT_FALSE(memo->Focused()) << "on the third line Enter moves on";

  // Registering the memo changes only what the third Enter does, from moving focus to turning the
  // page.
  form->AddSpecialControl(memo);
  memo->SetText("");
  ui->Focus("meNote").Press(VK_RETURN).Press(VK_RETURN);
  EXPECT_EQ(form->pgOption->ActivePage(), form->tsOption1);
  ui->Press(VK_RETURN);
  EXPECT_EQ(form->pgOption->ActivePage(), form->tsOption2) << "a special memo turns the page";
  EXPECT_EQ(memo->Text(), "\r\n\r\n");
}

// A special edit on the first page turns to tsOption2 on Enter. ed3 sits on tsOption2, the last
// page here, so its Enter leaves the page unchanged.
TEST_F(KeysTest, EnterInASpecialEditTurnsThePageButNotPastTheLast) {
  form->AddSpecialControl(ed1);
  ui->Focus("ed1").Press(VK_RETURN);
  EXPECT_EQ(form->pgOption->ActivePage(), form->tsOption2);
  auto* ed3 = new TEdit(form.Get());
  ed3->SetName("ed3");
  ed3->SetParent(form->tsOption2);
  form->AddSpecialControl(ed3);
  ui->Focus("ed3").Press(VK_RETURN);
  EXPECT_EQ(form->pgOption->ActivePage(), form->tsOption2) << "the last page stays";
}

// With 3 columns, 2 rows and one fixed of each, the editable cells are columns 1 and 2 of row 1.
// From (1,1), Enter goes to column 2. Enter in (2,1) appends row 2 and returns to column 1.
TEST_F(KeysTest, EnterInAGridWalksTheCellsAndAddsRows) {
  auto* grid = new TStringGrid(form.Get());
  grid->SetName("grid");
  grid->SetParent(form->tsOption1);
  grid->SetBounds(10, 80, 200, 100);
  grid->SetColCount(3);
  grid->SetRowCount(2);
  grid->SetFixedCols(1);
  grid->SetFixedRows(1);
  ui->Focus("grid");
  grid->SetCol(1);
  grid->SetRow(1);
  ui->Press(VK_RETURN);
  EXPECT_EQ(grid->Col(), 2);
  ui->Press(VK_RETURN);
  EXPECT_EQ(grid->RowCount(), 3) << "Enter in the last cell appends a row";
  EXPECT_EQ(grid->Row(), 2);
  EXPECT_EQ(grid->Col(), 1) << "back to the first column that is not fixed";
  EXPECT_TRUE(grid->Focused());
}

// Presses run in order from wherever the previous one left the page control. Ctrl+Tab and
// Ctrl+PageDown (VK_NEXT) go forward, while Ctrl+Shift+Tab and Ctrl+PageUp (VK_PRIOR) go back.
TEST_F(KeysTest, PageKeysTurnThePages) {
  struct Case {
    uint16_t key;
    TShiftState shift;
    TTabSheet* TfrmBaseGene::*expect;
  };
  const Case cases[] = {
      {VK_TAB, ssCtrl, &TfrmBaseGene::tsOption2},
      {VK_TAB, ssCtrl | ssShift, &TfrmBaseGene::tsOption1},
      {VK_NEXT, ssCtrl, &TfrmBaseGene::tsOption2},
      {VK_PRIOR, ssCtrl, &TfrmBaseGene::tsOption1},
  };
  ui->Focus("ed1");
  for (const Case& c : cases) {
    ui->Press(c.key, c.shift);
    // The pointer to member picks the expected sheet from the live form, so rows can name sheets
    // before the form exists.
    EXPECT_EQ(form->pgOption->ActivePage(), form.Get()->*c.expect) << c.key << "/" << int(c.shift);
  }
}

// The properties counter rises only on Ctrl+Alt+V with no other modifier. Calling the base
// ShowFileProperties directly shows what it returns on this platform.
TEST_F(KeysTest, CtrlAltVShowsTheLibraryPropertiesAndCtrlVDoesNot) {
  ui->Focus("ed1").Press('V', ssCtrl);
  EXPECT_EQ(form->properties, 0);
  ui->Press('V', ssCtrl | ssAlt | ssShift);
  EXPECT_EQ(form->properties, 0) << "exactly Ctrl and Alt";
  ui->Press('V', ssCtrl | ssAlt);
  EXPECT_EQ(form->properties, 1);
  EXPECT_EQ(form->TfrmBaseGene::ShowFileProperties(), 31) << "this platform's shell has no such verb";
}

// F1 makes exactly one CallHelp call to the host, whose first argument holds "KXV" and the help
// number. Esc closes the form, and after Settle the fixture's handle reports it freed.
TEST_F(KeysTest, F1AsksTheHostForHelpAndEscCloses) {
  ui->Focus("ed1").Press(VK_F1);
  const auto help = CallsOf("CallHelp");
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].args[0][0].AsString(), "KXV");
  EXPECT_EQ(help[0].args[0][1].AsString(), "12240000");

  ui->Press(VK_ESCAPE).Settle();
  EXPECT_FALSE(form) << "the closed form freed itself";
}

// The table shows that the letters after the first three characters choose the first two digits,
// the last two characters follow, and "0000" ends the number. Case is ignored ("abcb01"). Unknown
// letter groups and ids with nothing after the first three characters give "".
TEST(HelpNumber, FromTheProgramId) {
  struct Case {
    const char* id;
    const char* number;
  };
  const Case cases[] = {
      {"ABCR12", "12120000"},
      {"ABCAB07", "63070000"},
      {"ABCMR07", "82070000"},
      {"abcb01", "13010000"},
      {"ABCX12", ""},
      {"ABCAX07", ""},
      {"ABC", ""},
      {"ABCA", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TfrmBaseGene::HelpNumber(c.id), c.number) << c.id;
}

// ---- pages, focus, messages ----------------------------------------------------

TEST_F(KeysTest, ANewPageFocusesItsFirstEnabledControlInTabOrder) {
  // A disabled control is skipped, so entering the page focuses ed2, the next one in tab order.
  ed1->SetEnabled(false);
  form->pgOptionChange(form->pgOption);
  EXPECT_TRUE(ed2->Focused());

  // A list panel is entered at its list, a range panel at its begin edit.
  auto* panel = new TSelectPanel(form.Get());
  // Tab order 0 puts the panel first on the page, and its style decides which inner control gets
  // the focus.
  panel->SetParent(form->tsOption1);
  panel->SetTabOrder(0);
  panel->SetStyle(sp_Discrete);
  form->pgOptionChange(form->pgOption);
  EXPECT_TRUE(panel->lvList->Focused());
  panel->SetStyle(sp_Range);
  form->pgOptionChange(form->pgOption);
  EXPECT_TRUE(panel->edBegin->Focused());
}

// ed1's exit handler runs while ChangingPage is true. Marking validation as failed there keeps
// tsOption1 and clears ChangingPage afterwards. Once the handler passes, the same key turns the
// page.
TEST_F(KeysTest, AFailedExitCheckKeepsThePage) {
  bool changingSeen = false;
  ed1->OnExit = TNotifyEvent([&](TObject* sender) {
    EXPECT_EQ(sender, ed1);
    changingSeen = form->ChangingPage();
    form->SetValidationFailed(true);
  });
  ui->Focus("ed1").Press(VK_TAB, ssCtrl);
  EXPECT_TRUE(changingSeen);
  EXPECT_FALSE(form->ChangingPage());
  EXPECT_EQ(form->pgOption->ActivePage(), form->tsOption1);

  ed1->OnExit = TNotifyEvent([&](TObject*) { form->SetValidationFailed(false); });
  ui->Press(VK_TAB, ssCtrl);
  EXPECT_EQ(form->pgOption->ActivePage(), form->tsOption2);
}

// The form is first shrunk below the system page's size. On its first show the page is laid out
// and the form grows. btnPrintDate sits 2 pixels right of edPrintDate: 60 + 85 + 2 = 147.
TEST_F(KeysTest, TheSystemPageIsLaidOutOnItsFirstShow) {
  form->SetBounds(0, 0, 200, 90);
  form->pgOption->SetActivePage(form->tsOption2);
  EXPECT_TRUE(form->SystemPageReady());
  EXPECT_GE(form->Width(), 315);
  EXPECT_GE(form->Height(), 110);
  EXPECT_EQ(form->tsOption2->Font()->Size(), 9);
  EXPECT_EQ(form->lblToday->Left(), 8);
  EXPECT_EQ(form->lblToday->Top(), 12);
  EXPECT_EQ(form->edPrintDate->BoundsRect(), Bounds(60, 8, 85, form->edPrintDate->Height()));
  EXPECT_EQ(form->btnPrintDate->Left(), 60 + 85 + 2);

  // Later shows leave what the user or a descendant moved.
  form->edPrintDate->SetLeft(70);
  form->pgOption->SetActivePage(form->tsOption1);
  form->pgOption->SetActivePage(form->tsOption2);
  EXPECT_EQ(form->edPrintDate->Left(), 70);
}

// WM_F2REQUEST carries the control in lParam. A control of the form is recorded in f2 and focused.
// A control with no owner and a zero lParam are both ignored.
TEST_F(KeysTest, LookupRequestsServeOnlyControlsOfTheForm) {
  form->Perform(WM_F2REQUEST, 0, reinterpret_cast<intptr_t>(ed2));
  ASSERT_EQ(form->f2.size(), 1u);
  EXPECT_EQ(form->f2[0], ed2);
  EXPECT_TRUE(ed2->Focused());
  // This edit has no owner, so the test frees it itself.
  auto* stranger = new TEdit(nullptr);
  form->Perform(WM_F2REQUEST, 0, reinterpret_cast<intptr_t>(stranger));
  form->Perform(WM_F2REQUEST, 0, 0);
  EXPECT_EQ(form->f2.size(), 1u);
  stranger->Free();
}

// Focus changes update LastFocused. A resize invalidates the window named by HostWindow, and with
// HostWindow at 0 FormResize still must not throw.
TEST_F(KeysTest, FocusChangesAreRememberedAndResizingRepaintsTheHostWindow) {
  ui->Focus("ed2");
  EXPECT_EQ(form->LastFocused(), ed2);

  TForm* shell = CreateForm<TForm>(nullptr);
  const int before = shell->Invalidations();
  form->RunParams().HostWindow = shell->Handle();
  form->SetWidth(form->Width() + 10);
  EXPECT_GT(shell->Invalidations(), before);
  form->RunParams().HostWindow = 0;
  EXPECT_NO_THROW(form->FormResize(form.Get()));
  shell->Free();
}

}  // namespace
}  // namespace qz::test
