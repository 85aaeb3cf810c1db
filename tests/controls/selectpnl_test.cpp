// The selection panel's value model: properties, style and choice, the
// exit check, the list, the saved-value text and the lookup buttons.
#include "controls/selectpnl.h"

#include <gtest/gtest.h>

#include "controls/btchkbox.h"
#include "controls/f2button.h"
#include "controls/selectpnl_fixture.h"
#include "platform/ui/rtti.h"

namespace qz::test {
namespace {

// Each published property is read back as text through RTTI rather than through its typed getter,
// so a wrong default and a property missing from the published list both fail here.
TEST_F(SelectPanelTest, NewPanelHasTheDefaultsReachableByName) {
  struct {
    const char* prop;
    const char* text;
  } defaults[] = {
      {"Style", "sp_Range"},
      {"UserChoice", "True"},
      {"ValueType", "vt_String"},
      {"EditMask", ""},
      {"DateType", "dt_NoneCare"},
      {"DateSign", "/"},
      {"AutoChangeDateSite", "True"},
      {"Discard", ""},
      {"UseDiscard", "False"},
      {"CanOpenWin", "True"},
      {"GlyphIndex", "8"},
      {"UseVertical", "False"},
      {"OtherWidth", "200"},
      {"OtherHeight", "105"},
      {"CheckDuplicate", "cd_None"},
      {"SortListBox", "False"},
      {"ColumnsAutoSize", "True"},
      {"ShowColumnHeader", "False"},
      {"HideSelection", "False"},
      {"Width", "353"},
      {"Height", "45"},
  };
  // Streaming the property name into the failure message names the property that went wrong, since
  // the loop would otherwise report only the shared assertion.
  for (const auto& d : defaults) EXPECT_EQ(GetPropText(panel, d.prop), d.text) << d.prop;
  // The hint and the two word lists hold non-ASCII default text; both sides pass through Utf8
  // before they are compared.
  EXPECT_EQ(Utf8(GetPropText(panel, "HintWord")), Utf8("区间选择"));
  // BeginWords is fetched as an object property and cast to TStrings; the ASSERT stops the test
  // before the dereference if the property is missing or of another type.
  auto* begin = dynamic_cast<TStrings*>(GetObjectPropByName(panel, "BeginWords"));
  ASSERT_NE(begin, nullptr);
  // Both lists hold two lines, and Text ends each line with CRLF, the last one included.
  EXPECT_EQ(Utf8(begin->Text()), Utf8("起\r\n起\r\n"));
  EXPECT_EQ(Utf8(panel->FinalWords()->Text()), Utf8("止\r\n止\r\n"));
  // The events are only checked to exist in RTTI, which is what lets handlers be bound to them by
  // name.
  for (const char* ev : {"OnOpenWinClick", "OnDeleteClick", "OnClearClick", "OnTypeClick", "OnStyleChanging",
                         "OnStyleChange", "OnItemSelect", "OnItemChange", "OnItemChanging", "OnExit"})
    EXPECT_NE(GetPropInfo(panel, ev), nullptr) << ev;
  // Created by class name, as forms are read.
  const TClassInfo* cls = FindClass("TSelectPanel");
  // ASSERT rather than EXPECT, because the calls below would dereference a null class.
  ASSERT_NE(cls, nullptr);
  EXPECT_TRUE(cls->InheritsFrom(TGroupBox::StaticClass()));
  // The form is the owner, as when a form is read, and Free releases the panel again before the
  // fixture's own teardown.
  TComponent* made = cls->Create(form);
  EXPECT_NE(dynamic_cast<TSelectPanel*>(made), nullptr);
  made->Free();
}

// Checks where each inner control sits: found by name among the panel's components, owned by the
// panel itself, and parented by the pane it belongs to.
TEST_F(SelectPanelTest, InnerControlsAreNamedNestedAndCarryTheDefaultHints) {
  struct {
    const char* name;
    TWinControl* parent;
    const char* cls;
  } inner[] = {
      {"chkChoice", panel, "TWexCheckBox"},
      {"pnlRange", panel, "TPanel"},
      {"pnlList", panel, "TPanel"},
      {"lblBegin", panel->pnlRange, "TLabel"},
      {"edBegin", panel->pnlRange, "TWexMaskEdit"},
      {"btnBegin", panel->pnlRange, "TF2Button"},
      {"lblFinal", panel->pnlRange, "TLabel"},
      {"edFinal", panel->pnlRange, "TWexMaskEdit"},
      {"btnFinal", panel->pnlRange, "TF2Button"},
      {"lvList", panel->pnlList, "TWexListView"},
      {"btnList", panel->pnlList, "TF2Button"},
      {"btnDelete", panel->pnlList, "TGSpeedButton"},
      {"btnClear", panel->pnlList, "TGSpeedButton"},
  };
  // The range controls live in pnlRange and the list controls in pnlList, so showing or hiding one
  // pane shows or hides its whole group.
  for (const auto& i : inner) {
    auto* c = dynamic_cast<TControl*>(panel->FindComponent(i.name));
    ASSERT_NE(c, nullptr) << i.name;
    EXPECT_EQ(c->Owner(), panel) << i.name;
    EXPECT_EQ(c->Parent(), i.parent) << i.name;
    EXPECT_EQ(c->ClassName(), i.cls) << i.name;
  }
  // These fixed glyph settings are set on the buttons themselves and do not come from the panel's
  // GlyphIndex, which reaches only the three lookup buttons.
  EXPECT_EQ(panel->btnDelete->GlyphIndex(), 47);
  EXPECT_EQ(panel->btnClear->GlyphIndex(), 4);
  EXPECT_EQ(panel->btnClear->NumGlyphs(), 2);
  // The list is a read-only, multi-select report view, so the delete button can act on several
  // selected rows at once.
  EXPECT_EQ(panel->lvList->ViewStyle(), vsReport);
  EXPECT_TRUE(panel->lvList->MultiSelect());
  EXPECT_TRUE(panel->lvList->ReadOnly());
  EXPECT_EQ(Utf8(panel->chkChoice->Hint()), Utf8("用户自定输入方式"));
  EXPECT_EQ(Utf8(panel->btnClear->Hint()), Utf8("多选-删除己选信息"));

  // A shorter list replaces only the first hints.
  TStringList hints{"[F2]品号信息查询", "a"};
  // The hint list maps onto the inner controls in order: chkChoice first, then edBegin. With only
  // two entries, btnBegin keeps its default.
  panel->SetChildHints(&hints);
  EXPECT_EQ(Utf8(panel->chkChoice->Hint()), Utf8("[F2]品号信息查询"));
  EXPECT_EQ(panel->edBegin->Hint(), "a");
  EXPECT_EQ(Utf8(panel->btnBegin->Hint()), Utf8("区间选择-起始信息开窗"));
  // Editing the list in place reaches the controls too.
  panel->ChildHints()->Add("btn");
  // A third entry, added to the list in place, reaches btnBegin without another SetChildHints
  // call, so the panel must be reacting to changes in the list itself.
  EXPECT_EQ(panel->btnBegin->Hint(), "btn");
}

// Checks the OnStyleChanging and OnStyleChange handlers and what each style shows. The first
// handler can refuse a new style through accept or redirect it through next.
TEST_F(SelectPanelTest, StyleChangeSwapsSizeShowsOnePaneAndAsksFirst) {
  std::string log;
  panel->OnStyleChanging =
      TStyleChangingEvent([&](TObject*, TSelectStyle now, TSelectStyle& next, bool& accept) {
        log += "changing " + SelectStyleType().ValueName(now) + ">" + SelectStyleType().ValueName(next) + ";";
        if (next == sp_UserChoice) accept = false;
      });
  // This handler also logs Style() at the moment it runs, which shows whether the new style is
  // already stored.
  panel->OnStyleChange = TStyleChangeEvent([&](TObject*, TSelectStyle old, TSelectStyle next) {
    log += "change " + SelectStyleType().ValueName(old) + ">" + SelectStyleType().ValueName(next) +
           " holding " + SelectStyleType().ValueName(panel->Style()) + ";";
  });

  panel->SetStyle(sp_Discrete);
  // "holding sp_Range" shows that OnStyleChange runs before the new style is stored in the panel.
  EXPECT_EQ(log, "changing sp_Range>sp_Discrete;change sp_Range>sp_Discrete holding sp_Range;");
  EXPECT_EQ(panel->Style(), sp_Discrete);
  // Leaving sp_Range swaps the two size pairs: 353x45 becomes the current size and 200x105 the
  // other, and the stored pair becomes 353x45.
  EXPECT_EQ(std::make_pair(panel->Width(), panel->Height()), std::make_pair(200, 105));
  EXPECT_EQ(std::make_pair(panel->OtherWidth(), panel->OtherHeight()), std::make_pair(353, 45));
  // sp_Discrete shows only the list pane and hides the check box.
  EXPECT_TRUE(panel->pnlList->Visible());
  EXPECT_FALSE(panel->pnlRange->Visible());
  EXPECT_FALSE(panel->chkChoice->Visible());

  log.clear();
  // When the style is refused, only the changing event is logged, no change event fires and the
  // style stays.
  panel->SetStyle(sp_UserChoice);  // refused
  EXPECT_EQ(log, "changing sp_Discrete>sp_UserChoice;");
  EXPECT_EQ(panel->Style(), sp_Discrete);

  // A handler may redirect the change.
  panel->OnStyleChanging = TStyleChangingEvent([](TObject*, TSelectStyle, TSelectStyle& next, bool&) {
    // The handler rewrites next, and the panel applies the rewritten value rather than the one
    // asked for.
    if (next == sp_Range) next = sp_UserChoice;
  });
  panel->SetStyle(sp_Range);
  EXPECT_EQ(panel->Style(), sp_UserChoice);
  // Neither side is sp_Range: the size stays.
  EXPECT_EQ(std::make_pair(panel->Width(), panel->Height()), std::make_pair(200, 105));
  // sp_UserChoice shows the check box. Because UserChoice defaults to True, the range pane shows
  // and the list pane stays hidden.
  EXPECT_TRUE(panel->chkChoice->Visible());
  EXPECT_TRUE(panel->pnlRange->Visible());  // UserChoice is on
  EXPECT_FALSE(panel->pnlList->Visible());
}

// Checks the two cases where changing style does not swap the size.
TEST_F(SelectPanelTest, SizeSwapIsSkippedWhileLoadingAndWithVerticalRange) {
  panel->SetLoading(true);
  panel->SetStyle(sp_Discrete);
  panel->SetLoading(false);
  // While loading, the change to sp_Discrete leaves the size at 353x45.
  EXPECT_EQ(std::make_pair(panel->Width(), panel->Height()), std::make_pair(353, 45));

  auto* fresh = new TSelectPanel(form);
  // On a panel in sp_Range, turning UseVertical on gives it the 200x105 size at once.
  fresh->SetUseVertical(true);
  EXPECT_TRUE(fresh->UseVertical());
  EXPECT_EQ(std::make_pair(fresh->Width(), fresh->Height()), std::make_pair(200, 105));
  // A vertical range already has the height a list needs.
  fresh->SetStyle(sp_Discrete);
  EXPECT_EQ(std::make_pair(fresh->Width(), fresh->Height()), std::make_pair(200, 105));
  // Outside sp_Range UseVertical is ignored.
  fresh->SetUseVertical(false);
  // Once the style is sp_Discrete, setting UseVertical to false is ignored and the value stays
  // true.
  EXPECT_TRUE(fresh->UseVertical());
}

TEST_F(SelectPanelTest, UserChoiceFollowsTheCheckBoxOnlyInUserChoiceStyle) {
  // In sp_Range the setter is ignored, and the panel still takes range input.
  panel->SetUserChoice(false);  // sp_Range: no effect
  EXPECT_TRUE(panel->UserChoice());
  EXPECT_TRUE(panel->IsRangeInput());

  int typeClicks = 0;
  // OnTypeClick reports the panel as sender, not the check box.
  panel->OnTypeClick = TNotifyEvent([&](TObject* s) {
    EXPECT_EQ(s, panel);
    ++typeClicks;
  });
  panel->SetStyle(sp_UserChoice);
  EXPECT_TRUE(panel->IsRangeInput());
  // Clicking the check box toggles it: UserChoice becomes false, the list pane replaces the range
  // pane, and OnTypeClick fires once.
  panel->chkChoice->Click();  // the user unticks it
  EXPECT_FALSE(panel->UserChoice());
  EXPECT_FALSE(panel->IsRangeInput());
  EXPECT_TRUE(panel->pnlList->Visible());
  EXPECT_FALSE(panel->pnlRange->Visible());
  EXPECT_EQ(typeClicks, 1);

  // Setting UserChoice from code ticks the box and fires OnTypeClick too, so the count reaches 2.
  panel->SetUserChoice(true);
  EXPECT_TRUE(panel->chkChoice->Checked());
  EXPECT_TRUE(panel->pnlRange->Visible());
  EXPECT_EQ(typeClicks, 2);

  // SetFocus goes to the list when the input is a list.
  panel->SetUserChoice(false);
  // With list input, focusing the panel moves the focus on to lvList.
  panel->SetFocus();
  EXPECT_EQ(Application().FocusedControl(), panel->lvList);
}

// Each SetUserChoice call fires OnTypeClick even when the value does not change. The handler
// already sees the new mode applied, so the log follows the values true, true, false, false.
TEST_F(SelectPanelTest, SettingUserChoiceActsAsAClickEvenWithoutAChange) {
  panel->SetStyle(sp_UserChoice);
  std::string log;
  panel->OnTypeClick = TNotifyEvent([&](TObject*) { log += panel->IsRangeInput() ? "range;" : "list;"; });
  for (bool v : {true, true, false, false}) panel->SetUserChoice(v);
  EXPECT_EQ(log, "range;range;list;list;");
  EXPECT_TRUE(panel->pnlList->Visible());
  EXPECT_FALSE(panel->pnlRange->Visible());
}

TEST_F(SelectPanelTest, EnabledReachesEveryInnerControl) {
  panel->SetEnabled(false);
  // std::function is needed because the lambda calls itself as it walks the control tree depth
  // first.
  std::function<void(TWinControl*, bool)> check = [&](TWinControl* w, bool on) {
    for (TControl* c : w->ControlList()) {
      EXPECT_EQ(c->Enabled(), on) << c->Name();
      if (auto* inner = dynamic_cast<TWinControl*>(c)) check(inner, on);
    }
  };
  check(panel, false);
  // Setting Enabled through RTTI reaches the same setter, so the change spreads down the whole
  // tree again.
  SetPropValue(panel, "Enabled", Variant(true));
  check(panel, true);
}

TEST_F(SelectPanelTest, EditMaskKeepsTheTextRecordsTheBlankAndRaisesNoChange) {
  int changes = 0;
  panel->edBegin->OnChange = TNotifyEvent([&](TObject*) { ++changes; });
  // The counter is reset after the text is set, so only changes caused by SetEditMask are counted.
  panel->edBegin->SetText("20030115");
  changes = 0;
  // Under the mask "9999/99/99;1; ", "20030115" is reformatted to "2003/01/15" without firing
  // OnChange, and suppression is off again afterwards. The blank text has four spaces, a slash,
  // two spaces, a slash and two spaces.
  panel->SetEditMask("9999/99/99;1; ");
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(panel->edBegin->SuppressChange());
  EXPECT_EQ(panel->BlankText(), "    /  /  ");
  EXPECT_EQ(panel->edBegin->Text(), "2003/01/15");
  // The mask is copied to edFinal as well, where an empty text is shown as the blank.
  EXPECT_EQ(panel->edFinal->EditMask(), "9999/99/99;1; ");
  EXPECT_EQ(panel->edFinal->Text(), "    /  /  ");
  // An empty mask clears the stored blank text.
  panel->SetEditMask("");
  EXPECT_EQ(panel->BlankText(), "");
}

// One panel setting reaches all three lookup buttons. CanOpenWin false hides them, and true shows
// them again.
TEST_F(SelectPanelTest, GlyphAndCanOpenWinReachTheThreeLookupButtons) {
  panel->SetGlyphIndex(68);
  panel->SetCanOpenWin(false);
  for (TF2Button* b : {panel->btnBegin, panel->btnFinal, panel->btnList}) {
    EXPECT_EQ(b->GlyphIndex(), 68) << b->Name();
    EXPECT_FALSE(b->Visible()) << b->Name();
  }
  EXPECT_EQ(panel->GlyphIndex(), 68);
  panel->SetCanOpenWin(true);
  EXPECT_TRUE(panel->btnList->Visible());
}

// ---- Exit check ------------------------------------------------------------

struct ExitCase {
  // The name becomes the suffix of the test name.
  const char* name;
  TValueType type;
  TDateType dateType;
  const char* begin;
  const char* end;
  const char* wantBegin;
  const char* wantEnd;
  // The optional setup runs after the value type and date type are set and before the texts are
  // entered.
  std::function<void(TSelectPanel&)> setup = nullptr;
};

class SelectPanelExitTest : public SelectPanelTest, public ::testing::WithParamInterface<ExitCase> {};

// Each case enters begin and end texts, moves the focus out of the panel, and checks the texts the
// exit check leaves behind.
TEST_P(SelectPanelExitTest, OrdersTheRangeOnLeaving) {
  const ExitCase& c = GetParam();
  panel->SetValueType(c.type);
  panel->SetDateType(c.dateType);
  if (c.setup) c.setup(*panel);
  EnterRangeAndLeave(c.begin, c.end);
  EXPECT_EQ(panel->edBegin->Text(), c.wantBegin);
  EXPECT_EQ(panel->edFinal->Text(), c.wantEnd);
}

// Begin and end are swapped only when begin is later than end. Strings are trimmed and compared by
// byte, so "a" sorts after "B". An unreadable number counts as 0, and 0 < 5 gives no swap. A year
// and month such as "2003/12" counts as the 1st of that month, which is later than 2003/01/15, so
// the two swap. A text that is not a date counts as the earliest.
const ExitCase kExitCases[] = {
    {"StringSwapped", vt_String, dt_NoneCare, "B", "A", "A", "B"},
    {"StringTrimmedFirst", vt_String, dt_NoneCare, "  B ", " A", "A", "B"},
    {"StringIsByteOrder", vt_String, dt_NoneCare, "a", "B", "B", "a"},
    {"EmptyBeginNoSwap", vt_String, dt_NoneCare, "", "A", "", "A"},
    {"TimeAsString", vt_Time, dt_NoneCare, "12:30", "09:15", "09:15", "12:30"},
    {"NumberNumericOrder", vt_Number, dt_NoneCare, "10", "9", "9", "10"},
    {"NumberUnreadableIsZero", vt_Number, dt_NoneCare, "x", "5", "x", "5"},
    {"NumberNegative", vt_Number, dt_NoneCare, "-3", "-10", "-10", "-3"},
    {"FloatFractionKeepsZeros", vt_Float, dt_NoneCare, "1.5", "1.05", "1.05", "1.5"},
    {"FloatInOrder", vt_Float, dt_NoneCare, "1.05", "1.5", "1.05", "1.5"},
    {"FloatNegative", vt_Float, dt_NoneCare, "-0.5", "0.25", "-0.5", "0.25"},
    {"FloatAgainstInteger", vt_Float, dt_NoneCare, "10", "9.5", "9.5", "10"},
    {"OtherMaskNeverSwapped", vt_OtherMask, dt_NoneCare, "B", "A", "B", "A"},
    {"DateYearMonthAgainstDate", vt_Date, dt_YYYYMMDD, "2003/12", "2003/01/15", "2003/01/15", "2003/12"},
    {"DateMonthFirst", vt_Date, dt_MMDDYYYY, "12/2003", "01/15/2003", "01/15/2003", "12/2003"},
    {"DateDayFirstInOrder", vt_Date, dt_DDMMYYYY, "15/01/2003", "12/2003", "15/01/2003", "12/2003"},
    {"DateEraYears", vt_Date, dt_YYYMMDD, "92/12/01", "92/01/15", "92/01/15", "92/12/01"},
    {"DateNoneCareIsStringOrder", vt_Date, dt_NoneCare, "2003/9/1", "2003/10/01", "2003/10/01", "2003/9/1"},
    {"DateNotADateIsEarliest", vt_Date, dt_YYYYMMDD, "2003/02/30", "2003/01/15", "2003/02/30", "2003/01/15"},
    {"DateBeginLaterThanNoDate", vt_Date, dt_YYYYMMDD, "2003/01/15", "abc", "abc", "2003/01/15"},
    {"DateAutoChangeOff", vt_Date, dt_YYYYMMDD, "2003/12/01", "2003/01/15", "2003/12/01", "2003/01/15",
     [](TSelectPanel& p) { p.SetAutoChangeDateSite(false); }},
    {"DateBlankUnderMask", vt_Date, dt_YYYYMMDD, "2003/01/15", "", "2003/01/15", "    /  /  ",
     [](TSelectPanel& p) { p.SetEditMask("9999/99/99;1; "); }},
    {"DateMaskedSwapped", vt_Date, dt_YYYYMMDD, "2003/12/01", "2003/01/15", "2003/01/15", "2003/12/01",
     [](TSelectPanel& p) { p.SetEditMask("9999/99/99;1; "); }},
    {"DiscardTextNotSwapped", vt_String, dt_NoneCare, "~", "A", "~", "A",
     [](TSelectPanel& p) {
       // With UseDiscard on, a begin equal to the Discard text is not swapped. The next case shows
       // that Discard alone, without UseDiscard, has no effect.
       p.SetUseDiscard(true);
       p.SetDiscard("~");
     }},
    {"DiscardOffSwaps", vt_String, dt_NoneCare, "~", "A", "A", "~",
     [](TSelectPanel& p) { p.SetDiscard("~"); }},
};

// The case name gives each instance a readable test name.
INSTANTIATE_TEST_SUITE_P(Cases, SelectPanelExitTest, ::testing::ValuesIn(kExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks when OnExit fires and who sends it.
TEST_F(SelectPanelTest, OnExitComesAfterTheCheckWithThePanelAsSender) {
  std::string seen;
  // The handler sees the texts already swapped, and the panel is the sender, not the edit that
  // lost focus.
  panel->OnExit = TNotifyEvent([&](TObject* s) {
    EXPECT_EQ(s, panel);
    seen = panel->edBegin->Text() + "-" + panel->edFinal->Text();
  });
  EnterRangeAndLeave("B", "A");
  EXPECT_EQ(seen, "A-B");
  // Moving inside the panel is no exit.
  seen.clear();
  // Moving the focus between the panel's own controls fires no OnExit.
  panel->edBegin->SetFocus();
  panel->edFinal->SetFocus();
  EXPECT_EQ(seen, "");
}

struct DateCase {
  const char* text;
  TDateType type;
  // Three zeros mean the text is expected to fail to parse.
  int y, m, d;  // 0: no date
};

TEST(SelectPanelDate, ParsesByDateTypeAndCompletesYearMonths) {
  // A year and month parse as day 1, and surrounding spaces are trimmed. Both "92" and "092" map
  // to 2003. An impossible day, a wrong separator, an extra part, dt_NoneCare, the blank text and
  // an empty text all fail.
  const DateCase cases[] = {
      {"2003/12", dt_YYYYMMDD, 2003, 12, 1},
      {" 2003/12/05 ", dt_YYYYMMDD, 2003, 12, 5},
      {"12/2003", dt_MMDDYYYY, 2003, 12, 1},
      {"12/05/2003", dt_MMDDYYYY, 2003, 12, 5},
      {"12/2003", dt_DDMMYYYY, 2003, 12, 1},
      {"05/12/2003", dt_DDMMYYYY, 2003, 12, 5},
      {"92/12", dt_YYMMDD, 2003, 12, 1},
      {"092/12/05", dt_YYYMMDD, 2003, 12, 5},
      {"2003/02/30", dt_YYYYMMDD, 0, 0, 0},
      {"2003/xx/01", dt_YYYYMMDD, 0, 0, 0},
      {"2003-12-01", dt_YYYYMMDD, 0, 0, 0},
      {"2003/12/01/01", dt_YYYYMMDD, 0, 0, 0},
      {"2003/12/01", dt_NoneCare, 0, 0, 0},
      {"    /  /  ", dt_YYYYMMDD, 0, 0, 0},
      {"", dt_YYYYMMDD, 0, 0, 0},
  };
  for (const DateCase& c : cases) {
    TDateTime got = 0;
    // The arguments are the text, the date separator, the date type, the mask's blank text and the
    // output date.
    bool ok = ParsePanelDate(c.text, "/", c.type, "    /  /  ", got);
    SCOPED_TRACE(std::string(c.text) + " as " + DateTypeType().ValueName(c.type));
    // Success must match the expectation exactly, and the date is compared only when parsing
    // succeeded.
    ASSERT_EQ(ok, c.y != 0);
    if (ok) {
      EXPECT_EQ(got, EncodeDate(c.y, c.m, c.d));
    }
  }
  TDateTime got = 0;
  // The separator comes from the argument, so "." works when it is the panel's sign.
  EXPECT_TRUE(ParsePanelDate("2003.12", ".", dt_YYYYMMDD, "", got));  // the sign is the panel's
}

// Checks that CanonicalFloatText keeps the value, as the cases show.
TEST(SelectPanelFloat, CanonicalFormKeepsTheValue) {
  const std::pair<const char*, const char*> cases[] = {
      {"12", "12.0"}, {" -1.50 ", "-1.50"}, {"1.05", "1.05"}, {".5", "0.5"}, {"abc", "0.0"}, {"1.2.3", "0.0"},
  };
  // An integer gains ".0", spaces are trimmed, trailing zeros are kept, a leading "." gains a 0,
  // and an unreadable text or one with two points becomes "0.0".
  for (const auto& [in, want] : cases) EXPECT_EQ(CanonicalFloatText(in), want) << in;
}

// ---- List ------------------------------------------------------------------

TEST_F(SelectPanelTest, AddRowCreatesDataColumnsAndPadsRows) {
  // Checks how AddRow creates columns, pads rows and sizes columns.
  TWexListView* lv = panel->lvList;
  // An empty row is refused and creates no column.
  EXPECT_FALSE(lv->AddRow({}));
  ASSERT_TRUE(lv->AddRow({"A001"}));
  ASSERT_EQ(lv->Columns()->Count(), 1);
  EXPECT_EQ(lv->Columns()->Items(0)->Caption(), "Data1");
  // A three-cell row adds Data2 and Data3, and the earlier one-cell row is padded with two empty
  // sub-items.
  ASSERT_TRUE(lv->AddRow({"A002", "Aspirin", "box"}));
  ASSERT_EQ(lv->Columns()->Count(), 3);
  EXPECT_EQ(lv->Columns()->Items(2)->Caption(), "Data3");
  EXPECT_EQ(lv->Items()->Item(0)->SubItems()->ToVector(), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(lv->Items()->Item(1)->SubItems()->ToVector(), (std::vector<std::string>{"Aspirin", "box"}));
  // Columns as wide as "W" times their longest text, plus the cell margins.
  int w = MeasureText(*lv->Font(), "W").cx;
  // The header caption counts as a text, so "Data1" with 5 characters sets the width to 5*w+6.
  EXPECT_EQ(lv->Columns()->Items(0)->Width(), 5 * w + 6);  // "Data1"
  // "Aspirin" with 7 characters is longer than "Data2" with 5, so the row text sets the width of
  // column 1.
  EXPECT_EQ(lv->Columns()->Items(1)->Width(), 7 * w + 6);  // "Aspirin"
  // With auto-size off, the hand-set width of 10 survives a longer text, while the row is still
  // padded.
  lv->SetColumnsAutoSize(false);
  lv->Columns()->Items(1)->SetWidth(10);
  lv->AddRow({"A003", "Paracetamol"});
  EXPECT_EQ(lv->Columns()->Items(1)->Width(), 10);
  EXPECT_EQ(lv->Items()->Item(2)->SubItems()->Count(), 2);
}

TEST_F(SelectPanelTest, DuplicateRemovalByCaseRuleKeepsTheListSorted) {
  panel->SetStyle(sp_Discrete);
  panel->SetCheckDuplicate(cd_CaseInsensitive);
  // SortListBox defaults to False, so choosing a duplicate rule here has switched sorting on.
  EXPECT_TRUE(panel->SortListBox());
  panel->AddRow({"ABC"});
  // "abc" equals "ABC" without regard to case, so the later row is dropped.
  panel->AddRow({"abc"});
  EXPECT_EQ(Captions(), (std::vector<std::string>{"ABC"}));

  // Under the case-sensitive rule "abc" stays, and only the second "B" goes. Ties keep their
  // arrival order in the case-insensitive sort.
  panel->SetCheckDuplicate(cd_CheckCase);
  panel->AddRow({"abc"});
  panel->AddRow({"B"});
  panel->AddRow({"B"});
  EXPECT_EQ(Captions(), (std::vector<std::string>{"ABC", "abc", "B"}));

  // Setting the rule in list input applies it at once.
  panel->SetCheckDuplicate(cd_CaseInsensitive);
  // Switching back to the case-insensitive rule drops "abc" again.
  EXPECT_EQ(Captions(), (std::vector<std::string>{"ABC", "B"}));
}

TEST_F(SelectPanelTest, DeleteAsksFirstAndClearFocusesTheList) {
  panel->SetStyle(sp_Discrete);
  for (const char* v : {"A", "B", "C"}) panel->AddRow({v});
  panel->lvList->Items()->Item(0)->SetSelected(true);
  panel->lvList->Items()->Item(2)->SetSelected(true);
  bool allow = false;
  // The handler sees accept already true. Returning false keeps all three rows, while returning
  // true deletes the selected rows A and C.
  panel->OnDeleteClick = TDeleteClickEvent([&](TObject* s, bool& accept) {
    EXPECT_EQ(s, panel);
    EXPECT_TRUE(accept);
    accept = allow;
  });
  panel->btnDelete->Click();
  EXPECT_EQ(Captions().size(), 3u);
  allow = true;
  panel->btnDelete->Click();
  EXPECT_EQ(Captions(), (std::vector<std::string>{"B"}));

  int cleared = 0;
  // OnClearClick fires after the list has been emptied.
  panel->OnClearClick = TNotifyEvent([&](TObject*) {
    EXPECT_EQ(panel->lvList->Items()->Count(), 0);
    ++cleared;
  });
  // The focus is moved elsewhere first, to show that Clear itself moves the focus to the list.
  other->SetFocus();
  panel->btnClear->Click();
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(Application().FocusedControl(), panel->lvList);
}

TEST_F(SelectPanelTest, SortingFollowsTheRowComparisonChains) {
  panel->SetStyle(sp_Discrete);
  panel->AddRow({"b", "x", "k"});
  panel->AddRow({"a", "y", "k"});
  panel->AddRow({"a", "x", "k"});
  panel->AddRow({"C", "x", "j"});
  auto rows = [&] {
    std::string out;
    for (int i = 0; i < panel->lvList->Items()->Count(); ++i) {
      TListItem* r = panel->lvList->Items()->Item(i);
      out += r->Caption() + r->SubItems()->Get(0) + " ";
    }
    return out;
  };
  // Sorting is by caption, then column 1, without regard to case: ax, ay, bx, Cx.
  panel->SetSortListBox(true);  // caption, then column 1; case-insensitive
  EXPECT_EQ(rows(), "ax ay bx Cx ");
  // Sorting by column 1 puts the x rows first, ordered by caption, then ay.
  panel->SortByColumn(1);  // column 1, then caption
  EXPECT_EQ(rows(), "ax bx Cx ay ");
  // Sorting by column 2 puts "j" (Cx) before the "k" rows, which fall back to caption and then
  // column 1.
  panel->SortByColumn(2);  // column 2, caption, column 1
  EXPECT_EQ(rows(), "Cx ax ay bx ");
  // A second sort on the same column turns it descending and reverses the whole chain.
  panel->SortByColumn(2);  // same column again: descending
  EXPECT_FALSE(panel->SortAscending());
  EXPECT_EQ(rows(), "bx ay ax Cx ");
  // The list stays sorted as rows arrive.
  panel->AddRow({"Z", "z", "z"});
  EXPECT_EQ(rows().substr(0, 3), "Zz ");

  // A click on a shown column header sorts by that column.
  panel->SetShowColumnHeader(true);
  panel->SetColumnsAutoSize(false);
  for (int i = 0; i < 3; ++i) panel->Columns()->Items(i)->SetWidth(40);
  // With columns 40 pixels wide, x = 47 falls in the second column. A click on a new column starts
  // ascending.
  SimulateClick(panel->lvList, 0, MakeLParam(2 + 40 + 5, 4));
  EXPECT_EQ(panel->SortColumn(), 1);
  EXPECT_TRUE(panel->SortAscending());
  EXPECT_EQ(rows(), "ax bx Cx ay Zz ");
}

TEST_F(SelectPanelTest, ColumnCaptionsReplaceTheColumns) {
  panel->AddRow({"A", "B", "C"});
  TStringList caps{"品号", "品名"};
  SetPropValue(panel, "ColumnsAutoSize", Variant(true));
  // The two captions replace the three existing columns, and auto-size makes each wider than its
  // caption text.
  panel->SetColumnCaptions(&caps);
  ASSERT_EQ(panel->Columns()->Count(), 2);
  EXPECT_EQ(Utf8(panel->ColumnCaptions()->Text()), Utf8(caps.Text()));
  EXPECT_GT(panel->Columns()->Items(0)->Width(), MeasureText(*panel->lvList->Font(), "品号").cx);
}

TEST_F(SelectPanelTest, ListPressIsDroppedWhenTheFocusCannotMove) {
  panel->SetStyle(sp_Discrete);
  panel->AddRow({"A"});
  other->SetFocus();
  bool hold = true;
  // The other control takes the focus back when it is left, so the list can never get it.
  other->OnExit = TNotifyEvent([&](TObject*) {
    if (hold) other->SetFocus();  // e.g. a failed check keeps the user there
  });
  TPoint row{10, panel->lvList->ItemRect(0).Top + 2};
  // The press on the row is dropped while the focus cannot move, and the row stays unselected.
  SimulateClick(panel->lvList, 0, MakeLParam(row.X, row.Y));
  EXPECT_FALSE(panel->lvList->Items()->Item(0)->Selected());
  hold = false;
  // Once the other control lets go, the same click selects the row and focuses the list.
  SimulateClick(panel->lvList, 0, MakeLParam(row.X, row.Y));
  EXPECT_TRUE(panel->lvList->Items()->Item(0)->Selected());
  EXPECT_EQ(Application().FocusedControl(), panel->lvList);
}

TEST_F(SelectPanelTest, ListEventsAreForwarded) {
  std::string log;
  panel->OnItemSelect = TListViewSelectItemEvent([&](TObject* s, TListItem* item, int index, bool on) {
    // Unlike the panel's other events, OnItemSelect passes lvList as sender.
    EXPECT_EQ(s, panel->lvList);
    log += "select " + item->Caption() + std::to_string(index) + (on ? "+" : "-") + ";";
  });
  panel->OnItemChanging =
      TListViewDataChangingEvent([&](TObject*, TListItem*, TItemChange, bool&) { log += "ing;"; });
  panel->OnItemChange = TListViewDataChangeEvent([&](TObject*, TListItem*, TItemChange) { log += "ed;"; });
  panel->AddRow({"A"});
  panel->AddRow({"B"});
  log.clear();
  panel->lvList->Items()->Item(1)->SetSelected(true);
  // Selecting a row gives changing, changed, then select with index 1 and the "+" for on.
  EXPECT_EQ(log, "ing;ed;select B1+;");
}

// ---- Saved value -----------------------------------------------------------

TEST_F(SelectPanelTest, SavedValueOfEachStyle) {
  // A range saves as the style name, \x03, begin, \x03, end.
  panel->edBegin->SetText("A001");
  panel->edFinal->SetText("A009");
  EXPECT_EQ(panel->SaveValue(),
            "sp_Range\x03"
            "A001\x03"
            "A009");

  panel->SetStyle(sp_Discrete);
  // An empty list saves as the style name and one \x03.
  EXPECT_EQ(panel->SaveValue(), "sp_Discrete\x03");
  panel->AddRow({"A001", "x"});
  panel->AddRow({"A002", "y"});
  // Cells in a row are joined by \x01, and each row ends with \x04.
  EXPECT_EQ(panel->SaveValue(),
            "sp_Discrete\x03"
            "A001\x01x\x04"
            "A002\x01y\x04");

  // sp_UserChoice adds a True/False field after the style, then either the list rows or the two
  // range texts.
  panel->SetStyle(sp_UserChoice);
  panel->SetUserChoice(false);
  panel->lvList->Items()->Clear();
  panel->AddRow({"A001"});
  panel->AddRow({"A002"});
  EXPECT_EQ(panel->SaveValue(),
            "sp_UserChoice\x03"
            "False\x03"
            "A001\x04"
            "A002\x04");
  // Ticking the box again saves the range texts kept from before, A001 and A009.
  panel->SetUserChoice(true);
  EXPECT_EQ(panel->SaveValue(),
            "sp_UserChoice\x03"
            "True\x03"
            "A001\x03"
            "A009");
}

TEST_F(SelectPanelTest, ReadingASavedValueFillsWithoutChangingTheStyle) {
  // LoadValue fills the values, but the style stays sp_Range.
  panel->LoadValue(
      "sp_Discrete\x03"
      "A001\x01x\x04"
      "A002\x04");
  EXPECT_EQ(panel->Style(), sp_Range);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"A001", "A002"}));
  // The short row was padded as AddRow does.
  EXPECT_EQ(panel->lvList->Items()->Item(1)->SubItems()->ToVector(), (std::vector<std::string>{""}));

  // A value without a second field gives an empty list.
  panel->LoadValue("sp_Discrete");  // no field 2: an empty list
  EXPECT_TRUE(Captions().empty());

  // A range with no end field leaves the end empty.
  panel->LoadValue(
      "sp_Range\x03"
      "B");
  EXPECT_EQ(panel->edBegin->Text(), "B");
  EXPECT_EQ(panel->edFinal->Text(), "");

  panel->SetStyle(sp_UserChoice);
  panel->LoadValue(
      "sp_UserChoice\x03"
      "False\x03"
      "X\x04");
  // The True/False field sets UserChoice before the rest is read.
  EXPECT_FALSE(panel->UserChoice());
  EXPECT_EQ(Captions(), (std::vector<std::string>{"X"}));
  panel->LoadValue(
      "sp_UserChoice\x03"
      "True\x03"
      "C\x03"
      "D");
  EXPECT_TRUE(panel->UserChoice());
  EXPECT_EQ(panel->edBegin->Text() + panel->edFinal->Text(), "CD");

  // An unknown style name is skipped, so the begin text stays "C".
  panel->LoadValue(
      "sp_Other\x03"
      "Q\x03"
      "R");  // skipped
  EXPECT_EQ(panel->edBegin->Text(), "C");
}

// Checks a save and load round trip through a second panel.
TEST_F(SelectPanelTest, SavedListRoundTripsThroughAnotherPanel) {
  panel->SetStyle(sp_Discrete);
  panel->AddRow({"品号1", "甲"});
  panel->AddRow({"品号2"});
  std::string saved = panel->SaveValue();
  auto* copy = new TSelectPanel(form);
  copy->SetStyle(sp_Discrete);
  copy->LoadValue(saved);
  // Non-ASCII cells survive the trip, and the copy saves the same text back.
  EXPECT_EQ(Utf8(copy->SaveValue()), Utf8(saved));
}

TEST_F(SelectPanelTest, SeparatorsInsideSavedValuesReadBackUnchanged) {
  const std::string odd = std::string(
      "a\x01"
      "b\x03"
      "c\x04"
      "d\r\ne\x02"
      "f");
  // Separator bytes, \x02 and CR/LF inside the cells are escaped when saved and restored when
  // loaded.
  panel->SetStyle(sp_Discrete);
  panel->AddRow({odd, "x\x04y"});
  panel->AddRow({"plain"});
  const std::string saved = panel->SaveValue();
  // The saved text must not contain CR or LF.
  EXPECT_EQ(saved.find_first_of("\r\n"), std::string::npos) << "one line of a scheme's value text";
  auto* copy = new TSelectPanel(form);
  copy->SetStyle(sp_Discrete);
  copy->LoadValue(saved);
  ASSERT_EQ(copy->lvList->Items()->Count(), 2);
  EXPECT_EQ(copy->lvList->Items()->Item(0)->Caption(), odd);
  EXPECT_EQ(copy->lvList->Items()->Item(0)->SubItems()->Get(0), "x\x04y");
  EXPECT_EQ(copy->lvList->Items()->Item(1)->Caption(), "plain");

  panel->SetStyle(sp_Range);
  panel->edBegin->SetText(odd);
  panel->edFinal->SetText("z");
  copy->LoadValue(panel->SaveValue());
  EXPECT_EQ(copy->edBegin->Text(), odd);
  EXPECT_EQ(copy->edFinal->Text(), "z");
  // A text saved before the escape (no chr(2)) reads as it always did.
  copy->LoadValue(
      "sp_Range\x03"
      "A\\B\x03"
      "C%d");
  // With no escape in the text, backslashes and percent signs are read as they stand.
  EXPECT_EQ(copy->edBegin->Text(), "A\\B");
  EXPECT_EQ(copy->edFinal->Text(), "C%d");
}

TEST_F(SelectPanelTest, AListThatCannotBeFilledRaisesTheParseError) {
  // Making the insert throw stands for a list that cannot take a row.
  panel->lvList->OnInsert =
      TLVDeletedEvent([](TObject*, TListItem*) { throw std::runtime_error("no room"); });
  // try/catch is used so the message can be checked. The exception is raised for both the discrete
  // form and the user-choice list form.
  try {
    panel->LoadValue(
        "sp_Discrete\x03"
        "A\x04");
    FAIL() << "no error raised";
  } catch (const EParseSaveValueError& e) {
    EXPECT_STREQ(e.what(), "parse spSaveValue error");
  }
  EXPECT_THROW(panel->LoadValue("sp_UserChoice\x03"
                                "False\x03"
                                "A\x04"),
               EParseSaveValueError);
}

// ---- Lookup ----------------------------------------------------------------

TEST_F(SelectPanelTest, LookupButtonFocusesAsksTheFormThenReports) {
  std::string log;
  // The log records which control asked for F2 and which control had the focus, which shows the
  // button focuses its target before the form's F2 handler runs.
  form->onF2 = [&](TWinControl* c) {
    log += "F2 " + c->Name() + " focused " + Application().FocusedControl()->Name() + ";";
    if (c == panel->edFinal) panel->edFinal->SetText("A009");
    if (c == panel->lvList) panel->AddRow({"A001"});
  };
  // OnOpenWinClick follows the F2 handler and already sees the text it set.
  panel->OnOpenWinClick = TOpenWinClickEvent([&](TObject* parent, TObject* sender) {
    EXPECT_EQ(parent, panel);
    log += "open " + static_cast<TComponent*>(sender)->Name() + " " + panel->edFinal->Text() + ";";
  });
  panel->btnFinal->Click();
  EXPECT_EQ(log, "F2 edFinal focused edFinal;open edFinal A009;");

  log.clear();
  panel->SetStyle(sp_Discrete);
  // The list's button targets lvList, and edFinal keeps A009 from before.
  panel->btnList->Click();
  EXPECT_EQ(log, "F2 lvList focused lvList;open lvList A009;");
  EXPECT_EQ(Captions(), (std::vector<std::string>{"A001"}));
}

TEST_F(SelectPanelTest, FreeingAFocusedPanelRunsNoCheckOnItsGoneControls) {
  panel->edBegin->SetText("B");
  panel->edFinal->SetText("A");
  panel->edBegin->SetFocus();
  int exits = 0;
  panel->OnExit = TNotifyEvent([&](TObject*) { ++exits; });
  // Freeing an inner control on its own clears the panel's pointer to it.
  panel->lvList->Free();  // an inner control freed on its own is forgotten
  EXPECT_EQ(panel->lvList, nullptr);
  // Leaving the panel still runs one exit check.
  other->SetFocus();
  EXPECT_EQ(exits, 1);
  // After Free, moving the focus again must not reach the panel's exit check or OnExit.
  panel->Free();
  other->SetFocus();
}

}  // namespace
}  // namespace qz::test
