// The translator binding and the code converter over the real translation
// library: directions, arrays, the whole-form conversion and message boxes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "language/codeconverter.h"
#include "platform/sys/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/font.h"
#include "platform/ui/form.h"
#include "platform/ui/grids.h"
#include "platform/ui/inputdriver.h"
#include "platform/ui/listbox.h"
#include "platform/ui/listview.h"
#include "platform/ui/menus.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/tabs.h"
#include "platform/ui/treeview.h"
#include "support/install_fixture.h"

namespace qz::test {
namespace {

std::string Big5(const char8_t* s) {
  return Utf8ToCodePage(reinterpret_cast<const char*>(s), 950);
}

class ConverterTest : public InstallTest {
 protected:
  // A client configuration with these code pages (system code page: the
  // process's, 936).
  void Pages(const std::string& ui, const std::string& db = "936") {
    Install("[CodePage]\nUICodePage=" + ui + "\nDBCodePage=" + db + "\n");
  }
};

TEST_F(ConverterTest, TranslatorLoadFailuresAreTheLibrarysTexts) {
  SetTranslatorLibrary("/nonexistent/Varoruzure.so");
  try {
    TTranslator t;
    FAIL();
  } catch (const ETranslatorError& e) {
    EXPECT_STREQ(e.what(), "Load Library Varoruzure.so Error!");
  }
  SetTranslatorLibrary(QZ_ONEFUNCTION_MODULE);
  try {
    TTranslator t;
    FAIL();
  } catch (const ETranslatorError& e) {
    EXPECT_STREQ(e.what(), "Get Library Procedure Address Error!");
  }
  // A Big5 interface without the library fails the converter (and so the
  // form that owns it); a GB interface never loads it.
  SetTranslatorLibrary("/nonexistent/Varoruzure.so");
  Pages("950");
  EXPECT_THROW(TCodeConverter(nullptr), ETranslatorError);
  Pages("936");
  TCodeConverter gb(nullptr);
  EXPECT_FALSE(gb.HasTranslator());
}

TEST_F(ConverterTest, ModeZeroChangesNothing) {
  Pages("936");
  TCodeConverter cv(nullptr);
  EXPECT_EQ(cv.UIConvertMode(), 0);
  const Variant v("程序");
  for (int d : {0, 1, 2}) EXPECT_EQ(cv.ConvertValue(d, v), v);
  EXPECT_EQ(cv.GBToBig5("程序"), "程序");
  auto* form = new TForm(nullptr);
  auto* lbl = new TLabel(form);
  lbl->SetCaption("程序");
  cv.ConvertFormTexts(form);
  EXPECT_EQ(lbl->Caption(), "程序");
  form->Free();
}

TEST_F(ConverterTest, BigFiveInterfaceOverGbDatabaseConvertsEachWay) {
  Pages("950", "936");
  TCodeConverter cv(nullptr);
  ASSERT_TRUE(cv.HasTranslator());
  EXPECT_EQ(cv.UIConvertMode(), 2);
  EXPECT_EQ(cv.DBConvertMode(), 2);
  EXPECT_EQ(cv.TextToDisplay(Variant("程序与程序代号不符")).AsString(), Big5(u8"程序與程序代號不符"));
  EXPECT_EQ(cv.DataToDisplay(Variant("确定")).AsString(), Big5(u8"確定"));
  EXPECT_EQ(cv.DisplayToData(Variant(Big5(u8"養護"))).AsString(), "养护");
  EXPECT_EQ(cv.DisplayToText(Variant(Big5(u8"養護"))).AsString(), "养护");
  EXPECT_EQ(cv.Big5ToGB(""), "");

  // A two-dimensional answer of the server: every cell as text, nested
  // arrays too, database NULLs left alone.
  VarArray a(0, 1, 0, 1);
  a.At(0, 0) = Variant("药品");
  a.At(1, 0) = Variant(5);
  a.At(0, 1) = Variant::Null();
  a.At(1, 1) = VarArrayOf({Variant("批号"), Variant()});
  const Variant out = cv.DataToDisplay(Variant::FromArray(std::move(a)));
  EXPECT_EQ(out.Array().At(0, 0).AsString(), Big5(u8"藥品"));
  EXPECT_EQ(out.Array().At(1, 0), Variant("5"));
  EXPECT_TRUE(out.Array().At(0, 1).IsNull());
  EXPECT_EQ(out.Array().At(1, 1)[0].AsString(), Big5(u8"批號"));
  EXPECT_TRUE(out.Array().At(1, 1)[1].IsEmpty());
  EXPECT_TRUE(cv.ConvertValue(2, Variant::Null()).IsNull());
  EXPECT_EQ(cv.ConvertValue(3, Variant("程序")), Variant("程序")) << "no such direction";
}

TEST_F(ConverterTest, WholeFormInBigFive) {
  Pages("950");
  auto* form = new TForm(nullptr);
  form->SetCaption("报表");
  form->SetHint("提示");
  auto* cv = new TCodeConverter(form);
  auto* lbl = new TLabel(form);
  lbl->SetCaption("制表日期");
  auto* edit = new TEdit(form);
  edit->SetParent(form);
  edit->SetText("药品");
  auto* cbo = new TComboBox(form);
  cbo->SetParent(form);
  cbo->Items()->SetText("一\n二\n三\n四");
  cbo->SetItemIndex(3);
  auto* empty = new TComboBox(form);
  empty->SetParent(form);
  empty->Items()->SetText("甲\n乙");
  auto* lb = new TListBox(form);
  lb->SetParent(form);
  lb->Items()->Add("项目");
  auto* lv = new TListView(form);
  lv->SetParent(form);
  lv->Columns()->Add()->SetCaption("品号");
  TListItem* it = lv->Items()->Add();
  it->SetCaption("药品");
  it->SubItems()->Add("批号");
  auto* tabs = new TTabSet(form);
  tabs->SetParent(form);
  tabs->Tabs()->SetText("条件\n选项");
  tabs->SetTabIndex(1);
  auto* tv = new TTreeView(form);
  tv->SetParent(form);
  tv->Items()->Add(nullptr, "节点");
  auto* grid = new TStringGrid(form);
  grid->SetParent(form);
  grid->SetCells(1, 1, "单元");
  auto* menu = new TPopupMenu(form);

  cv->ConvertFormTexts(form);
  EXPECT_EQ(form->Caption(), "报表") << "a GB system keeps the form caption";
  EXPECT_EQ(form->Hint(), Big5(u8"提示"));
  EXPECT_EQ(lbl->Caption(), Big5(u8"製表日期"));
  EXPECT_EQ(lbl->Font()->Charset(), 136);
  EXPECT_EQ(lbl->Font()->Name(), "SimSun");
  EXPECT_EQ(form->Font()->Charset(), 136) << "what copies the form's font later shows Big5";
  EXPECT_EQ(Screen().HintFont()->Charset(), 136);
  EXPECT_EQ(edit->Text(), "药品") << "an edit's text is the user's";
  EXPECT_EQ(cbo->Items()->Strings(3), Big5(u8"四"));
  EXPECT_EQ(cbo->ItemIndex(), 3);
  EXPECT_EQ(cbo->Style(), csOwnerDrawFixed);
  EXPECT_EQ(empty->ItemIndex(), 0) << "a combo box without a selection shows its first item";
  EXPECT_EQ(empty->Style(), csOwnerDrawFixed) << "drop-down: owner-draw variable, then fixed by class";
  EXPECT_EQ(lb->Style(), lbOwnerDrawFixed);
  EXPECT_EQ(lb->Items()->Strings(0), Big5(u8"項目"));
  EXPECT_EQ(lv->Columns()->Items(0)->Caption(), Big5(u8"品號"));
  EXPECT_EQ(it->Caption(), Big5(u8"藥品"));
  EXPECT_EQ(it->SubItems()->Strings(0), Big5(u8"批號"));
  EXPECT_EQ(tabs->Tabs()->Strings(1), Big5(u8"選項"));
  EXPECT_EQ(tabs->TabIndex(), 1);
  EXPECT_EQ(tv->Items()->Item(0)->Text(), Big5(u8"節點"));
  EXPECT_EQ(grid->Cells(1, 1), Big5(u8"單元"));
  EXPECT_TRUE(menu->OwnerDraw());
  form->Free();
}

// The form's texts reach the translator together; each must come back as
// converting it alone gives, whatever bytes it holds: the joining byte
// itself, line breaks, ASCII only or around the Chinese, characters Big5
// lacks, broken and lone double-byte sequences, repeats and shared words.
TEST_F(ConverterTest, FormTextsConvertTogetherAsEachAlone) {
  Pages("950");
  const std::string texts[] = {
      "制表日期",
      "制表日期",
      "[F2]日期快手",
      "日期快手",
      "web报表",
      "报表ABC",
      "报A表",
      " 条件方案 ",
      "时间: 时",
      "第 1 个",
      "前\x01后",
      "\x01",
      "药品\x01",
      "第一行\r\n第二行",
      "行\n",
      "\n首",
      "OK 123",
      "[F2]",
      "ǎ声",
      "药\xD6",
      "\xD6",
      // A lead byte before ASCII, written as two literals on purpose.
      "\xB0"  // NOLINT(bugprone-suspicious-missing-comma)
      "A",
      "\x81\x30",
      "\xAA\xB0"
      "A药",
      "\x80"
      "5",
      "为了",
  };
  auto* form = new TForm(nullptr);
  auto* cv = new TCodeConverter(form);
  std::vector<TLabel*> labels;
  for (const std::string& t : texts) {
    labels.push_back(new TLabel(form));
    labels.back()->SetCaption(t);
  }
  auto* lb = new TListBox(form);
  lb->SetParent(form);
  for (const std::string& t : texts)
    if (t.find_first_of("\r\n") == std::string::npos) lb->Items()->Add(t);
  TStringList linesAlone;
  linesAlone.SetText(cv->GBToBig5(lb->Items()->Text()));

  cv->ConvertFormTexts(form);
  for (size_t i = 0; i < labels.size(); ++i)
    EXPECT_EQ(labels[i]->Caption(), cv->GBToBig5(texts[i])) << texts[i];
  EXPECT_EQ(lb->Items()->Text(), linesAlone.Text());
  EXPECT_EQ(labels[0]->Caption(), Big5(u8"製表日期"));
  form->Free();
}

// Should the translator not give back the joined texts' separators, each
// text goes to it alone (this one capitalises ASCII, which shows it did).
TEST_F(ConverterTest, ATranslatorThatLosesTheSeparatorGetsEachTextAlone) {
  Pages("950");
  SetTranslatorLibrary(QZ_GAPLESS_MODULE);
  auto* form = new TForm(nullptr);
  auto* cv = new TCodeConverter(form);
  const std::pair<const char*, const char*> cases[] = {{"ab药", "AB药"},
                                                       {"药\x01"
                                                        "cd",
                                                        "药CD"},
                                                       {"ok", "OK"}};
  std::vector<TLabel*> labels;
  for (const auto& c : cases) {
    labels.push_back(new TLabel(form));
    labels.back()->SetCaption(c.first);
  }
  cv->ConvertFormTexts(form);
  for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(labels[i]->Caption(), cases[i].second);
  form->Free();
}

TEST_F(ConverterTest, GbInterfaceOnABigFiveSystemOnlySwitchesFontsAndStyles) {
  SetProcessCodePage(950);
  Pages("936", "950");
  auto* form = new TForm(nullptr);
  form->SetCaption("报表");
  auto* cv = new TCodeConverter(form);
  EXPECT_EQ(cv->SystemCodePage(), "950");
  EXPECT_EQ(cv->UIConvertMode(), 4);
  EXPECT_EQ(cv->DBConvertMode(), 1);
  auto* lbl = new TLabel(form);
  lbl->SetCaption("制表");
  lbl->Font()->SetCharset(136);
  auto* cbo = new TComboBox(form);
  cbo->SetParent(form);
  auto* menu = new TMainMenu(form);
  cv->ConvertFormTexts(form);
  EXPECT_EQ(form->Caption(), Big5(u8"報表")) << "a Big5 system shows the caption in Big5";
  EXPECT_EQ(lbl->Caption(), "制表");
  EXPECT_EQ(lbl->Font()->Charset(), 134);
  EXPECT_EQ(cbo->Style(), csOwnerDrawVariable);
  EXPECT_TRUE(menu->OwnerDraw());
  // The database side is Big5: data goes there converted.
  EXPECT_EQ(cv->DisplayToData(Variant("养护")).AsString(), Big5(u8"養護"));
  form->Free();
}

// A converting interface's form measures its labels once, in the texts and
// fonts it shows: until its conversion (or, for a form nobody converts, its
// first showing) they keep their size; a GB interface measures at once.
TEST_F(ConverterTest, AConvertingFormMeasuresItsLabelsAsShown) {
  // The size of a label with this font and caption on a form of its own.
  auto measured = [](const TFont& font, const std::string& caption) {
    auto* alone = new TForm(nullptr);
    auto* l = new TLabel(alone);
    l->SetParent(alone);
    l->Font()->Assign(&font);
    l->SetCaption(caption);
    const TSize size{l->Width(), l->Height()};
    alone->Free();
    return size;
  };
  auto labelOn = [](TForm* form) {
    auto* l = new TLabel(form);
    l->SetParent(form);
    l->SetBounds(8, 8, 3, 3);
    l->SetCaption("制表日期");
    return l;
  };
  Pages("950");
  auto* form = new TForm(nullptr);
  auto* cv = new TCodeConverter(form);
  TLabel* lbl = labelOn(form);
  EXPECT_EQ(lbl->Width(), 3) << "measured in a font it never shows";
  cv->ConvertFormTexts(form);
  TSize want = measured(*lbl->Font(), Big5(u8"製表日期"));
  EXPECT_GT(want.cx, 3);
  EXPECT_EQ(lbl->Width(), want.cx);
  EXPECT_EQ(lbl->Height(), want.cy);
  form->Free();

  auto* unconverted = new TForm(nullptr);
  new TCodeConverter(unconverted);
  lbl = labelOn(unconverted);
  EXPECT_EQ(lbl->Width(), 3);
  unconverted->Show();
  want = measured(*lbl->Font(), "制表日期");
  EXPECT_EQ(lbl->Width(), want.cx) << "shown unconverted: measured as it is";
  unconverted->Free();

  Pages("936");
  auto* gb = new TForm(nullptr);
  new TCodeConverter(gb);
  lbl = labelOn(gb);
  EXPECT_EQ(lbl->Width(), want.cx) << "nothing to convert: measured at once";
  gb->Free();
}

TEST_F(ConverterTest, MessageBoxesTakeTheFormsCaptionAndTheModesFont) {
  Pages("950");
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  auto* form = new TForm(nullptr);
  form->SetCaption("KXVR24");
  auto* cv = new TCodeConverter(form);
  EXPECT_EQ(cv->ShowMessageBox("", mtError, DlgBtn(mbOK)), mrNone);
  cv->ShowMessageBox(cv->TextToDisplay(Variant("程序与程序代号不符")).AsString(), mtError, DlgBtn(mbOK));
  ASSERT_EQ(driver.Boxes().size(), 1u);
  EXPECT_EQ(driver.Boxes()[0].Caption, "KXVR24");
  EXPECT_EQ(driver.Boxes()[0].Text, Big5(u8"程序與程序代號不符") + "      ") << "GB system: six blanks";
  form->Free();
}

}  // namespace
}  // namespace qz::test
