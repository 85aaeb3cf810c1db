// The script parser: every action, its arguments, and bad lines reported
// with their line number; the value notation both ways.
#include "shellscript.h"

#include <gtest/gtest.h>

#include "platform/sys/codepage.h"
#include "platform/ui/control.h"
#include "platform/ui/messages.h"
#include "shellvalue.h"

namespace qz {
namespace {

// One expected ScriptAction per line. The value is compared through FormatValue, so "empty" means
// no value was parsed. The number field holds the modal result for answer and the message type for
// hostmessage.
struct GoodLine {
  std::string line;
  ScriptOp op;
  std::string name, path, text;
  std::string value;  // FormatValue of the parsed value ("empty" when none)
  int number = 0;
};

class ScriptGoodLine : public ::testing::TestWithParam<GoodLine> {};

// Each line is parsed alone and must yield exactly one action. Every field is compared, so a
// parser that fills a field the action does not use also fails.
TEST_P(ScriptGoodLine, ParsesToItsAction) {
  const GoodLine& c = GetParam();
  std::vector<ScriptAction> actions;
  ASSERT_EQ(ParseScript(c.line, "s", actions), "");
  ASSERT_EQ(actions.size(), 1u);
  const ScriptAction& a = actions[0];
  EXPECT_EQ(a.op, c.op);
  EXPECT_EQ(a.name, c.name);
  EXPECT_EQ(a.path, c.path);
  EXPECT_EQ(a.text, c.text);
  EXPECT_EQ(FormatValue(a.value), c.value);
  EXPECT_EQ(a.number, c.number);
}

// Action names ignore case and surrounding blanks, and a trailing CR is dropped ("  CLOSE  \r",
// "Wait-Jobs"). Unquoted text keeps its inner spaces but loses the outer ones, while a quoted text
// takes escapes such as \" and \n. prop splits at the first dot after the component path, so
// "sp02/edBegin.MaxLength" gives name sp02/edBegin and path MaxLength, while "sp01.Font.Charset"
// keeps Font.Charset whole. hostmessage reads a signed type before its value.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptGoodLine,
    ::testing::Values(
        GoodLine{"show", ScriptOp::Show, "", "", "", "empty"},
        GoodLine{"  CLOSE  \r", ScriptOp::Close, "", "", "", "empty"},
        // The text is the rest of the line as written, or one quoted text.
        GoodLine{"set edPrintDate 2026/01/15", ScriptOp::Set, "edPrintDate", "", "2026/01/15", "empty"},
        GoodLine{"set edNote  two  words ", ScriptOp::Set, "edNote", "", "two  words", "empty"},
        GoodLine{"set edNote \"\"", ScriptOp::Set, "edNote", "", "", "empty"},
        GoodLine{"set edNote \" a\\\"b\\n\"", ScriptOp::Set, "edNote", "", " a\"b\n", "empty"},
        GoodLine{"type \xE5\x85\xBB\xE6\x8A\xA4", ScriptOp::Type, "", "", "\xE5\x85\xBB\xE6\x8A\xA4",
                 "empty"},
        GoodLine{"prop sp01.Font.Charset 136", ScriptOp::Prop, "sp01", "Font.Charset", "", "136"},
        GoodLine{"prop chkView.Checked true", ScriptOp::Prop, "chkView", "Checked", "", "true"},
        GoodLine{"click btnOk", ScriptOp::Click, "btnOk", "", "", "empty"},
        GoodLine{"focus sp02/edBegin", ScriptOp::Focus, "sp02/edBegin", "", "", "empty"},
        GoodLine{"prop sp02/edBegin.MaxLength 4", ScriptOp::Prop, "sp02/edBegin", "MaxLength", "", "4"},
        GoodLine{"answer yes", ScriptOp::Answer, "", "", "", "empty", mrYes},
        GoodLine{"answer NoToAll", ScriptOp::Answer, "", "", "", "empty", mrNoToAll},
        GoodLine{"date 20260115", ScriptOp::Date, "", "", "20260115", "empty"},
        GoodLine{"phrase \"cancel\"", ScriptOp::Phrase, "", "", "cancel", "empty"},
        GoodLine{"putdata [0, [1, [true, [[\"\", \"sp01\"]], [\"A\\x04\"]]]]", ScriptOp::PutData, "", "", "",
                 "[0, [1, [true, [[\"\", \"sp01\"]], [\"A\\x04\"]]]]"},
        GoodLine{"hostmessage 9 null", ScriptOp::HostMessage, "", "", "", "null", 9},
        GoodLine{"hostmessage -3 [1.5, -2, empty]", ScriptOp::HostMessage, "", "", "", "[1.5, -2, empty]",
                 -3},
        GoodLine{"png out/form.png", ScriptOp::Png, "", "", "out/form.png", "empty"},
        GoodLine{"echo", ScriptOp::Echo, "", "", "", "empty"},
        GoodLine{"logs", ScriptOp::Logs, "", "", "", "empty"},
        GoodLine{"jobs", ScriptOp::Jobs, "", "", "", "empty"},
        GoodLine{"tab tsOption2", ScriptOp::Tab, "tsOption2", "", "", "empty"},
        GoodLine{"Wait-Jobs", ScriptOp::WaitJobs, "", "", "", "empty"}));

TEST(Script, SkipsCommentsAndBlankLinesAndKeepsLineNumbers) {
  std::vector<ScriptAction> actions;
  ASSERT_EQ(
      ParseScript("\xEF\xBB\xBF# opening\r\n\n  # indented comment\nshow\r\nlookup 0, 2\nlookup cancel\n"
                  "key ctrl+shift+tab\nwait",
                  "s", actions),
      "");
  ASSERT_EQ(actions.size(), 5u);
  EXPECT_EQ(actions[0].line, 4);
  EXPECT_EQ(actions[1].rows, (std::vector<int>{0, 2}));
  EXPECT_FALSE(actions[1].cancel);
  EXPECT_TRUE(actions[2].cancel);
  EXPECT_EQ(actions[3].key, VK_TAB);
  EXPECT_EQ(actions[3].shift, ssCtrl | ssShift);
  EXPECT_EQ(actions[4].line, 8);
}

// The expected error may be only the beginning of the message, since the test compares just that
// many leading characters.
struct BadScript {
  std::string text;
  std::string error;  // the whole error, or its beginning
};

class ScriptBadLine : public ::testing::TestWithParam<BadScript> {};

// Errors read "file:line: action: problem". A single bad line fails the whole parse and leaves
// actions empty, even when earlier lines such as "show" were valid.
TEST_P(ScriptBadLine, NamesFileLineAndProblem) {
  std::vector<ScriptAction> actions;
  std::string error = ParseScript(GetParam().text, "run.txt", actions);
  EXPECT_EQ(error.substr(0, GetParam().error.size()), GetParam().error) << error;
  EXPECT_TRUE(actions.empty());  // nothing of a bad script is run
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptBadLine,
    ::testing::Values(
        BadScript{"show\n\nfly away", "run.txt:3: unknown action 'fly'"},
        BadScript{"logs now", "run.txt:1: logs: takes no arguments"},
        BadScript{"wait-jobs 5", "run.txt:1: wait-jobs: takes no arguments"},
        BadScript{"show now", "run.txt:1: show: takes no arguments"},
        BadScript{"# c\nset", "run.txt:2: set: missing component name"},
        BadScript{"set edNote", "run.txt:1: set: missing text"},
        BadScript{"set ed-Note x", "run.txt:1: set: bad component name 'ed-Note'"},
        BadScript{"set edNote \"open", "run.txt:1: set: text without its closing '\"'"},
        BadScript{"set edNote \"a\" b", "run.txt:1: set: unexpected text after the value"},
        BadScript{"set edNote \"\\q\"", "run.txt:1: set: unknown escape '\\q'"},
        BadScript{"click btnOk twice", "run.txt:1: click: unexpected text"},
        BadScript{"focus sp02//edBegin", "run.txt:1: focus: bad component name 'sp02//edBegin'"},
        BadScript{"prop chkView true", "run.txt:1: prop: expected NAME.PROPERTY"},
        BadScript{"prop chkView. true", "run.txt:1: prop: bad property path ''"},
        BadScript{"prop chkView.Checked", "run.txt:1: prop: missing value"},
        BadScript{"prop chkView.Checked yes", "run.txt:1: prop: expected a value"},
        BadScript{"key", "run.txt:1: key: missing key"},
        BadScript{"key F13", "run.txt:1: key: unknown key 'F13'"},
        BadScript{"key meta+a", "run.txt:1: key: unknown key"},
        BadScript{"key ctrl+", "run.txt:1: key: unknown key"},
        BadScript{"key F2 F3", "run.txt:1: key: one key a line"},
        BadScript{"answer Maybe", "run.txt:1: answer: unknown button 'Maybe'"},
        BadScript{"lookup", "run.txt:1: lookup: missing row numbers"},
        BadScript{"lookup 1,,2", "run.txt:1: lookup: bad row number ''"},
        BadScript{"lookup -1", "run.txt:1: lookup: bad row number '-1'"},
        BadScript{"date 2026-01-15", "run.txt:1: date: expected a date yyyymmdd"},
        BadScript{"putdata [1, 2", "run.txt:1: putdata: missing ']'"},
        BadScript{"putdata [1 2]", "run.txt:1: putdata: expected ',' or ']'"},
        BadScript{"putdata 99999999999999999999", "run.txt:1: putdata: number out of range"},
        BadScript{"putdata " + std::string(40, '[') + std::string(40, ']'),
                  "run.txt:1: putdata: arrays nested too deeply"},
        BadScript{"hostmessage x 1", "run.txt:1: hostmessage: bad message type 'x'"},
        BadScript{"hostmessage 5", "run.txt:1: hostmessage: missing value"},
        BadScript{"png", "run.txt:1: png: missing file name"},
        BadScript{std::string("echo a\0b", 8), "run.txt:1: zero byte"},
        BadScript{"modal", "run.txt:1: modal: missing button"},
        BadScript{"show\nend", "run.txt:2: end: no modal block to end"},
        BadScript{"modal OK\n  key F2\nmodal OK\nend", "run.txt:1: modal: no end for this block"},
        BadScript{"modal OK\n  jobs\nend", "run.txt:2: not inside a modal block"},
        BadScript{"outbox all", "run.txt:1: outbox: takes no arguments"}));

TEST(Script, ModalBlocksNestAsTheStepsOfTheirForm) {
  std::vector<ScriptAction> actions;
  ASSERT_EQ(
      ParseScript("click chkNotify\nmodal OK\n  key down\n  modal Cancel\n    prop grUser.Row 2\n  end\n"
                  "  key F2\nend\nclick btnNotify\noutbox\n",
                  "s", actions),
      "");
  ASSERT_EQ(actions.size(), 4u);
  EXPECT_EQ(actions[1].op, ScriptOp::Modal);
  EXPECT_EQ(actions[1].number, mrOk);
  ASSERT_EQ(actions[1].steps.size(), 3u);
  EXPECT_EQ(actions[1].steps[0].op, ScriptOp::Key);
  const ScriptAction& inner = actions[1].steps[1];
  EXPECT_EQ(inner.number, mrCancel);
  ASSERT_EQ(inner.steps.size(), 1u);
  EXPECT_EQ(inner.steps[0].path, "Row");
  EXPECT_EQ(actions[1].steps[2].line, 7);
  EXPECT_EQ(actions[2].name, "btnNotify");
  EXPECT_EQ(actions[3].op, ScriptOp::Outbox);
}

// The process code page is set first because byte texts are converted from it to UTF-8. 1 << 40
// prints whole as 1099511627776. An array whose low bound is not 0 gets a suffix, "@1" here for
// bounds 1..2.
TEST(ScriptValue, FormatsWhatThePluginAnswers) {
  SetProcessCodePage(936);
  VarArray from1(1, 2);
  from1[1] = Variant(std::string("\xD1\xF8"));  // GB bytes of a byte text
  from1[2] = Variant(int64_t(1) << 40);
  EXPECT_EQ(FormatValue(Variant::FromArray(from1)), "[\"\xE5\x85\xBB\", 1099511627776]@1");
  // A two-dimensional array prints as lists by its first index: At(0,0) and At(0,1) form the first
  // inner list, and At(1,x) form the second.
  VarArray grid(0, 1, 0, 1);
  grid.At(0, 0) = Variant(1);
  grid.At(0, 1) = Variant(u"a");
  grid.At(1, 0) = Variant::Null();
  grid.At(1, 1) = Variant(false);
  EXPECT_EQ(FormatValue(Variant::FromArray(grid)), "[[1, \"a\"], [null, false]]");
  // Control characters are escaped: tab, CR and LF by letter, others as \x with two hex digits.
  EXPECT_EQ(FormatValue(Variant(u"tab\there\r\n\x01")), "\"tab\\there\\r\\n\\x01\"");
}

}  // namespace
}  // namespace qz
