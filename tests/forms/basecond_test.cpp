// Condition walking: the request parameters, date and year-month fields,
// required fields and the exit check on page change.
#include <gtest/gtest.h>

#include "baseservices_fixture.h"
#include "controls/selectpnl.h"
#include "forms/kxvr24cf.h"
#include "platform/ui/buttons.h"
#include "platform/ui/listview.h"
#include "platform/ui/mask.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/rtti.h"
#include "platform/ui/stdctrls.h"

namespace qz::test {
namespace {

// A small report form: two panels (slots 1 and 2), a date edit and a
// required note on the first page.
class TCondForm : public TfrmBaseGene {
 public:
  // Builds two select panels, a masked date edit and a plain note edit on the first option page.
  // sp02 gets the discrete style, whose value is a list of rows. edDate gets its own exit handler
  // that counts calls, so tests can see whether the walker chains to it, skips it or puts it back.
  explicit TCondForm(TComponent* owner) : TfrmBaseGene(owner) {
    SetName("frmKXVR24");
    sp01 = new TSelectPanel(this);
    sp01->SetName("sp01");
    sp01->SetParent(tsOption1);
    sp02 = new TSelectPanel(this);
    sp02->SetName("sp02");
    sp02->SetParent(tsOption1);
    sp02->SetStyle(sp_Discrete);
    edDate = new TMaskEdit(this);
    edDate->SetName("edDate");
    edDate->SetParent(tsOption1);
    edDate->OnExit = TNotifyEvent([this](TObject*) { ++ownExits; });
    edNote = new TEdit(this);
    edNote->SetName("edNote");
    edNote->SetParent(tsOption1);
  }
  // Runs after the base, so the option count and date field list apply on top of it; the walker
  // merges edDate with the base's edPrintDate instead of replacing it.
  void InitProgramSettings() override {
    TfrmBaseGene::InitProgramSettings();
    SetOptionCount(options);
    Walker().SetDateFields("edDate");
  }
  // Each caption is a pair of label and control name. With skipCaption the call succeeds but
  // leaves slots 1 and 2 unfilled, which the request builder reports as a missing caption. Offset
  // 3 also fills slot 3 with edNote.
  bool GetOptionCaptions(Variant& Captions, int Offset) override {
    if (!TfrmBaseGene::GetOptionCaptions(Captions, Offset)) return false;
    if (skipCaption) return true;
    Captions[1] = VarArrayOf({Variant("起"), Variant("sp01")});
    Captions[2] = VarArrayOf({Variant("列"), Variant("sp02")});
    if (Offset == 3) Captions[3] = VarArrayOf({Variant("c"), Variant("edNote")});
    return true;
  }
  // The base fills its slots first, then each panel writes its value into its own slot.
  // shrinkValues swaps in a one-element array before the panels write, so their slots fall outside
  // it and the call raises. growValues hands back an array bounded 1 to 4, one slot more than the
  // request holds.
  bool GetOptionValues(Variant& Values, int Offset) override {
    if (!TfrmBaseGene::GetOptionValues(Values, Offset)) return false;
    if (shrinkValues) Values = VarArrayOf({Variant("x")});
    Walker().GetSelectPanelValue(sp01, Values, 1);
    Walker().GetSelectPanelValue(sp02, Values, 2);
    if (Offset == 3) Values[3] = Variant(edNote->GetText());
    if (growValues) {
      // VarArray(1, 4) has bounds 1 and 4, so slots 1 to 3 are copied and slot 4 is the extra one.
      VarArray a(1, 4);
      for (int i = 1; i <= 3; ++i) a[i] = Values[i];
      a[4] = Variant("x");
      Values = Variant::FromArray(std::move(a));
    }
    return true;
  }
  TSelectPanel *sp01, *sp02;
  TMaskEdit* edDate;
  TEdit* edNote;
  // The form's own options; with the one reserved slot, the request holds three.
  int options = 2;
  int ownExits = 0;
  // Fault switches; each test that sets one clears it again before its next step.
  bool skipCaption = false, shrinkValues = false, growValues = false;
};

class CondTest : public ServicesTest {
 protected:
  // Module path, run parameters, host object and reserved count are all set before InitServices,
  // and the settings call comes before Show. The request test expects the module and class entries
  // to be built from this path.
  void SetUp() override {
    ServicesTest::SetUp();
    SetProcessCodePage(936);
    f = CreateForm<TCondForm>(nullptr);
    f->SetModulePath("/opt/erp/KXVR24C.so");
    f->RunParams().UserId = "U1";
    f->RunParams().CompanyId = "C1";
    f->RunParams().DatabaseName = "DB1";
    f->RunParams().HostObject = Variant(DispatchPtr(host));
    // One slot beyond the form's own options; the base fills it with the print date.
    f->Request().ReservedOptions = 1;
    f->InitServices();
    f->Host().Setting("");
    f->Show();
  }
  // f is a weak reference, so a test that already freed the form leaves it null and the form is
  // not freed twice.
  void TearDown() override {
    if (f) f->Free();
    ServicesTest::TearDown();
  }
  // Sys001 carries the date format kind and Sys002 the separator.
  void Settings(const std::string& kind, const std::string& sep) {
    f->Host().SetSettings({{"Sys001", kind}, {"Sys002", sep}});
  }
  // A substring search over the whole code log; tests clear the code log before a step, so a hit
  // belongs to that step.
  bool Logged(const std::string& code) const {
    return f->Messages().CodeLog().find(code) != std::string::npos;
  }
  TWeakRef<TCondForm> f;
};

// Converts from code page 936 to UTF-8, so failure messages print readably.
std::string Str(const Variant& v) {
  return CodePageToUtf8(v.AsString(), 936);
}

// ---- date conventions ----------------------------------------------------------

TEST_F(CondTest, NormalisedDatesFollowTheCompanyFormat) {
  struct Case {
    const char *kind, *sep, *text, *out;
  };
  // Kind 1 is year/month/day, 2 is month/day/year and 3 is day/month/year. Kinds 4 and 5 take a
  // two- or three-digit year and add 1911, so 92 and 092 both give 2003. Parts are zero-padded,
  // and an unknown kind gives empty text.
  const Case cases[] = {
      {"1", "/", "2003/1/5", "20030105"},
      {"1", "/", " 2003/01/15 ", "20030115"},
      {"2", "/", "01/15/2003", "20030115"},
      {"3", "-", "15-01-2003", "20030115"},
      {"3", "-", "15-01", "15-01"},  // the third part is missing
      {"4", "/", "92/1/5", "20030105"},
      {"5", "/", "092/01/05", "20030105"},
      {"1", "/", "2003/ab/01", "2003/ab/01"},  // not a number: unchanged
      {"1", "/", "    /  /  ", ""},            // the mask's empty text
      {"1", "/", "", ""},
      {"9", "/", "2003/1/5", ""},         // unknown kind
      {"x", "", "2003/1/5", "20030105"},  // defaults: kind 1, "/"
  };
  for (const Case& c : cases) {
    Settings(c.kind, c.sep);
    EXPECT_EQ(f->Walker().NormalizeDate(c.text, false, ""), c.out)
        << c.kind << c.sep << " [" << c.text << "]";
  }
  Settings("1", "/");
  // Blank text takes the given default only when the second argument is true.
  EXPECT_EQ(f->Walker().NormalizeDate("  ", true, "D"), "D");
  EXPECT_EQ(f->Walker().NormalizeDate("    /  /  ", true, "D"), "") << "the empty mask is no default case";

  // Year-month uses the same kinds; month 0 is not a month, so that text comes back unchanged, and
  // kind 9 gives empty text.
  const Case ym[] = {
      {"1", "/", "2003/1", "200301"}, {"2", "/", "1/2003", "200301"}, {"3", "-", "01-2003", "200301"},
      {"4", "/", "92/1", "200301"},   {"1", "/", "    /  ", ""},      {"1", "/", "2003/0", "2003/0"},
      {"9", "/", "2003/1", ""},
  };
  for (const Case& c : ym) {
    Settings(c.kind, c.sep);
    EXPECT_EQ(f->Walker().NormalizeYearMonth(c.text), c.out) << c.kind << " [" << c.text << "]";
  }
}

TEST_F(CondTest, MasksAndEmptyTextsPerKind) {
  struct Case {
    const char *kind, *date, *empty, *ym, *emptyYm;
  };
  // The digit groups follow each kind's year width (4, 2 or 3 digits) and the separator setting
  // becomes the mask literal; each empty text is its mask with blanks in place of digits.
  const Case cases[] = {
      {"1", "9999-99-99;1; ", "    -  -  ", "9999-99;1; ", "    -  "},
      {"2", "99-99-9999;1; ", "  -  -    ", "99-9999;1; ", "  -    "},
      {"3", "99-99-9999;1; ", "  -  -    ", "99-9999;1; ", "  -    "},
      {"4", "99-99-99;1; ", "  -  -  ", "99-99;1; ", "  -  "},
      {"5", "999-99-99;1; ", "   -  -  ", "999-99;1; ", "   -  "},
  };
  for (const Case& c : cases) {
    Settings(c.kind, "-");
    EXPECT_EQ(f->Walker().DateFormatKind(), std::stoi(c.kind));
    EXPECT_EQ(f->Walker().DateMask(), c.date) << c.kind;
    EXPECT_EQ(f->Walker().EmptyDateText(), c.empty) << c.kind;
    EXPECT_EQ(f->Walker().YearMonthMask(), c.ym) << c.kind;
    EXPECT_EQ(f->Walker().EmptyYearMonthText(), c.emptyYm) << c.kind;
  }
  // With no settings at all, the walker falls back to kind 1 and "/".
  f->Host().SetSettings({});
  EXPECT_EQ(f->Walker().DateFormatKind(), 1);
  EXPECT_EQ(f->Walker().DateSeparator(), "/");
}

// ---- date fields ---------------------------------------------------------------

TEST_F(CondTest, DateFieldsMergeAndGetTheFormsHandlers) {
  // The base's edPrintDate is appended after the form's edDate, and every listed field gets the
  // form's published enter and exit handlers.
  EXPECT_EQ(f->Walker().DateFields(), "edDate,edPrintDate");
  EXPECT_EQ(GetMethodPropByName(f->edDate, "OnEnter"), f->OnDateFieldEnter.Method());
  EXPECT_EQ(GetMethodPropByName(f->edDate, "OnExit"), f->OnDateFieldExit.Method());
  EXPECT_EQ(GetMethodPropByName(f->edPrintDate, "OnExit"), f->OnDateFieldExit.Method());

  // A new list puts back the old handlers of fields it drops; panels learn the format.
  Settings("3", "-");
  // Kind 3 with "-" becomes the panel's day-month-year type and its sign.
  f->Walker().SetDateFields("sp01,edPrintDate");
  EXPECT_EQ(f->Walker().DateFields(), "sp01,edPrintDate");
  EXPECT_FALSE(GetMethodPropByName(f->edDate, "OnEnter").Assigned());
  f->edDate->OnExit(f->edDate);
  EXPECT_EQ(f->ownExits, 1) << "the saved exit handler is back";
  EXPECT_EQ(f->sp01->ValueType(), vt_Date);
  EXPECT_EQ(f->sp01->DateType(), dt_DDMMYYYY);
  EXPECT_EQ(f->sp01->DateSign(), "-");

  // The published events are the form's own and cannot be replaced.
  TMethod other = TNotifyEvent([](TObject*) {}).Method();
  SetMethodPropByName(f.Get(), "OnDateFieldExit", other);
  EXPECT_EQ(GetMethodPropByName(f.Get(), "OnDateFieldExit"), f->OnDateFieldExit.Method());
}

TEST_F(CondTest, ExitCheckRejectsBadDatesAndStopsTheSavedHandler) {
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  // With no mask, the text is checked as typed.
  f->edDate->SetEditMask("");  // a plain date text
  struct Case {
    const char* text;
    bool failed;
  };
  // 29 February fails in 2003 and passes in 2004; a non-numeric month and the year 1700 fail, and
  // empty text passes.
  const Case cases[] = {
      {"2003/02/28", false}, {"2003/02/29", true}, {"2003/ab/01", true},
      {"1700/01/01", true},  {"", false},          {"2004/2/29", false},
  };
  for (const Case& c : cases) {
    // Clears only the code log; the text log is passed back unchanged.
    f->Messages().SetLogs("", f->Messages().TextLog());
    f->ownExits = 0;
    f->edDate->SetText(c.text);
    // A failing check logs E;000005, sets ValidationFailed, keeps focus on the field and skips the
    // saved exit handler; a passing check calls that handler once.
    f->OnDateFieldExit(f->edDate);
    EXPECT_EQ(f->ValidationFailed(), c.failed) << c.text;
    EXPECT_EQ(Logged("E;000005"), c.failed) << c.text;
    EXPECT_EQ(f->ownExits, c.failed ? 0 : 1) << c.text;
    if (c.failed) {
      EXPECT_EQ(f->ActiveControl(), f->edDate) << c.text;
    }
  }
  // The page does not change while the active field is bad.
  f->edDate->SetText("2003/13/01");
  f->SetActiveControl(f->edDate);
  bool allow = true;
  // pgOptionChanging sets allow to false while the active control holds an invalid date; the same
  // variable is reused, so the second call is seen setting it back to true.
  f->pgOptionChanging(f->pgOption, allow);
  EXPECT_FALSE(allow);
  f->edDate->SetText("2003/12/01");
  f->pgOptionChanging(f->pgOption, allow);
  EXPECT_TRUE(allow);

  // Leaving towards Cancel checks nothing.
  f->edDate->SetText("2003/13/01");
  f->SetActiveControl(f->btnCancel);
  // Reset first, so a false result shows the check was skipped and is not left over from the
  // earlier case.
  f->SetValidationFailed(false);
  f->OnDateFieldExit(f->edDate);
  EXPECT_FALSE(f->ValidationFailed());
}

TEST_F(CondTest, EnterSetsMasksAndWrongClassesGetThePlainMessage) {
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  Settings("4", ".");
  f->OnDateFieldEnter(f->edDate);
  EXPECT_EQ(f->edDate->EditMask(), "99.99.99;1; ");
  // With the second argument true, the date check installs the mask and succeeds; on a plain edit,
  // the year-month check instead replaces the text with the empty year-month text.
  EXPECT_TRUE(f->Walker().CheckDate(f->sp01, true));
  EXPECT_EQ(f->sp01->EditMask(), "99.99.99;1; ");
  f->edNote->SetText("x");
  EXPECT_TRUE(f->Walker().CheckYearMonth(f->edNote, true));
  EXPECT_EQ(f->edNote->GetText(), "  .  ");

  // A panel checks both edits; a bad end is reported too.
  f->Walker().CheckDate(f->sp01, true);
  f->sp01->edBegin->SetText("92.01.05");
  // February 30 does not exist, so the end edit fails and takes focus even though the begin edit
  // is valid.
  f->sp01->edFinal->SetText("92.02.30");
  EXPECT_FALSE(f->Walker().CheckDate(f->sp01, false));
  EXPECT_EQ(f->ActiveControl(), f->sp01->edFinal);
  f->sp01->edFinal->SetText("93.02.29");  // 2004, a leap year
  EXPECT_TRUE(f->Walker().CheckDate(f->sp01, false));

  // Neither a label nor a null control is a class the checks accept: each returns false and shows
  // one message box, and the date one names the three accepted classes.
  const size_t before = driver.Boxes().size();
  EXPECT_FALSE(f->Walker().CheckDate(f->lblToday, false));
  EXPECT_FALSE(f->Walker().CheckYearMonth(nullptr, false));
  ASSERT_EQ(driver.Boxes().size(), before + 2);
  EXPECT_EQ(driver.Boxes()[before].Text,
            std::string("判断日期的函数第一个参数错误, 只能传下列三种物件:\rTSelectPanel, TMaskedit, TEdit"))
      << Str(Variant(driver.Boxes()[before].Text));
  // rfind at position 0 tests that the text starts with the year-month prefix.
  EXPECT_EQ(driver.Boxes()[before + 1].Text.rfind("判断年月", 0), 0u);
}

TEST_F(CondTest, YearMonthFieldsAndNamesMatchedInsideTheLists) {
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  f->Walker().SetYearMonthFields("edNote");
  struct Case {
    const char* text;
    bool failed;
  };
  // Empty text and a lone separator count as empty and pass; months 13 and 0 fail.
  const Case cases[] = {{"2003/12", false}, {"2003/13", true}, {"", false}, {"/", false}, {"2003/0", true}};
  for (const Case& c : cases) {
    f->edNote->SetText(c.text);
    f->OnDateFieldExit(f->edNote);
    EXPECT_EQ(f->ValidationFailed(), c.failed) << c.text;
  }
  // "sp0" is found inside "sp01": it counts as a date field.
  auto* sp0 = new TEdit(f.Get());
  sp0->SetName("sp0");
  sp0->SetParent(f->tsOption1);
  // With edNote gone from the lists, sp0's 30 February goes through the date check and fails.
  f->Walker().SetDateFields("sp01,edPrintDate");
  sp0->SetText("2003/02/30");
  f->OnDateFieldExit(sp0);
  EXPECT_TRUE(f->ValidationFailed());
}

// ---- the request ---------------------------------------------------------------

TEST_F(CondTest, RequestHoldsEnvironmentCaptionsAndValues) {
  // Two options of the form plus the reserved slot.
  EXPECT_EQ(f->Request().OptionCount, 3);
  f->sp01->edBegin->SetText("A01");
  f->sp01->edFinal->SetText("B02");
  f->sp02->AddRow({"L1", "s1", "s2"});
  f->sp02->AddRow({"L2"});
  f->edPrintDate->SetText("2026/03/09");
  Variant p;
  // The result is an array 0..2 holding environment, captions and values, and the same value is
  // stored in the request.
  ASSERT_TRUE(f->BuildRequestParams(p)) << f->Messages().CodeLog();
  ASSERT_EQ(p.HighBound(), 2);
  EXPECT_EQ(p, f->Request().Params);
  const Variant& env = p[0];
  ASSERT_EQ(env.LowBound(), 1);
  // Nine environment entries: module name, environment count, option count, company, user,
  // database, print date, class name and a last text entry.
  ASSERT_EQ(env.HighBound(), 9);
  EXPECT_EQ(env[1].AsString(), "KXVR24");
  EXPECT_EQ(env[2].AsInt(), 9);
  EXPECT_EQ(env[3].AsInt(), 3);
  EXPECT_EQ(env[4].AsString(), "C1");
  EXPECT_EQ(env[5].AsString(), "U1");
  EXPECT_EQ(env[6].AsString(), "DB1");
  EXPECT_EQ(env[7].Kind(), VarKind::Date);
  // The typed print date arrives as a date value, not as text.
  EXPECT_DOUBLE_EQ(env[7].AsDouble(), EncodeDate(2026, 3, 9));
  EXPECT_EQ(env[8].AsString(), "KXVR24S.Class1");
  EXPECT_EQ(env[9].AsString(), "R");

  const Variant &captions = p[1], &values = p[2];
  ASSERT_EQ(captions.HighBound(), 3);
  EXPECT_EQ(captions[1][1].AsString(), "sp01");
  EXPECT_EQ(captions[3][0].AsString(), "制表日期");
  EXPECT_EQ(captions[3][1].AsString(), "edPrintDate");

  // A range panel gives a leading marker byte followed by its begin and end texts.
  EXPECT_EQ(values[1], VarArrayOf({Variant("\x04"), Variant("A01"), Variant("B02")}));
  const Variant& list = values[2];
  // The discrete panel's list is zero-based: a marker byte, then one array per row holding its
  // cells.
  ASSERT_EQ(list.LowBound(), 0);
  ASSERT_EQ(list.HighBound(), 2);
  EXPECT_EQ(list[0].AsString(), "\x05");
  EXPECT_EQ(list[1], VarArrayOf({Variant("L1"), Variant("s1"), Variant("s2")}));
  EXPECT_EQ(list[2][0].AsString(), "L2");
  EXPECT_EQ(values[3].AsString(), "20260309");
}

TEST_F(CondTest, PrintDateValue) {
  struct Case {
    const char *mask, *text, *out;
  };
  // Text that holds only mask literals and blanks, or that ends with the separator, or that starts
  // with one, gives empty; other text passes as typed.
  const Case cases[] = {
      {"", "2026/3/9", "20260309"},
      {"", "", ""},
      {"9999/99/99;1; ", "", ""},            // literals and blanks only
      {"9999/99/99;1; ", "2026/  /  ", ""},  // ends with the separator
      {"", "/2026/3/9", ""},
      {"", "junk", "junk"},  // handed on as typed; the exit check catches it
  };
  for (const Case& c : cases) {
    f->edPrintDate->SetEditMask(c.mask);
    f->edPrintDate->SetText(c.text);
    Variant values = Variant::FromArray(VarArray(1, 3));
    // With offset 2, the base writes the print date into slot 3.
    ASSERT_TRUE(f->GetOptionValues(values, 2));
    EXPECT_EQ(values[3].AsString(), c.out) << c.mask << " [" << c.text << "]";
  }
}

TEST_F(CondTest, IncompleteRequestsAreRefusedWithTheirMessages) {
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  Variant p;
  // An environment count of zero is refused with I;000003; the count is set back to 9 afterwards.
  f->Request().EnvironmentCount = 0;
  EXPECT_FALSE(f->BuildRequestParams(p));
  EXPECT_TRUE(Logged("I;000003;"));
  f->Request().EnvironmentCount = 9;

  f->Messages().SetLogs("", f->Messages().TextLog());
  // No options is refused with the same code, unless the submit is pushed with AutoSubmit, which
  // yields an empty captions array.
  f->SetOptionCount(0);
  EXPECT_FALSE(f->BuildRequestParams(p));
  EXPECT_TRUE(Logged("I;000003;"));
  f->Pushed().AutoSubmit = true;  // a pushed submit may carry no options
  EXPECT_TRUE(f->BuildRequestParams(p)) << f->Messages().CodeLog();
  EXPECT_EQ(p[1].HighBound(), 0);
  f->Pushed().AutoSubmit = false;
  f->SetOptionCount(2);  // 2 + the reserved slot: a count at or below it takes it in

  // The base part raising (a slot outside the array) is reported as such.
  f->Messages().SetLogs("", f->Messages().TextLog());
  Variant small = Variant::FromArray(VarArray(1, 1));
  // A slot past the array's bound makes the base raise; the call then returns false and logs
  // E;000030.
  EXPECT_FALSE(f->GetOptionCaptions(small, 5));
  EXPECT_TRUE(Logged("E;000030;")) << f->Messages().CodeLog();
  f->Messages().SetLogs("", f->Messages().TextLog());
  EXPECT_FALSE(f->GetOptionValues(small, 5));
  EXPECT_TRUE(Logged("E;000030")) << f->Messages().CodeLog();

  f->Messages().SetLogs("", f->Messages().TextLog());
  f->skipCaption = true;
  EXPECT_FALSE(f->BuildRequestParams(p));
  EXPECT_TRUE(Logged("W;000003;")) << f->Messages().CodeLog();
  EXPECT_TRUE(Logged(";3;1")) << "index of the first missing caption: " << f->Messages().CodeLog();
  f->skipCaption = false;

  f->Messages().SetLogs("", f->Messages().TextLog());
  f->shrinkValues = true;  // the values array lost its bounds: the descendant raises
  EXPECT_FALSE(f->BuildRequestParams(p));
  EXPECT_TRUE(Logged("E;-1")) << f->Messages().CodeLog();
  f->shrinkValues = false;

  f->Messages().SetLogs("", f->Messages().TextLog());
  f->growValues = true;
  EXPECT_FALSE(f->BuildRequestParams(p));
  // W;000002 marks a values array whose bound differs from the request's three slots.
  EXPECT_TRUE(Logged("W;000002;")) << f->Messages().CodeLog();
  EXPECT_TRUE(Logged(";3;4")) << "the bound found: " << f->Messages().CodeLog();
}

TEST_F(CondTest, RangeOfTwoDatesIsNormalisedAndOrdered) {
  Settings("1", "/");
  struct Case {
    const char *from, *to, *b, *e;
  };
  const Case cases[] = {
      {"2003/1/5", "2003/2/1", "20030105", "20030201"},
      {"2003/2/1", "2003/1/5", "20030105", "20030201"},  // swapped
      {"2003/2/1", "", "20030201", ""},                  // one side: never swapped
      {"", "2003/1/5", "", "20030105"},
      {"    /  /  ", "2003/1/5", "", "20030105"},
  };
  for (const Case& c : cases) {
    Variant values = Variant::FromArray(VarArray(1, 2));
    // Both ends are normalised; they are swapped only when both are present and out of order, and
    // the mask's empty text counts as missing.
    f->Walker().GetRangeValue(c.from, c.to, values, 2);
    EXPECT_EQ(values[2], VarArrayOf({Variant("\x04"), Variant(c.b), Variant(c.e)})) << c.from << " " << c.to;
  }
}

// ---- required fields -----------------------------------------------------------

TEST_F(CondTest, RequiredSpecColoursPartsAndChecksOnlyRequiredEntries) {
  // The colour before any spec, so the test can check that restoring returns to it.
  const TColor window = f->sp01->edBegin->Color();
  // Entries are comma-separated name;flag;part with spaces trimmed. Colouring goes by name and
  // part whatever the flag: part 0 marks the begin edit, end edit and list, part 2 only the end
  // edit. A name with no control is skipped.
  f->SetRequiredFields(" sp01;N;0 , sp02;Y;2, edNote;Y, nothere;Y;1 ");
  EXPECT_EQ(f->sp01->edBegin->Color(), 0xAFFFFF);
  EXPECT_EQ(f->sp01->edFinal->Color(), 0xAFFFFF);
  EXPECT_EQ(f->sp01->lvList->Color(), 0xAFFFFF);
  EXPECT_EQ(f->sp02->edBegin->Color(), window);
  EXPECT_EQ(f->sp02->edFinal->Color(), 0xAFFFFF);
  EXPECT_EQ(f->sp02->lvList->Color(), window);
  EXPECT_EQ(f->edNote->Color(), 0xAFFFFF);

  // A new spec puts the remembered colours back first.
  f->SetRequiredFields("sp02;Y;9");  // a part out of range is the whole panel
  EXPECT_EQ(f->sp01->edBegin->Color(), window);
  EXPECT_EQ(f->edNote->Color(), window);
  EXPECT_EQ(f->sp02->edBegin->Color(), 0xAFFFFF);
  EXPECT_EQ(f->sp02->lvList->Color(), 0xAFFFFF);

  TRecordingDriver driver;
  TDriverScope scope(&driver);
  struct Case {
    const char* spec;
    bool empty;
  };
  f->sp02->AddRow({"L1"});
  // An entry is required only with flag Y or an empty flag; N, n or a number are not required.
  // CheckRequired returns true only for a required entry that is empty. A discrete panel with a
  // row counts as filled, and an unknown name is never empty.
  const Case cases[] = {
      {"sp01;N;0", false}, {"sp01;n", false},   {"sp01;1", false},  // flag N or a number: not required
      {"sp01;Y;2", true},  {"sp01;", true},     {"sp02;Y", false},  // a list with a row
      {"edNote;Y", true},  {"edDate;Y", false}, {"nothere;Y", false},
  };
  // edDate gets text so that its required entry counts as filled.
  f->edDate->SetText("x");
  for (const Case& c : cases) EXPECT_EQ(f->Walker().CheckRequired(c.spec), c.empty) << c.spec;
}

TEST_F(CondTest, GuardedOkReportsTheFirstEmptyFieldAndFocusesIt) {
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  int submits = 0;
  f->btnOk->OnClick = TNotifyEvent([&submits](TObject*) { ++submits; });
  // Starting on the second page lets the test see the guard switch back to the page that holds the
  // empty field.
  f->pgOption->SetActivePage(f->tsOption2);
  f->SetRequiredFields("edPrintDate;N,edNote;Y,sp01;Y");
  f->SetRequiredFields("edNote;Y,sp01;Y");  // the first saved handler stays
  // The guard checks entries in order and stops at the first empty one: it reports it, shows its
  // page, focuses it and does not call the saved click handler.
  f->btnOk->Click();
  EXPECT_EQ(submits, 0);
  EXPECT_TRUE(f->ValidationFailed());
  EXPECT_EQ(f->pgOption->ActivePage(), f->tsOption1);
  EXPECT_EQ(f->ActiveControl(), f->edNote);
  EXPECT_EQ(std::count(f->Messages().CodeLog().begin(), f->Messages().CodeLog().end(), ';'), 2)
      << "one report: " << f->Messages().CodeLog();

  f->edNote->SetText("n");
  f->Messages().SetLogs("", f->Messages().TextLog());
  f->btnOk->Click();
  EXPECT_EQ(submits, 0);
  // For a panel, focus goes to its begin edit; once both edits are filled, the third click reaches
  // the saved handler.
  EXPECT_EQ(f->ActiveControl(), f->sp01->edBegin);
  f->sp01->edBegin->SetText("a");
  f->sp01->edFinal->SetText("b");
  f->btnOk->Click();
  EXPECT_EQ(submits, 1);
  EXPECT_FALSE(f->ValidationFailed());

  // An empty spec puts the original handler back and guards nothing.
  f->SetRequiredFields("");
  f->btnOk->Click();
  EXPECT_EQ(submits, 2);
  f->SetRequiredFields("nothere;Y");
  // A spec that names no control leaves the guard off the OK button.
  EXPECT_NE(GetMethodPropByName(f->btnOk, "OnClick"), f->OnRequiredExit.Method());
}

// A spec that names no control of the form guards nothing and saves
// nothing; the calls after it put back only what was saved, so the submit
// buttons keep the handlers they have.
TEST_F(CondTest, SubmitButtonsNeverGuardedKeepTheirHandlers) {
  int submits = 0;
  f->btnOk->OnClick = TNotifyEvent([&submits](TObject*) { ++submits; });
  const TMethod own = GetMethodPropByName(f->btnOk, "OnClick");
  // Each pass first sets a spec naming no control and then another spec; after both, the button
  // must still hold its own handler.
  for (const char* next : {"", "alsonothere;Y", "nothere;Y"}) {
    SCOPED_TRACE(next);
    f->SetRequiredFields("nothere;Y");
    f->SetRequiredFields(next);
    EXPECT_EQ(GetMethodPropByName(f->btnOk, "OnClick"), own);
    const int before = submits;
    f->btnOk->Click();
    EXPECT_EQ(submits, before + 1) << "the OK button still submits";
  }
}

// When the period button is down, OnRequiredExit checks the required fields. On failure the button
// is raised, its click handler is not called and the second option tab is hidden. When it is up,
// the button's own click handler runs.
TEST_F(CondTest, PeriodButtonCheckedOnlyWhenDownAndItsTabHiddenOnFailure) {
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  auto* period = new TSpeedButton(f.Get());
  period->SetName("btnPeriod");
  period->SetParent(f->Panel1);
  // Group index with AllowAllUp lets the button go up with no other button of its group down.
  period->SetGroupIndex(1);
  period->SetAllowAllUp(true);
  int periods = 0;
  period->OnClick = TNotifyEvent([&periods](TObject*) { ++periods; });
  f->SetRequiredFields("edNote;Y");
  period->SetDown(true);
  f->OnRequiredExit(period);
  EXPECT_EQ(periods, 0);
  EXPECT_FALSE(period->Down());
  EXPECT_FALSE(f->tsOption2->TabVisible());
  f->tsOption2->SetTabVisible(true);
  f->OnRequiredExit(period);  // not down: nothing to check
  EXPECT_EQ(periods, 1);
}

// ---- colour memory and the report form ------------------------------------------

TEST_F(CondTest, ColourMemoryRecordsPanelPartsAndLeavesNothingDangling) {
  f->sp01->edBegin->SetColor(0x123456);
  // The snapshot includes the panel's inner edits, not only top-level controls.
  f->Walker().RememberColors();
  f->sp01->edBegin->SetColor(1);
  f->edNote->SetColor(2);
  // Each control goes back to its snapshot colour: the custom colour for the begin edit and
  // clWindow for the note edit.
  f->Walker().RestoreColors();
  EXPECT_EQ(f->sp01->edBegin->Color(), 0x123456);
  EXPECT_EQ(f->edNote->Color(), clWindow);
  f->sp02->Free();  // a control freed later is simply not found
  f->Walker().RestoreColors();
}

TEST_F(CondTest, TheBaseFormFillsOnlyThePrintDateSlot) {
  // The base form on its own, without the descendant's options.
  auto* r = CreateForm<TfrmBaseGene>(nullptr);
  TWeakRef<TfrmBaseGene> guard(r);
  r->SetModulePath("/opt/erp/KXVR24C.so");
  r->RunParams().HostObject = Variant(DispatchPtr(host));
  r->Request().ReservedOptions = 1;
  r->InitServices();
  r->Host().Setting("");
  r->edPrintDate->SetText("2026/3/9");
  Variant p;
  ASSERT_TRUE(r->BuildRequestParams(p)) << r->Messages().CodeLog();
  // Only the reserved slot is used: its caption pairs lblToday's caption with edPrintDate, and its
  // value is the date in eight digits.
  EXPECT_EQ(r->Request().OptionCount, 1);
  ASSERT_EQ(p[1].HighBound(), 1);
  EXPECT_EQ(p[1][1], VarArrayOf({Variant(r->lblToday->Caption()), Variant("edPrintDate")}));
  EXPECT_EQ(p[2][1].AsString(), "20260309");
  EXPECT_EQ(r->Request().RunFormFlag, 1);
  r->Free();
  // The weak guard reads false once the form is freed.
  EXPECT_FALSE(guard);
}

}  // namespace
}  // namespace qz::test
