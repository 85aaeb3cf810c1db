// Masked edits: the texts a mask gives, typing under it, and mask changes.
#include <gtest/gtest.h>

#include "platform/ui/core_fixture.h"
#include "platform/ui/mask.h"
#include "platform/ui/uidriver.h"

namespace qz {
namespace {

TEST(EditMask, TextsOfAMask) {
  struct Case {
    const char* mask;
    const char* set;       // Text set by code
    const char* editText;  // what the box shows
    const char* text;      // Text read back
  } cases[] = {
      {"9999/99/99;1; ", "", "    /  /  ", "    /  /  "},  // the empty date text
      {"9999/99/99;1; ", "2003/12/15", "2003/12/15", "2003/12/15"},
      {"9999/99/99;1; ", "20031215", "2003/12/15", "2003/12/15"},  // literals added where missing
      {"9999/99/99;1; ", "2003/12", "2003/12/  ", "2003/12/  "},
      {"9999/99/99;1;_", "", "____/__/__", "    /  /  "},  // blanks read as spaces
      {"9999-99;1; ", "200312", "2003-12", "2003-12"},
      {"999/99;0;_", "12345", "123/45", "12345"},  // literals not kept in Text
      {"999/99;0;_", "12", "12_/__", "12"},
      {">LL-000;1;_", "ab-123", "ab-123", "ab-123"},  // code is not case-converted
      {"\\A99;1;_", "A12", "A12", "A12"},             // escaped literal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " <- \"" + c.set + "\"");
    TMaskEdit edit(nullptr);
    edit.SetEditMask(c.mask);
    edit.SetText(c.set);
    EXPECT_EQ(edit.EditText(), c.editText);
    EXPECT_EQ(edit.Text(), c.text);
    EXPECT_EQ(edit.MaxLength(), int(std::string(c.editText).size()));
  }
}

TEST(EditMask, WithoutAMaskTheEditIsPlain) {
  TMaskEdit edit(nullptr);
  edit.SetText("abc");
  EXPECT_FALSE(edit.IsMasked());
  EXPECT_EQ(edit.Text(), "abc");
  EXPECT_EQ(edit.EditText(), "abc");
}

TEST(EditMask, ChangingTheMaskKeepsTheTypedCharacters) {
  TMaskEdit edit(nullptr);
  edit.SetText("20031215");
  edit.SetEditMask("9999/99/99;1; ");
  EXPECT_EQ(edit.Text(), "2003/12/15");
  edit.SetEditMask("9999-99-99;1; ");
  EXPECT_EQ(edit.Text(), "2003-12-15");
  edit.SetEditMask("");
  EXPECT_EQ(edit.Text(), "20031215");
}

TEST(EditMask, ADateSetBeforeItsMaskIsReadAsTheMaskReadsIt) {
  // A date field gets its mask when it is entered; what the code put there
  // before must survive whole, separators included.
  for (const char* set : {"2026/12/01", "20261201"}) {
    SCOPED_TRACE(set);
    TMaskEdit edit(nullptr);
    edit.SetText(set);
    edit.SetEditMask("9999/99/99;1; ");
    EXPECT_EQ(edit.EditText(), "2026/12/01");
  }
  TMaskEdit edit(nullptr);
  edit.SetText("2026/1/1");
  edit.SetEditMask("9999/99/99;1; ");
  EXPECT_EQ(edit.EditText(), "2026/1 /1 ");
}

TEST(EditMask, RequiredPositionsValidate) {
  TMaskEdit edit(nullptr);
  edit.SetEditMask("000;1;_");
  edit.SetText("12");
  EXPECT_FALSE(edit.ValidateEdit());
  edit.SetText("123");
  EXPECT_TRUE(edit.ValidateEdit());
}

class MaskTyping : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 300, 200);
    other = new TEdit(form);
    other->SetName("other");
    other->SetParent(form);
    edit = new TMaskEdit(form);
    edit->SetName("edDate");
    edit->SetParent(form);
    edit->SetEditMask("9999/99/99;1; ");
    driver = std::make_unique<TUiDriver>(*form);
    driver->Show();
  }
  TForm* form = nullptr;
  TEdit* other = nullptr;
  TMaskEdit* edit = nullptr;
  std::unique_ptr<TUiDriver> driver;
};

TEST_F(MaskTyping, TypingFillsInputPositionsAndSkipsLiterals) {
  int changes = 0;
  edit->OnChange = TNotifyEvent([&](TObject*) { ++changes; });
  driver->Focus("edDate").Type("20031215");
  EXPECT_EQ(edit->Text(), "2003/12/15");
  EXPECT_TRUE(edit->Modified());
  EXPECT_EQ(changes, 8);
  driver->Type("9");  // the mask is full
  EXPECT_EQ(edit->Text(), "2003/12/15");
}

TEST_F(MaskTyping, WrongCharactersAreRefusedAndLiteralsMayBeTyped) {
  driver->Focus("edDate").Type("2003x");
  EXPECT_EQ(edit->EditText(), "2003/  /  ");
  driver->Type("/1/");  // typing the separator moves past it; "1" goes in the month
  EXPECT_EQ(edit->EditText(), "2003/1 /  ");
}

TEST_F(MaskTyping, BackspaceBlanksThePreviousInputPosition) {
  driver->Focus("edDate").Type("200312");
  driver->Press(VK_BACK).Press(VK_BACK).Press(VK_BACK);
  EXPECT_EQ(edit->EditText(), "200 /  /  ");
  EXPECT_EQ(edit->SelStart(), 3);
}

TEST_F(MaskTyping, FocusSelectsAllSoTypingReplaces) {
  edit->SetText("2001/01/01");
  driver->Focus("edDate").Type("1999");
  EXPECT_EQ(edit->Text(), "1999/  /  ");
}

}  // namespace
}  // namespace qz
