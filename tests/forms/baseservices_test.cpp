// The condition form's services: system settings, counters, checks, the
// lookup window and the date picker, rights.
#include <gtest/gtest.h>

#include "baseservices_fixture.h"
#include "controls/selectpnl.h"
#include "platform/ui/mask.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/uidriver.h"

namespace qz::test {
namespace {

// Building the form with a host fetches the system settings exactly once, passing the company id.
// Settings are then read by name without regard to case, and a name the server does not send reads
// as an empty string.
TEST_F(ServicesTest, HostServicesLoadTheSettingsAndTheCaptionTag) {
  MakeForm();
  ASSERT_EQ(CallsOf("GetSysInfo").size(), 1u);
  EXPECT_EQ(CallsOf("GetSysInfo")[0].args[0].AsString(), "C1") << "the company id goes by reference";
  EXPECT_EQ(form->Program().CaptionTag, "TAG");
  EXPECT_EQ(form->Host().Setting("SYS001"), "1") << "names are read without regard to case";
  EXPECT_EQ(form->Host().Setting("Sys002"), "/");
  EXPECT_EQ(form->Host().Setting("SYS026"), "");
  // Goods categories default when the server has none (or an empty one).
  EXPECT_EQ(Utf8(form->Host().Setting("SYS008")), Utf8("商品分类方式二"));
  // The name is written in lower case here, so the defaults for goods categories are also found
  // without regard to case.
  EXPECT_EQ(Utf8(form->Host().Setting("sys010")), Utf8("商品分类方式四"));
  // MakeForm's default flags include the one the lookup service needs.
  // TheLookupServiceNeedsFlagFour shows that passing 0 leaves the lookup service unassigned.
  EXPECT_FALSE(IsEmptyOrNull(form->Host().Lookup()));
}

TEST_F(ServicesTest, GoodsCategoriesDefaultInEnglishOnAnEnglishInterface) {
  SetProcessCodePage(1252);  // any system code page but 936/950 gives interface "437"
  MakeForm();
  // The "437" interface selects the English defaults for the goods categories instead of the
  // other-language strings checked in the test above.
  ASSERT_EQ(form->GetUICodePage(), "437");
  EXPECT_EQ(form->Host().Setting("SYS008"), "Inv.Cate.2");
  EXPECT_EQ(form->Host().Setting("SYS009"), "Inv.Cate.3");
}

// MakeForm(false) builds the form without a host. Every service then answers empty, and the empty
// call list at the end shows that no request reached the fake server.
TEST_F(ServicesTest, WithoutAHostEveryServiceAnswersEmpty) {
  MakeForm(false);
  EXPECT_TRUE(IsEmptyOrNull(form->Host().Counter()));
  EXPECT_TRUE(IsEmptyOrNull(form->Host().Validator()));
  EXPECT_TRUE(IsEmptyOrNull(form->Host().Lookup()));
  EXPECT_EQ(form->Program().CaptionTag, "");
  EXPECT_EQ(form->Host().Setting("Sys001"), "");
  EXPECT_TRUE(form->Host().CounterValue("no", VarArrayOf({Variant("x")})).IsEmpty());
  // The result starts with a value, so the emptiness check after ShowLookup proves the call
  // cleared it rather than leaving it alone.
  Variant result("stale");
  EXPECT_FALSE(form->Host().Check("INVMB", "01", false, result, VarArrayOf({Variant("x")})));
  form->ShowLookup("INVMB", "11", result, false, "", VarArrayOf({Variant("x")}));
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_EQ(form->Host().PickDate("20260101", true), "");
  EXPECT_TRUE(calls.empty());
}

// The counter service counts only with its settings: a counter whose
// settings cannot be loaded is dropped and never asked again.
TEST_F(ServicesTest, ACounterWhoseSettingsFailStaysUnassigned) {
  // With sysInfoFails set, the settings request fails while the form is being built, so no caption
  // tag is set and the counter service is dropped.
  sysInfoFails = true;
  MakeForm();
  EXPECT_TRUE(IsEmptyOrNull(form->Host().Counter()));
  EXPECT_EQ(form->Program().CaptionTag, "");
  EXPECT_FALSE(IsEmptyOrNull(form->Host().Validator())) << "the validator does not depend on it";
  // Clearing the calls here makes the checks below see only what happens after construction. No
  // GetCounter or GetSysInfo call means the dropped counter is not retried and the settings are
  // not fetched again.
  calls.clear();
  EXPECT_TRUE(form->Host().CounterValue("bill", VarArrayOf({Variant("K")})).IsEmpty());
  EXPECT_EQ(form->Host().Setting(""), "");
  EXPECT_TRUE(CallsOf("GetCounter").empty());
  EXPECT_TRUE(CallsOf("GetSysInfo").empty());
}

TEST_F(ServicesTest, TheLookupServiceNeedsFlagFour) {
  // A flag value of 0 drops only the lookup service; the counter service is still assigned.
  MakeForm(true, 0);
  EXPECT_TRUE(IsEmptyOrNull(form->Host().Lookup()));
  EXPECT_FALSE(IsEmptyOrNull(form->Host().Counter()));
}

// The counter name goes out upper-cased ("bill" becomes "BILL"). The key array is passed through
// unchanged, and a third array carries the company "C1" and the database "DB1". "000042" is the
// fixture's canned answer.
TEST_F(ServicesTest, CounterValueGoesUpperCasedWithCompanyAndDatabase) {
  MakeForm();
  EXPECT_EQ(form->Host().CounterValue("bill", VarArrayOf({Variant("K")})).AsString(), "000042");
  const auto c = CallsOf("GetCounter");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].args[0].AsString(), "BILL");
  EXPECT_EQ(c[0].args[1][0].AsString(), "K");
  EXPECT_EQ(c[0].args[2][0].AsString(), "C1");
  EXPECT_EQ(c[0].args[2][1].AsString(), "DB1");
}

TEST_F(ServicesTest, CheckValueSetsProductAndLimitsAndChoosesQueryOrCheck) {
  MakeForm();
  {
    // The rights live only inside this block. The BaseLimits value "LIM" is expected to reach the
    // validator later, as baseLimitedPut shows.
    TRights rights;
    rights.BaseLimits = "LIM";
    form->Host().SetRights(rights);
  }
  validatorResult = VarArrayOf({Variant("A"), Variant("B")});
  Variant result;
  // The false flag routes the check through CheckValue, and the true flag on the next line routes
  // it through QueryData. That is why each of those two calls is counted exactly once.
  EXPECT_TRUE(form->Host().Check("INVMB", "01", false, result, VarArrayOf({Variant("K1")})));
  EXPECT_TRUE(form->Host().Check("INVMB", "02", true, result, VarArrayOf({Variant("K2")})));
  ASSERT_EQ(CallsOf("CheckValue").size(), 1u);
  ASSERT_EQ(CallsOf("QueryData").size(), 1u);
  const TCall q = CallsOf("QueryData")[0];
  EXPECT_EQ(q.args[0].AsString(), "INVMB");
  EXPECT_EQ(q.args[1].AsString(), "02");
  EXPECT_EQ(q.args[2].AsString(), "DB1");
  EXPECT_EQ(q.args[3][0].AsString(), "K2");
  // The result receives the validator's whole array, so element 1 is "B".
  EXPECT_EQ(result[1].AsString(), "B");
  EXPECT_EQ(productIdPut.AsInt(), 7);
  EXPECT_EQ(baseLimitedPut.AsString(), "LIM");

  // When the validator fails, Check returns false instead of passing the error on.
  validatorFails = true;
  EXPECT_FALSE(form->Host().Check("INVMB", "01", false, result, VarArrayOf({Variant("K1")})));
}

// A negative index (-2) goes through QueryData, and the other indexes go through CheckValue. An
// index inside the result's bounds 0..2 picks that element, for example 1 picks "b". An index
// outside those bounds (-2 or 5) keeps the whole array.
TEST_F(ServicesTest, ValidateValuePicksTheElementOrTheWholeResult) {
  TRecordingDriver driver;
  // The recording driver captures message boxes. The last check shows that successful validations
  // open none.
  TDriverScope scope(&driver);
  MakeForm();
  validatorResult = VarArrayOf({Variant("a"), Variant("b"), Variant("c")});
  const Variant keys = VarArrayOf({Variant("K")});
  struct Case {
    int index;
    const char* expectCall;
    bool whole;
  };
  for (const Case& c :
       {Case{-2, "QueryData", true}, Case{5, "CheckValue", true}, Case{1, "CheckValue", false}}) {
    calls.clear();
    Variant value;
    EXPECT_TRUE(form->ValidateValue("INVMB", "01", "E", c.index, value, keys)) << c.index;
    EXPECT_EQ(CallsOf(c.expectCall).size(), 1u) << c.index;
    if (c.whole)
      EXPECT_EQ(value, validatorResult) << c.index;
    else
      EXPECT_EQ(value.AsString(), "b");
  }
  // No key values: nothing is checked.
  Variant value("stale");
  calls.clear();
  // An empty Variant as the keys means nothing is checked. The call still returns true and empties
  // the value.
  EXPECT_TRUE(form->ValidateValue("INVMB", "01", "E", 0, value, Variant()));
  EXPECT_TRUE(value.IsEmpty());
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(driver.Boxes().empty());
}

TEST_F(ServicesTest, AFailedValidationShowsTheCodeOfItsSeverity) {
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  MakeForm();
  // With validatorAnswer false every check fails, so ValidateValue returns false and logs a code
  // according to the severity.
  validatorAnswer = false;
  const Variant keys = VarArrayOf({Variant("K")});
  struct Case {
    const char* severity;
    const char* code;
  };
  for (const Case& c : {Case{"E", "E;000001;"}, Case{"W", "W;000004;"}, Case{"X", nullptr}}) {
    // Resetting the code log while keeping the text log lets each case check that its own code
    // starts the log.
    form->Messages().SetLogs("", form->Messages().TextLog());
    Variant value;
    EXPECT_FALSE(form->ValidateValue("INVMB", "01", c.severity, 0, value, keys));
    if (c.code)
      EXPECT_EQ(form->Messages().CodeLog().rfind(c.code, 0), 0u) << form->Messages().CodeLog();
    else
      EXPECT_EQ(form->Messages().CodeLog(), "");
  }
  // Only the "E" and "W" severities open a box; an unknown severity such as "X" logs nothing and
  // shows nothing.
  EXPECT_EQ(driver.Boxes().size(), 2u);
}

TEST_F(ServicesTest, ShowLookupSendsTheNineteenElements) {
  MakeForm();
  // Character 7 of the fourth field "XXXXXXNY" is 'N' and character 8 is 'Y'. These become
  // elements 16 and 15 of the array sent to the lookup window.
  form->ApplyRights(VarArrayOf({Variant("U1"), Variant("a,Y,N,XXXXXXNY,e,f"), Variant("A"), Variant("B"),
                                Variant("P"), VarArrayOf({Variant(1), Variant("L1")})}));
  lookupAnswer = VarArrayOf({VarArrayOf({Variant("I001"), Variant("Name")})});
  Variant result;
  form->ShowLookup("INVMB", "11", result, true, "ext", VarArrayOf({Variant("K")}));
  EXPECT_EQ(result, lookupAnswer);
  const auto c = CallsOf("F2GetData");
  ASSERT_EQ(c.size(), 1u);
  const Variant& a = c[0].args[0];
  ASSERT_EQ(a.LowBound(), 0);
  // The lookup window receives one array with bounds 0..18, which is nineteen elements.
  ASSERT_EQ(a.HighBound(), 18);
  EXPECT_EQ(a[0].AsString(), "INVMB");
  EXPECT_EQ(a[1].AsString(), "11");
  EXPECT_EQ(a[2][0].AsString(), "K");
  EXPECT_TRUE(a[3].AsBool());
  EXPECT_EQ(a[4].AsString(), "ext");
  EXPECT_EQ(a[5].AsString(), "C1");
  EXPECT_EQ(a[6].AsString(), "DB1");
  EXPECT_EQ(a[7].AsInt(), int(form->Handle()));
  EXPECT_EQ(a[8].AsInt(), 1);
  EXPECT_FALSE(a[9].AsBool());
  EXPECT_EQ(a[10].AsInt(), 7);
  for (int i : {11, 12, 13}) EXPECT_EQ(a[i].AsString(), "") << i;
  EXPECT_EQ(a[14].AsString(), form->Rights().BaseLimits);
  EXPECT_TRUE(a[15].AsBool()) << "character 8 of field 4";
  EXPECT_FALSE(a[16].AsBool()) << "character 7 of field 4";
  EXPECT_EQ(a[17].AsDispatch(), DispatchPtr(host));
  EXPECT_EQ(a[18].AsString(), "U1");

  // Empty key values: no window.
  calls.clear();
  // A Null key value opens no window, makes no server call and empties the result.
  form->ShowLookup("INVMB", "11", result, true, "", Variant::Null());
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_TRUE(calls.empty());
}

TEST_F(ServicesTest, RightsRecordIsStoredThenHandedOn) {
  MakeForm();
  // The record holds the user, a comma-separated field list, two texts, a limits prefix and a
  // limits array. BaseLimits is the prefix followed by every array element, each ending in \x03:
  // "PRE" then "2", "x" and "y".
  form->ApplyRights(VarArrayOf({Variant("U1"), Variant("f1,Y,N,ABCDEFN,f5,f6"), Variant("TA"), Variant("TB"),
                                Variant("PRE"), VarArrayOf({Variant(2), Variant("x"), Variant("y")})}));
  EXPECT_EQ(form->Rights().Field1, "f1");
  EXPECT_TRUE(form->Rights().Field2);
  EXPECT_FALSE(form->Rights().Field3);
  EXPECT_EQ(form->Rights().Field4, "ABCDEFN");
  EXPECT_FALSE(form->Rights().Flag7) << "character 7 is N";
  // "ABCDEFN" has only seven characters, so the missing eighth counts as 'N'.
  EXPECT_FALSE(form->Rights().Flag8) << "a missing character counts as N";
  EXPECT_EQ(form->Rights().Field6, "f6");
  EXPECT_EQ(form->Rights().TextA, "TA");
  EXPECT_EQ(form->Rights().TextB, "TB");
  EXPECT_EQ(form->Rights().BaseLimits,
            "PRE\x03"
            "2\x03x\x03y\x03");
  // afterRights counts how often the rights are handed on; it grows by one on every ApplyRights
  // call.
  EXPECT_EQ(form->afterRights, 1);

  // A record that is no array leaves empty rights and still hands on.
  form->ApplyRights(Variant("junk"));
  EXPECT_EQ(form->Rights().Field1, "");
  EXPECT_EQ(form->Rights().BaseLimits, "");
  EXPECT_EQ(form->afterRights, 2);
}

TEST_F(ServicesTest, PhraseBecomesTheControlsText) {
  MakeForm();
  TWinControl* edit = form->edPrintDate;
  edit->SetText("old");
  phraseAnswer = "";
  // GetPhrase is asked with the user "U1" and the database "DB1" on every call, even when its
  // answer turns out to be empty and the text is kept.
  form->FillPhrase(edit);
  EXPECT_EQ(edit->Text(), "old") << "an empty phrase changes nothing";
  phraseAnswer = "PH";
  form->FillPhrase(edit);
  EXPECT_EQ(edit->Text(), "PH");
  const auto c = CallsOf("GetPhrase");
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].args[0].AsString(), "U1");
  EXPECT_EQ(c[0].args[1].AsString(), "DB1");
}

// ---- date picker and F2 ------------------------------------------------------

TEST_F(ServicesTest, PickDateStartsAtAnEightCharacterTextOrAtToday) {
  MakeForm();
  dateAnswer = "20261213";
  struct Case {
    std::string text;
    const char* initial;
  };
  // Only a text of exactly eight characters is used as the initial date. "2025/01/02" has ten
  // characters, so it starts at today, just like the empty text.
  for (const Case& c : {Case{"20250102", "20250102"}, Case{"2025/01/02", "20260309"}, Case{"", "20260309"}}) {
    calls.clear();
    EXPECT_EQ(form->Host().PickDate(c.text, true), "2026/12/13") << c.text;
    const auto d = CallsOf("ShowInputDay");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_FALSE(d[0].args[0][0].AsBool()) << "date kind 1 is no era calendar";
    EXPECT_EQ(d[0].args[0][1].AsString(), c.initial) << c.text;
    EXPECT_EQ(d[0].args[0][2].AsString(), "DB1");
  }
  // With false the answer is cut to year and month, joined by the Sys002 separator "/".
  EXPECT_EQ(form->Host().PickDate("x", false), "2026/12");
  dateAnswer = "";
  EXPECT_EQ(form->Host().PickDate("kept", true), "kept") << "cancelled";
  // A seven-character answer is not taken as a date, so the text passed in is returned unchanged.
  dateAnswer = "2026133";
  EXPECT_EQ(form->Host().PickDate("kept", true), "kept") << "an answer that is no date";
}

TEST_F(ServicesTest, PickDateFollowsAnEraDateKind) {
  // Sys001 "4" selects an era date kind, so the first element sent to the picker is true. The
  // answer is rendered with the "." separator from Sys002.
  settings = {{"Sys001", "4"}, {"Sys002", "."}};
  MakeForm();
  dateAnswer = "20261213";
  EXPECT_EQ(form->Host().PickDate("", true), "115.12.13");
  EXPECT_TRUE(CallsOf("ShowInputDay")[0].args[0][0].AsBool());
}

TEST_F(ServicesTest, F2OnThePrintDateOpensThePicker) {
  MakeForm();
  dateAnswer = "20261213";
  TUiDriver ui(*form);
  ui.Show();
  // The print date lives on tsOption2, so that page is made active before the edit is focused.
  form->pgOption->SetActivePage(form->tsOption2);
  ui.Focus("edPrintDate").Press(VK_F2);
  EXPECT_EQ(form->edPrintDate->Text(), "2026/12/13");
  // After F2 the picked date fills the edit, and focus stays on the edit.
  EXPECT_TRUE(form->edPrintDate->Focused());

  // The lookup button asks the form the same way.
  dateAnswer = "20270101";
  ui.Click("btnPrintDate");
  EXPECT_EQ(form->edPrintDate->Text(), "2027/01/01");
}

TEST_F(ServicesTest, F2WithoutTheLookupServiceOnlyFocuses) {
  MakeForm(true, 0);
  TUiDriver ui(*form);
  ui.Show();
  form->pgOption->SetActivePage(form->tsOption2);
  form->edPrintDate->SetText("2026/01/05");
  // Focus starts on btnOk, so the focus check after HandleF2 shows that the call moved focus to
  // the edit.
  ui.Focus("btnOk");
  form->HandleF2(VK_F2, form->edPrintDate);
  EXPECT_TRUE(form->edPrintDate->Focused());
  EXPECT_EQ(form->edPrintDate->Text(), "2026/01/05");
  EXPECT_TRUE(CallsOf("ShowInputDay").empty());
}

// ---- lookups into a selection panel --------------------------------------------

class PanelLookupTest : public ServicesTest {
 protected:
  // Each panel test starts with a built form and a selection panel on tsOption1. The lookup answer
  // is two rows of five columns.
  void SetUp() override {
    ServicesTest::SetUp();
    MakeForm();
    panel = new TSelectPanel(form.Get());
    panel->SetParent(form->tsOption1);
    // Rows of five columns.
    lookupAnswer = VarArrayOf({Row("A", 5), Row("B", 5)});
  }
  // Row("A", 5) gives the values "A0" to "A4".
  static Variant Row(const std::string& p, int n) {
    std::vector<Variant> v;
    for (int i = 0; i < n; ++i) v.push_back(Variant(p + std::to_string(i)));
    return VarArrayOf(v);
  }
  // RowText returns the item's caption followed by its sub-items, so it lists every column shown
  // for row r.
  std::vector<std::string> RowText(int r) const {
    TListItem* item = panel->lvList->Items()->Item(r);
    std::vector<std::string> out{item->Caption()};
    for (int i = 0; i < item->SubItems()->Count(); ++i) out.push_back(item->SubItems()->Strings(i));
    return out;
  }
  TSelectPanel* panel = nullptr;
};

TEST_F(PanelLookupTest, ListRowsTakeFourColumnsUnlessAllAreWanted) {
  const Variant keys = VarArrayOf({Variant("K")});
  // With false only the first four columns of each row are shown; with true all five are shown.
  form->Host().LookupForPanel(panel->lvList, "INVMB", "11", false, "", keys);
  ASSERT_EQ(panel->lvList->Items()->Count(), 2);
  EXPECT_EQ(RowText(1), (std::vector<std::string>{"B0", "B1", "B2", "B3"}));
  EXPECT_TRUE(CallsOf("F2GetData")[0].args[0][3].AsBool()) << "a list takes several rows";

  // ClearList empties the list first, so the second call's rows start again at index 0.
  panel->ClearList();
  form->Host().LookupForPanel(panel->lvList, "INVMB", "11", true, "", keys);
  EXPECT_EQ(RowText(0), (std::vector<std::string>{"A0", "A1", "A2", "A3", "A4"}));
}

TEST_F(PanelLookupTest, UseDiscardJoinsEachRowIntoOneEntry) {
  // When UseDiscard is on, each row's columns are joined with the separator "-" into one caption,
  // for example "A0-A1-A2-A3".
  panel->SetUseDiscard(true);
  panel->SetDiscard("-");
  const Variant keys = VarArrayOf({Variant("K")});
  form->Host().LookupForPanel(panel->lvList, "INVMB", "11", false, "", keys);
  ASSERT_EQ(panel->lvList->Items()->Count(), 2);
  EXPECT_EQ(RowText(0), (std::vector<std::string>{"A0-A1-A2-A3"}));

  // An edit asks for a single row, so element 3 of the request is false. With all columns wanted,
  // the joined text runs from "A0" to "A4".
  form->Host().LookupForPanel(panel->edFinal, "INVMB", "11", true, "", keys);
  EXPECT_EQ(panel->edFinal->Text(), "A0-A1-A2-A3-A4");
  EXPECT_FALSE(CallsOf("F2GetData").back().args[0][3].AsBool()) << "an edit takes one row";
}

TEST_F(PanelLookupTest, AnEditTakesTheFirstValueOfTheAnswer) {
  const Variant keys = VarArrayOf({Variant("K")});
  // An edit takes the first value of the first row, "A0". A scalar answer is used as it is, and a
  // Null answer leaves the text untouched.
  form->Host().LookupForPanel(panel->edBegin, "INVMB", "11", false, "", keys);
  EXPECT_EQ(panel->edBegin->Text(), "A0");
  lookupAnswer = Variant("single");
  form->Host().LookupForPanel(panel->edBegin, "INVMB", "11", false, "", keys);
  EXPECT_EQ(panel->edBegin->Text(), "single");
  lookupAnswer = Variant::Null();  // cancelled: the text stays
  form->Host().LookupForPanel(panel->edBegin, "INVMB", "11", false, "", keys);
  EXPECT_EQ(panel->edBegin->Text(), "single");
}

TEST_F(PanelLookupTest, AControlOutsideAPanelIsRefusedWithAnErrorBox) {
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  // edPrintDate does not sit in a TSelectPanel, so no lookup is sent. Instead an error box naming
  // TSelectPanel is shown.
  form->Host().LookupForPanel(form->edPrintDate, "INVMB", "11", false, "", VarArrayOf({Variant("K")}));
  ASSERT_EQ(driver.Boxes().size(), 1u);
  EXPECT_EQ(driver.Boxes()[0].Kind, int(mtError));
  EXPECT_NE(Utf8(driver.Boxes()[0].Text).find("TSelectPanel"), std::string::npos);
  EXPECT_TRUE(CallsOf("F2GetData").empty());
}

}  // namespace
}  // namespace qz::test
