// The language walk of the base form over its class chain, the English
// fonts, and language texts.
#include <gtest/gtest.h>

#include "forms/kxvr24cf.h"
#include "forms_fixture.h"
#include "platform/ui/font.h"
#include "platform/ui/stdctrls.h"

namespace qz::test {
namespace {

class LanguageWalkTest : public FormsTest {
 protected:
  // The label is owned by the form and kept in label_ so a test can read what translation wrote to
  // it; its name lblNote matches the child element the language files use.
  TfrmKXVR24* NewForm() {
    auto* form = CreateForm<TfrmKXVR24>(nullptr);
    label_ = new TLabel(form);
    label_->SetName("lblNote");
    label_->SetCaption("design");
    return form;
  }
  TLabel* label_ = nullptr;
};

TEST_F(LanguageWalkTest, SectionsRunFromTheBaseFormToTheFormsOwnClass) {
  auto* form = NewForm();
  using Names = std::vector<std::string>;
  // With the first flag true the walk lists each class from TQZForm down to the form's own, the
  // second flag true drops TQZForm, and the first flag false leaves only the own class.
  EXPECT_EQ(form->LanguageSections(form, true, false),
            (Names{"TQZForm", "TfrmBaseGene", "TfrmBaseOpt", "TfrmBaseRpt", "TfrmKXVR24"}));
  EXPECT_EQ(form->LanguageSections(form, true, true),
            (Names{"TfrmBaseGene", "TfrmBaseOpt", "TfrmBaseRpt", "TfrmKXVR24"}));
  EXPECT_EQ(form->LanguageSections(form, false, false), (Names{"TfrmKXVR24"}));
  form->Free();
}

TEST_F(LanguageWalkTest, PresentFilesApplyInOrderAndLaterOnesWin) {
  Install();
  WriteLang("CHS", "TQZForm",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Lang Caption=\"base\" Hint=\"from base\">"
            "<lblNote Caption=\"note base\" Hint=\"tip\"/></Lang>");
  // No file for TfrmBaseGene.
  WriteLang("CHS", "TfrmKXVR24", "<Lang Caption=\"report\"><lblNote Caption=\"note report\"/></Lang>");
  auto* form = NewForm();
  // TQZForm's file gives Hint and the label's Hint, and TfrmKXVR24's file, applied later,
  // overrides Caption and the label's Caption, so the files merge attribute by attribute.
  form->Translate(true);
  EXPECT_EQ(form->Caption(), "report");
  EXPECT_EQ(form->Hint(), "from base");
  EXPECT_EQ(label_->Caption(), "note report");
  EXPECT_EQ(label_->Hint(), "tip");
  form->Free();
}

TEST_F(LanguageWalkTest, DerivedWalkSkipsTheBaseFormsFile) {
  Install();
  WriteLang("CHS", "TQZForm", "<Lang Caption=\"base\"/>");
  WriteLang("CHS", "TfrmBaseGene", "<Lang Hint=\"gene\"/>");
  auto* form = NewForm();
  form->LoadDerivedLanguage(form, true);
  // The caption keeps its design value because the only file that sets it, TQZForm's, is not read
  // by the derived walk.
  EXPECT_EQ(form->Caption(), "frmBaseGene");
  EXPECT_EQ(form->Hint(), "gene");
  form->Free();
}

TEST_F(LanguageWalkTest, ABrokenFileIsSkippedAndTheWalkGoesOn) {
  Install();
  WriteLang("CHS", "TQZForm", "<Lang Caption=\"base\"><unclosed></Lang>");
  WriteLang("CHS", "TfrmKXVR24", "<Lang Hint=\"report\"/>");
  auto* form = NewForm();
  form->Translate(true);
  // The unclosed element makes TQZForm's file fail to parse, so its Caption never applies, yet the
  // later file's Hint still does.
  EXPECT_EQ(form->Caption(), "frmBaseGene");
  EXPECT_EQ(form->Hint(), "report");
  form->Free();
}

TEST_F(LanguageWalkTest, ShowingTranslatesOnceAndConverts) {
  Install();
  WriteLang("CHS", "TfrmKXVR24", "<Lang><lblNote Caption=\"shown\"/></Lang>");
  auto* form = NewForm();
  form->Show();
  EXPECT_EQ(label_->Caption(), "shown");
  EXPECT_TRUE(form->Converted());
  form->Free();
}

TEST_F(LanguageWalkTest, LanguageTextsComeFromTheSectionFileOrTheDefault) {
  Install();
  WriteLang("CHS", "TfrmBaseGene", "<Lang><sExeVer Msg=\"[exe]\"/></Lang>");
  auto* form = NewForm();
  std::string text;
  // The last argument is the result when the section's file lacks the element or the section has
  // no file at all.
  form->GetLangText("TfrmBaseGene", "sExeVer", text, true, "default");
  EXPECT_EQ(text, "[exe]");
  form->GetLangText("TfrmBaseGene", "sMissing", text, true, "制表日期");
  EXPECT_EQ(text, "制表日期") << CodePageToUtf8(text, 936);
  form->GetLangText("TfrmNoFile", "sExeVer", text, false, "default");
  EXPECT_EQ(text, "default");
  form->Free();
}

TEST_F(LanguageWalkTest, EnglishInterfaceSwitchesEveryFont) {
  struct Case {
    int codePage;
    const char* fontName;
    int charset;
  };
  // Without an installation the interface follows the system code page.
  const Case cases[] = {{936, "宋体", 1}, {437, "Tahoma", 134}};
  for (const Case& c : cases) {
    SetProcessCodePage(c.codePage);
    auto* form = new TfrmKXVR24(nullptr);
    auto* edit = new TEdit(form);
    edit->SetParent(form);
    edit->SetParentFont(false);
    edit->Font()->SetName("宋体");
    edit->Font()->SetCharset(1);
    // Called by hand because the form was made with new, not through CreateForm; the font switch
    // is checked right after it.
    form->AfterConstruction();
    EXPECT_EQ(edit->Font()->Name(), c.fontName) << c.codePage;
    EXPECT_EQ(edit->Font()->Charset(), c.charset) << c.codePage;
    form->Free();
  }
}

}  // namespace
}  // namespace qz::test
