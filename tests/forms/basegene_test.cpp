// The condition form's identity from its library path, and its start.
#include <gtest/gtest.h>

#include "forms/kxvr24cf.h"
#include "forms_fixture.h"
#include "platform/ui/inputdriver.h"

namespace qz::test {
namespace {

TEST(ProgramId, FromTheLibraryFileName) {
  struct Case {
    const char* path;
    bool library;
    const char* id;
  };
  const Case cases[] = {
      {"/opt/erp/KXVR24C.so", true, "KXVR24"},
      {"KXVR24C.SO", true, "KXVR24"},             // extension compared without case
      {"/a.b/kxvr24c.so", true, "kxvr24"},        // a dot in a folder is no extension
      {"/opt/erp/KXVR24C.dll", false, "KXVR24"},  // not a library here: one more character off
      {"/opt/erp/KXVR24CE", false, "KXVR24"},
      {"/opt/erp/AB.so", true, "AB.so"},  // never shorter than six characters
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TfrmBaseGene::IsLibraryPath(c.path), c.library) << c.path;
    EXPECT_EQ(TfrmBaseGene::ProgramIdFromFileName(c.path), c.id) << c.path;
  }
}

class BaseGeneTest : public FormsTest {};

TEST_F(BaseGeneTest, RunReadsTheParametersOnceAndDerivesTheProgram) {
  auto* form = CreateForm<TfrmKXVR24>(nullptr);
  form->SetModulePath("/opt/erp/kxvr24c.so");
  EXPECT_EQ(form->VersionText, "870401-0.00.00");
  ASSERT_TRUE(form->Run(VarArrayOf({Variant("U1"), Variant("C1"), Variant("DB1"), Variant(77), Variant(5)})));
  EXPECT_EQ(form->UserId, "U1");
  EXPECT_EQ(form->CompanyId, "C1");
  EXPECT_EQ(form->DatabaseName, "DB1");
  EXPECT_EQ(form->HostWindow, 77);
  EXPECT_EQ(form->HostExtra, Variant(5));
  EXPECT_EQ(form->ProgramId, "KXVR24");
  EXPECT_EQ(form->ServerClassName, "KXVR24S.Class1");
  EXPECT_EQ(form->ProductId, 3) << "no host object: product 3";
  EXPECT_EQ(form->OptionCount, 1);
  EXPECT_TRUE(form->HostData.IsNull());
  EXPECT_FALSE(form->Visible());

  // A form runs once.
  EXPECT_FALSE(form->Run(VarArrayOf({Variant("U2"), Variant("C2"), Variant("DB2"), Variant(0), Variant(0)})));
  EXPECT_EQ(form->UserId, "U1");
  form->Free();
}

TEST_F(BaseGeneTest, FourParametersShowTheCodeAndPostAClose) {
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  TWeakRef<TfrmKXVR24> form(CreateForm<TfrmKXVR24>(nullptr));
  form->SetModulePath("/opt/erp/KXVR24C.so");
  EXPECT_TRUE(form->Run(VarArrayOf({Variant("U1"), Variant("C1"), Variant("DB1"), Variant(12)})));
  EXPECT_EQ(form->HostWindow, 12);
  ASSERT_EQ(driver.Boxes().size(), 1u);
  EXPECT_EQ(driver.Boxes()[0].Text.rfind("E;000038", 0), 0u);
  ASSERT_TRUE(form);
  Application().ProcessMessages();
  EXPECT_FALSE(form) << "the posted close frees the form";
}

TEST_F(BaseGeneTest, AProgramBuildRunsItselfAtOnce) {
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  auto* form = CreateForm<TfrmKXVR24>(nullptr);
  form->SetModulePath("/opt/erp/KXVR24C");
  EXPECT_FALSE(form->IsLibrary());
  EXPECT_FALSE(form->CompanyId.empty());
  ASSERT_EQ(driver.Boxes().size(), 1u);
  EXPECT_EQ(driver.Boxes()[0].Text.rfind("E;000038", 0), 0u);
  Application().ProcessMessages();
}

}  // namespace
}  // namespace qz::test
