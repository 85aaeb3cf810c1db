// Condition schemes against the job server's own scheme store: save through
// the dialog, the list, open on a fresh form, rename, delete, view styles,
// and value texts that are damaged or carry separators.
#include <memory>

#include "controls/btchkbox.h"
#include "controls/qzspin.h"
#include "controls/selectpnl.h"
#include "forms/conditionschemes.h"
#include "forms/dateruleeditor.h"
#include "forms/genecondition.h"
#include "platform/data/clientdataset.h"
#include "platform/ui/application.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/imagelist.h"
#include "platform/ui/listbox.h"
#include "platform/ui/listview.h"
#include "platform/ui/menus.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/toolbar.h"
#include "report_fixture.h"
#include "schemes_server.h"

namespace qz::test {
namespace {

// Swaps the fixture's recording job server for a real one over a store file, so schemes saved by
// one form can be read by another in the same test.
class SchemesTest : public ReportFormTest {
 protected:
  void SetUp() override {
    ReportFormTest::SetUp();
    db = dir_ + "jobs.db";
    // The base SetUp already registered a factory under this name, so it is removed first to let
    // this one replace it.
    UnregisterClassFactory("PrintTallyS.dmPrintTally");
    RegisterClassFactory("PrintTallyS.dmPrintTally", [this] { return NewSchemeServer(db); });
  }

  // Saves the form's conditions under Name through the save dialog; Answers:
  // the boxes that follow the dialog's OK.
  void Save(TfrmKXVR24* form, const std::string& name, const std::vector<TModalResult>& boxes = {}) {
    // The script and the box answers are queued before the click, because the dialog and its boxes
    // run modally inside btnInsert->Click.
    driver.Next().Set("edConName", "Text", Variant(name)).Click("btnOk");
    for (TModalResult r : boxes) driver.AnswerBox(r);
    form->btnInsert->Click();
  }
  static std::vector<std::string> Captions(TfrmBaseGene* form) {
    std::vector<std::string> out;
    TListItems* items = form->lstCondition->Items();
    for (int i = 0; i < items->Count(); ++i) out.push_back(items->Item(i)->Caption());
    return out;
  }
  // SetSelected is called for each item whose caption matches; if none matches, nothing is called.
  static void Select(TfrmBaseGene* form, const std::string& caption) {
    TListItems* items = form->lstCondition->Items();
    for (int i = 0; i < items->Count(); ++i)
      if (items->Item(i)->Caption() == caption) form->lstCondition->SetSelected(items->Item(i));
  }

  // The box texts without the padding the message box adds.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const std::string& t : BoxTexts()) out.push_back(TrimText(t));
    return out;
  }
  // Reads the store directly, without going through the form, for user U1 and program KXVR24.
  std::vector<TStoredScheme> Stored() const { return StoredSchemes(db, "U1", "KXVR24"); }
  std::string db;
};

// The panel as the user sees it: the label " 条件方案" first, the tool bar
// under it, then the list; each button and the list's items show a picture.
TEST_F(SchemesTest, ThePanelsLabelToolBarAndPictures) {
  auto* form = NewForm();
  EXPECT_EQ(form->ToolBar1->Top(), form->lblCondition->Top() + form->lblCondition->Height());
  EXPECT_EQ(form->lstCondition->Top(), form->ToolBar1->Top() + form->ToolBar1->Height());
  ASSERT_EQ(form->ImageList1->Count(), 5);
  ASSERT_EQ(form->ImageList2->Count(), 1);
  // Counts the pixels that differ from the bottom-left pixel, which is taken as the background,
  // and returns 0 if the bitmap cannot be fetched. More than 20 such pixels counts as a drawn
  // picture.
  auto drawn = [](TImageList* list, int index) {
    TBitmap bmp;
    if (!list->GetBitmap(index, bmp)) return 0;
    int pixels = 0;
    const int32_t back = bmp.GetPixel(0, bmp.Height() - 1);
    for (int32_t p : bmp.Pixels()) pixels += p != back;
    return pixels;
  };
  for (int i = 0; i < 5; ++i) EXPECT_GT(drawn(form->ImageList1, i), 20) << "image " << i;
  EXPECT_GT(drawn(form->ImageList2, 0), 20);
  for (TToolButton* b : {form->btnInsert, form->btnOpen, form->btnDelete, form->ToolButton1})
    EXPECT_LT(b->ImageIndex(), form->ImageList1->Count()) << b->Name();
}

TEST_F(SchemesTest, ASavedSchemeOpensOnAFreshFormWithEveryControl) {
  Record("CMSMQ/71/YH01|Y4|2", {"养护检验单"});  // the slip's document type checks out
  auto* a = NewForm();
  // The false choice is set before saving so that opening the scheme on the second form can show
  // it was restored.
  a->sp01->SetUserChoice(false);
  a->sp01->AddRow({"A001", "阿司匹林"});
  // This value holds ';' and ',', to check that separators inside a row's texts survive saving and
  // opening.
  a->sp01->AddRow({"B;002", "x,y"});
  a->sp02->edBegin->SetText("L01");
  a->sp02->edFinal->SetText("L09");
  a->sp03->edBegin->SetText("2026/03/01");
  a->sp03->edFinal->SetText("2026/03/31");
  a->chk04->SetChecked(true);
  a->ed05->SetText("YH01");
  a->edNote1->SetText("复核: 张三");
  Save(a, "月度养护");
  EXPECT_EQ(Captions(a), std::vector<std::string>{"月度养护"});
  ASSERT_EQ(a->lstCondition->Items()->Item(0)->SubItems()->Count(), 1);
  // The only sub-item is the save date, taken from the fixed clock.
  EXPECT_EQ(a->lstCondition->Items()->Item(0)->SubItems()->Get(0), "2026/03/09");

  auto* b = NewForm();  // shown: the list is read from the job server
  EXPECT_EQ(Captions(b), std::vector<std::string>{"月度养护"});
  Select(b, "月度养护");
  b->btnOpen->Click();
  EXPECT_FALSE(b->sp01->UserChoice());
  ASSERT_EQ(b->sp01->lvList->Items()->Count(), 2);
  EXPECT_EQ(b->sp01->lvList->Items()->Item(1)->Caption(), "B;002");
  EXPECT_EQ(b->sp01->lvList->Items()->Item(1)->SubItems()->Get(0), "x,y");
  EXPECT_EQ(b->sp02->edBegin->Text(), "L01");
  EXPECT_EQ(b->sp02->edFinal->Text(), "L09");
  EXPECT_EQ(b->sp03->edBegin->Text(), "2026/03/01");
  EXPECT_EQ(b->sp03->edFinal->Text(), "2026/03/31");
  EXPECT_TRUE(b->chk04->Checked());
  EXPECT_EQ(b->ed05->Text(), "YH01");
  EXPECT_EQ(b->edNote1->Text(), "复核: 张三");
  // No message box appeared during the whole save-and-open round trip.
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

TEST_F(SchemesTest, TheSaveDialogsDateRuleMovesTheStoredDate) {
  auto* form = NewForm();
  form->sp03->edBegin->SetText("2026/03/15");
  form->sp03->edFinal->SetText("2026/03/20");
  // In the dialog: the begin date becomes the first day of the month before.
  driver.Next()
      .Do([](TCustomForm& f) {
        auto& dialog = dynamic_cast<TfrmGeneCondition&>(f);
        TDateRuleEditor* rules = dialog.Rules;
        ASSERT_EQ(rules->cbocondition->Items()->Count(), 1);
        EXPECT_EQ(rules->begin.box->Name(), "spDate_B");
        rules->begin.box->Click();
        rules->begin.unit->SetFocus();
        rules->begin.unit->SetItemIndex(1);
        rules->begin.unit->OnChange(rules->begin.unit);
        rules->begin.mode->SetItemIndex(1);
        rules->begin.mode->OnChange(rules->begin.mode);
        rules->begin.n->SetFocus();
        rules->begin.n->SelectAll();
        // TypeText goes to the focused control. That is why n is focused and its text selected
        // first: "-1" then replaces that text.
        Application().TypeText("-1");
      })
      .Set("edConName", "Text", Variant("上月起"))
      .Click("btnOk");
  form->btnInsert->Click();
  ASSERT_EQ(form->Schemes().ConditionDateRules().size(), 1u);
  // Only this exact \x03-separated layout for sp03 is compared; the fields are not checked one by
  // one.
  EXPECT_EQ(form->Schemes().ConditionDateRules()[0],
            "0\x03sp03\x03Y\x03-1\x03"
            "1\x03"
            "1\x03"
            "0\x03N\x03"
            "0\x03"
            "0\x03"
            "0\x03"
            "0\x03"
            "D");
  ASSERT_EQ(Stored().size(), 1u);
  // sp03's range is stored as yyyymmdd values: 20260201 produced by the rule, and 20260320 as
  // typed into the end edit.
  EXPECT_NE(Stored()[0].vCondition.find("sp_Range\x03"
                                        "20260201\x03"
                                        "20260320\r\n"),
            std::string::npos);

  auto* b = NewForm();
  Select(b, "上月起");
  b->btnOpen->Click();
  // Opening turns the stored yyyymmdd values back into the edits' slash form.
  EXPECT_EQ(b->sp03->edBegin->Text(), "2026/02/01");
  EXPECT_EQ(b->sp03->edFinal->Text(), "2026/03/20");
}

TEST_F(SchemesTest, TheSaveDialogRefusesAnEmptyNameAndConfirmsAReplace) {
  auto* form = NewForm();
  form->ed05->SetText("A1");
  // An empty name: the error box, the dialog stays; then cancelled.
  driver.Next().Set("edConName", "Text", Variant("  ")).Click("btnOk");
  driver.AnswerBox(mrOk);
  form->btnInsert->Click();
  EXPECT_TRUE(Captions(form).empty());
  // Only the refusal box was shown, and no scheme was added.
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(Boxes()[0], "方案名不可空白!");

  Save(form, "S1");
  form->ed05->SetText("B2");
  Save(form, "S1", {mrCancel});  // not replaced: the dialog stays open, then is left
  ASSERT_EQ(BoxTexts().size(), 2u);
  EXPECT_EQ(Boxes()[1], "此方案名已存在！是否将原来的方案替换为此方案?");
  // Cancelling the replace leaves the stored condition without B2.
  EXPECT_EQ(Stored().at(0).vCondition.find("B2"), std::string::npos);
  Save(form, "S1", {mrOk});
  EXPECT_NE(Stored().at(0).vCondition.find("B2"), std::string::npos);
  // Replacing keeps a single list item rather than adding a second.
  EXPECT_EQ(Captions(form), std::vector<std::string>{"S1"});
}

TEST_F(SchemesTest, RenameRefusalsAndTheLocalRecord) {
  auto* form = NewForm();
  Save(form, "Alpha");
  Save(form, "Beta");
  TListItem* alpha = form->lstCondition->Items()->Item(0);
  ASSERT_EQ(alpha->Caption(), "Alpha");
  struct Case {
    std::string name;
    std::string box;  // "" accepted
  };
  // The cases run in order against the same item, so each accepted name becomes the next case's
  // starting caption. In code page 936 each of these characters takes two bytes: eleven characters
  // make 22 bytes and are refused, while ten make 20 and are accepted, so the limit counts bytes.
  const Case cases[] = {
      {"   ", "方案名不可空白!"},
      {"一二三四五六七八九十一", "方案名长度不可大于20!"},  // 22 bytes
      {"Beta", "此方案名称已经存在！"},
      {"Alpha", ""},                 // unchanged: nothing is sent
      {"beta", ""},                  // case counts
      {"一二三四五六七八九十", ""},  // 20 bytes
  };
  for (const Case& c : cases) {
    driver.Clear();
    if (!c.box.empty()) driver.AnswerBox(mrOk);
    const std::string before = alpha->Caption();
    std::string edited = c.name;
    // The list view's edit handler is called directly. edited is both input and output: on a
    // refusal it comes back holding the old caption.
    form->lstConditionEdited(form->lstCondition, alpha, edited);
    if (c.box.empty()) {
      EXPECT_TRUE(BoxTexts().empty()) << Utf8(c.name);
      EXPECT_EQ(edited, c.name);
      alpha->SetCaption(edited);  // the list view takes the accepted text
    } else {
      ASSERT_EQ(BoxTexts().size(), 1u) << Utf8(c.name);
      EXPECT_EQ(Boxes()[0], c.box);
      EXPECT_EQ(edited, before);
    }
  }
  std::vector<std::string> names;
  for (const TStoredScheme& s : Stored()) names.push_back(s.name);
  std::sort(names.begin(), names.end());
  // Stored names are UTF-8, so the literal is converted before the comparison.
  EXPECT_EQ(names, (std::vector<std::string>{"Beta", Utf8("一二三四五六七八九十")}));
  // The local record follows: opening the renamed scheme finds it.
  Select(form, "一二三四五六七八九十");
  form->btnOpen->Click();
  EXPECT_TRUE(BoxTexts().empty());
  // The lookup uses the new name with user U1 and program KXVR24.
  EXPECT_TRUE(form->ClientDataSet1->FindKey({"一二三四五六七八九十", "U1", "KXVR24"}));
}

TEST_F(SchemesTest, DeleteAsksFirst) {
  auto* form = NewForm();
  Save(form, "Old");
  Select(form, "Old");
  // Answering No on the confirmation keeps the scheme.
  driver.AnswerBox(mrNo);
  form->btnDelete->Click();
  EXPECT_EQ(Captions(form).size(), 1u);
  Select(form, "Old");
  driver.AnswerBox(mrYes);
  // The popup menu item deletes just as btnDelete does, after the same confirmation.
  form->N3->Click();
  EXPECT_TRUE(Captions(form).empty());
  EXPECT_TRUE(Stored().empty());
  ASSERT_EQ(BoxTexts().size(), 2u);
  // The confirmation text ends with the scheme's name.
  EXPECT_EQ(Boxes()[0], "确实要删除此方案吗？Old");
}

TEST_F(SchemesTest, ToolButton1CyclesTheViewStyles) {
  auto* form = NewForm();
  const TViewStyle expected[] = {vsSmallIcon, vsList, vsReport, vsIcon};
  TMenuItem* checked[] = {form->N8, form->N9, form->N10, form->N7};
  // Each click moves to the next style and checks the matching menu item; the fourth click ends on
  // vsIcon.
  for (int i = 0; i < 4; ++i) {
    form->ToolButton1->Click();
    EXPECT_EQ(form->lstCondition->ViewStyle(), expected[i]);
    EXPECT_TRUE(checked[i]->Checked());
  }
  EXPECT_EQ(form->lstCondition->Columns()->Count(), 2);
  EXPECT_EQ(form->lstCondition->Columns()->Items(0)->Caption(), "方案名称");
}

TEST_F(SchemesTest, DamagedValueTextsAreReadAsFarAsTheyAreSound) {
  auto* form = NewForm();
  form->ed05->SetText("KEEP");
  // Entries without a dot, an unknown component, and fewer lines than entries.
  EXPECT_TRUE(form->LoadCondition("nodot;gone.text;chk04.checked;ed05.text;", "x\r\ny\r\nTrue\r\n"));
  EXPECT_TRUE(form->chk04->Checked());
  EXPECT_EQ(form->ed05->Text(), "KEEP");
  // Extra lines are ignored; an unknown panel kind is skipped.
  EXPECT_TRUE(form->LoadCondition("sp02.style;ed05.text;",
                                  "sp_Nothing\x03"
                                  "a\r\nNEW\r\nmore\r\nlines"));
  EXPECT_EQ(form->ed05->Text(), "NEW");

  // A property list naming a control that is gone saves an empty line.
  const std::string text = form->Schemes().BuildValueText("gone.text;ed05.text;");
  // Each entry gives one line ending in CRLF, so the missing control still takes the first line
  // and NEW stays second.
  EXPECT_EQ(text, "\r\nNEW\r\n");
}

TEST_F(SchemesTest, SeparatorsInsideAValueDoNotMakeExtraLinesOrFields) {
  auto* form = NewForm();
  form->edNote1->SetText(
      std::string("a\x03"
                  "b\x04"
                  "c\x01"
                  "d\r\ne"));
  const std::string text = form->Schemes().BuildValueText("edNote1.text;ed05.text;");
  // Escaping keeps the CR/LF inside edNote1 from adding a line, so the two entries give exactly
  // two newlines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  form->edNote1->SetText("");
  EXPECT_TRUE(form->LoadCondition("edNote1.text;", text));
  EXPECT_EQ(form->edNote1->Text(), std::string("a\x03"
                                               "b\x04"
                                               "c\x01"
                                               "d\r\ne"));
  // Texts saved before the escape read unchanged.
  EXPECT_EQ(UnescapeSavedText("plain text"), "plain text");
  // An escape followed by an unescape returns text holding \x02 bytes unchanged.
  EXPECT_EQ(UnescapeSavedText(EscapeSavedText(std::string("\x02z\x02", 3))), std::string("\x02z\x02", 3));
}

TEST_F(SchemesTest, AComboBoxWithoutThePropertyRestoresItsItemIndex) {
  auto* form = NewForm();
  auto* combo = new TComboBox(form);
  combo->SetName("cboKind");
  combo->SetParent(form->tsOption1);
  combo->Items()->Add("one");
  combo->Items()->Add("two");
  combo->SetItemIndex(1);
  // The combo box has no nosuch property, so its ItemIndex is saved instead: index 1 becomes "1".
  EXPECT_EQ(form->Schemes().BuildValueText("cboKind.nosuch;"), "1\r\n");
  combo->SetItemIndex(0);
  EXPECT_TRUE(form->LoadCondition("cboKind.nosuch;", "1\r\n"));
  // Loading "1" sets ItemIndex back from 0 to 1.
  EXPECT_EQ(combo->ItemIndex(), 1);
}

TEST_F(SchemesTest, RefreshWithoutAServerChangesNothing) {
  // The form is created but not run, and RefreshConditionList then reports false.
  auto* form = NewForm(false);
  EXPECT_FALSE(form->RefreshConditionList());
}

}  // namespace
}  // namespace qz::test
