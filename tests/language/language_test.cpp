// Language folder, language documents and the controller's open rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "language/codeconverter.h"
#include "language/langcontroller.h"
#include "platform/sys/codepage.h"
#include "platform/sys/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/stdctrls.h"
#include "support/install_fixture.h"

namespace qz::test {
namespace {

class LanguageTest : public InstallTest {};

TEST_F(LanguageTest, FolderFollowsTheInterfaceCodePageAndMustExist) {
  Install();
  EXPECT_EQ(LanguageFolder(dtClient), "") << "no folder yet";
  std::filesystem::create_directories(dir_ + "MultiLanguage/CHS");
  EXPECT_EQ(LanguageFolder(dtClient), dir_ + "MultiLanguage/CHS/");

  TQzLangController ctl(nullptr);
  ctl.SetLangPackageName("TfrmX");
  EXPECT_EQ(ctl.FileName(), dir_ + "MultiLanguage/CHS/TfrmX.Lng");

  EXPECT_EQ(LanguageCode("950"), "CHT");
  EXPECT_EQ(LanguageCode("437"), "ENG");
  EXPECT_EQ(LanguageCode("1252"), "");
}

TEST_F(LanguageTest, DocumentsDecodeTheirEncodingIntoTheProcessCodePage) {
  TLangDocument doc;
  ASSERT_TRUE(doc.LoadFromText(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- texts -->"
      "<Root a=\"x &amp; y &#x41;\"><lbl Caption='first'/><lbl Caption=\"second\"/></Root>"));
  EXPECT_EQ(*doc.Root()->Attribute("a"), "x & y A");
  EXPECT_EQ(*doc.Find("lbl")->Attribute("Caption"), "first");
  // Literals here are GB bytes: make the UTF-8 file from them.
  ASSERT_TRUE(doc.LoadFromText("<R><lbl Caption=\"" + CodePageToUtf8("制表日期", 936) + "\"/></R>"));
  EXPECT_EQ(*doc.Find("lbl")->Attribute("Caption"), "制表日期");
  ASSERT_TRUE(
      doc.LoadFromText("<?xml version=\"1.0\" encoding=\"GB2312\"?><R><lbl Caption=\"制表日期\"/></R>"));
  EXPECT_EQ(*doc.Find("lbl")->Attribute("Caption"), "制表日期");

  for (const char* bad : {"", "<R>", "<R a=b/>", "<R/><S/>", "<R></S></R>"}) {
    EXPECT_FALSE(doc.LoadFromText(bad)) << bad;
    EXPECT_FALSE(doc.ParseError().empty()) << bad;
    EXPECT_FALSE(doc.HasRoot()) << bad;
  }
}

TEST_F(LanguageTest, ControllerOpensTextOrFileAndReportsWhatFails) {
  TQzLangController ctl(nullptr);
  EXPECT_THROW(ctl.SetActive(true), LanguageControllerError);  // no file name
  EXPECT_THROW(ctl.ReadComponent(&ctl), LanguageControllerError);
  ctl.SetXMLText("<R><broken></R>");
  EXPECT_THROW(ctl.SetActive(true), LanguageControllerError);
  EXPECT_FALSE(ctl.Active());

  auto* form = new TForm(nullptr);
  form->SetName("frmTest");
  auto* a = new TLabel(form);
  a->SetName("lblA");
  auto* b = new TLabel(form);
  b->SetName("lblB");
  ctl.SetXMLText(
      "<R Caption=\"root\"><frmTest Hint=\"own\"/><lblA Caption=\"A\" Font.Name=\"Tahoma\" Nope=\"1\"/>"
      "<lblB Caption=\"B\"/></R>");
  ctl.ExcludeControls().Add(" LBLB ");
  ctl.SetActive(true);
  ASSERT_TRUE(ctl.Active());
  ctl.ReadComponent(form);
  EXPECT_EQ(form->Caption(), "root");
  EXPECT_EQ(form->Hint(), "own");
  EXPECT_EQ(a->Caption(), "A");
  EXPECT_EQ(a->Font()->Name(), "Tahoma");
  EXPECT_EQ(b->Caption(), "") << "excluded";

  ctl.SetFileName(dir_ + "none.Lng");
  EXPECT_FALSE(ctl.Active()) << "a new file name closes";
  form->Free();
}

TEST_F(LanguageTest, ConverterTakesTheClientSettingsAndIsIdentityWithoutTranslator) {
  TCodeConverter conv(nullptr);
  EXPECT_EQ(conv.SystemCodePage(), "936");
  EXPECT_EQ(conv.UICodePage(), "936");
  EXPECT_EQ(conv.UIConvertMode(), 0);
  const Variant grid = [] {
    VarArray a(0, 1, 0, 1);
    a.At(0, 0) = Variant("制表");
    a.At(1, 1) = Variant(5);
    return Variant::FromArray(std::move(a));
  }();
  EXPECT_EQ(conv.ConvertValue(2, grid), grid);
  EXPECT_EQ(conv.DisplayToData(Variant("x")), Variant("x"));
}

}  // namespace
}  // namespace qz::test
