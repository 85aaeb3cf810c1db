// The user's journeys through the condition form, headless: erpshell runs
// the report plug-in as the ERP shell does and carries out a script of what
// a person does: clicks at a control's place through the form's hit test,
// keys to the focused control, typed text, menus opened by their button,
// dialogs and boxes answered with their own buttons and keys. Nothing calls
// a handler. The same journeys run in the window under Xvfb
// (window_journeys_test.cpp).
#include <gtest/gtest.h>

#include "acceptance/acceptance_support.h"

namespace qz::acceptance {
namespace {

struct Run {
  int exitCode = -1;
  std::string out, err;
};

Run RunScript(const Installation& install, const std::string& script) {
  WriteFile(install.Dir() / "script.txt", script);
  std::vector<std::string> args = install.ShellArgs();
  args.push_back("--script");
  args.push_back((install.Dir() / "script.txt").string());
  const std::string log = (install.Dir() / "out.txt").string();
  Run r;
  pid_t pid = Spawn(args, install.Environment(), log);
  if (pid < 0) return r;
  r.exitCode = Finish(pid);
  r.out = ReadFile(log);
  r.err = ReadFile(log + ".err");
  return r;
}

struct Journey {
  Journey(const char* name, const Language* language, std::string script, std::vector<std::string> expect,
          std::vector<std::string> never = {})
      : name(name),
        language(language),
        script(std::move(script)),
        expect(std::move(expect)),
        never(std::move(never)) {}
  const char* name;
  const Language* language;
  std::string script;
  std::vector<std::string> expect;  // output that must be there, in this order
  std::vector<std::string> never;   // output that must not be there
};

void Walk(const Journey& j) {
  SCOPED_TRACE(std::string(j.name) + " (" + j.language->langType + ")");
  Installation install(*j.language);
  ASSERT_FALSE(install.Dir().empty());
  Run r = RunScript(install, j.script);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  size_t at = 0;
  for (const std::string& e : j.expect) {
    size_t found = r.out.find(e, at);
    EXPECT_NE(found, std::string::npos) << "missing, in order: " << e << "\n" << r.out << r.err;
    if (found != std::string::npos) at = found + e.size();
  }
  for (const std::string& n : j.never) EXPECT_EQ(r.out.find(n), std::string::npos) << n << "\n" << r.out;
}

// A picture of the form the step is on, kept in the build folder.
std::string Picture(const std::string& name) {
  fs::create_directories(QZ_JOURNEY_SHOTS);
  return "png " + (fs::path(QZ_JOURNEY_SHOTS) / name).string() + "\n";
}

// The item range typed into the first selection panel.
const std::string kItems = "click sp01/edBegin\ntype YP0002\nclick sp01/edFinal\ntype YP0003\n";

TEST(Journeys, AConditionIsSubmittedInEachGenerationMode) {
  const std::string submitted = U8(u8"\"报表请求已送出, 工作编号: ");
  const Journey journeys[] = {
      {"queue",
       &kChinese,
       kItems + "answer OK\nclick btnOk\njobs\n",
       {submitted, "ResultCode 1\n", " KXVR24 ADMIN queue QUEUED"}},
      {"at once",
       &kChinese,
       kItems + "tab tsOption2\nclick rdoRealTime\nanswer OK\nclick btnOk\njobs\n",
       {submitted, "ResultCode 1\n", " KXVR24 ADMIN at-once QUEUED"}},
      {"at a time",
       &kChinese,
       kItems +
           "tab tsOption2\nclick rdoExceptTime\nclick edDate\ntype 20271231\nanswer OK\nclick btnOk\njobs\n",
       {submitted, "ResultCode 1\n", " KXVR24 ADMIN at 2027-12-31 00:00:00 SCHEDULED"}},
      {"periodic, monthly",
       &kChinese,
       kItems + "click btnPeriod\nclick rdoEveryMonth\nanswer OK\nclick btnOk\njobs\n",
       {submitted, "ResultCode 1\n", "-01 00:00:00 SCHEDULED"}},
      {"the direct query",
       &kChinese,
       kItems + "click btnQuery\nclose\n",
       {"ResultCode "},
       {"FAILED", U8(u8"失败")}},
      {"queue, traditional",
       &kTraditional,
       kItems + "answer OK\nclick btnOk\n",
       {U8(u8"\"報表請求已送出, 工作編號: "), "ResultCode 1\n"}},
  };
  for (const Journey& j : journeys) Walk(j);
}

// A failed exit check keeps the focus in its field, and the click (or the
// key) that asked for the focus goes nowhere: nothing is sent.
TEST(Journeys, AFailedCheckStopsTheSubmit) {
  const std::vector<std::string> nothingSent = {U8(u8"报表请求已送出"), "ResultCode 1", "job "};
  const Journey journeys[] = {
      {"bad maintenance date, OK clicked",
       &kChinese,
       "click sp03/edBegin\ntype 20261345\nclick btnOk\njobs\n",
       {U8(u8"box error \"养护药品报表[青舟医药]\" [OK \"确定\"] \"日期不正确! \" -> OK"),
        "click btnOk reached nothing", "jobs 0"},
       nothingSent},
      {"bad print date, direct query clicked",
       &kChinese,
       "tab tsOption2\nclick edPrintDate\nkey end\nkey backspace\nkey backspace\ntype 45\nclick "
       "btnQuery\njobs\n",
       {U8(u8"\"日期不正确! \" -> OK"), "click btnQuery reached nothing", "jobs 0"},
       nothingSent},
      {"refused document type",
       &kChinese,
       "click chk04\nclick ed05\ntype ZZ99\nclick btnOk\njobs\n",
       {"box ", "click btnOk reached nothing", "jobs 0"},
       nothingSent},
      {"bad date, traditional",
       &kTraditional,
       "click sp03/edBegin\ntype 20261345\nclick btnOk\n",
       {U8(u8"\"日期不正確! \" -> OK"), "click btnOk reached nothing"},
       {U8(u8"報表請求已送出"), "ResultCode 1"}},
      {"bad date, English",
       &kEnglish,
       "click sp03/edBegin\ntype 20261345\nclick btnOk\n",
       {"box error ", "click btnOk reached nothing"},
       {"ResultCode 1"}},
  };
  for (const Journey& j : journeys) Walk(j);
}

// The box of a failed check answered with its own key, the date put right,
// and the submit then goes through.
TEST(Journeys, AMessageBoxIsAnsweredAndTheEntryPutRight) {
  Walk({"Enter on the box",
        &kChinese,
        "click sp03/edBegin\ntype 20261345\nmodal Cancel\n  " + Picture("headless-box.png") +
            "  key enter\nend\nclick btnOk\n"
            "key home\ntype 20261215\nanswer OK\nclick btnOk\n",
        {U8(u8"\"日期不正确! \" -> OK"), "click btnOk reached nothing\n",
         U8(u8"\"报表请求已送出, 工作编号: "), "ResultCode 1\n"},
        {"Cancel"}});
}

// The submit button's drop-down: opened by its arrow, an item chosen by the
// mouse or by the keys; the keep-open item leaves the form up for another
// submit.
TEST(Journeys, TheSubmitMenuKeepsTheFormOpen) {
  const std::string submitted = U8(u8"\"报表请求已送出, 工作编号: ");
  const Journey journeys[] = {
      {"mouse",
       &kChinese,
       kItems + "answer OK\nclick btnSpd\nclick miOKNoExit\necho still open\nclose\n",
       {submitted, "still open\nnotify 288 hidden\n", "ResultCode 1\n"}},
      {"keys",
       &kChinese,
       kItems + "answer OK\nclick btnSpd\nkey down\nkey down\nkey enter\necho still open\nclose\n",
       {submitted, "still open\nnotify 288 hidden\n", "ResultCode 1\n"}},
      {"accelerator, then Esc",
       &kChinese,
       kItems +
           "answer OK\nclick btnSpd\ntype b\nclick btnSpd\nkey esc\nclick miOKExit\necho still open\nclose\n",
       {submitted, "click miOKExit reached nothing\n", "still open\nnotify 288 hidden\n"}},
      {"keys, English",
       &kEnglish,
       kItems + "answer OK\nclick btnSpd\ntype o\necho still open\nclose\n",
       {"still open\nnotify 288 hidden\n", "ResultCode 1\n"}},
  };
  for (const Journey& j : journeys) Walk(j);
}

TEST(Journeys, LookupsAndTheDatePickerByF2) {
  Walk({"item lookup, then the date picker",
        &kChinese,
        "click sp01/edBegin\nlookup 2\nkey F2\nclick sp03/edBegin\ndate 20261231\nkey F2\nclose\n",
        {"lookup INVMB ", " -> 2 ", "date ", " -> 20261231\n"},
        {"box error"}});
}

TEST(Journeys, ASchemeIsSavedThroughItsDialog) {
  Walk({"save",
        &kChinese,
        kItems + U8(u8"modal Cancel\n  click edConName\n  type 月初\n  click btnOk\nend\nclick btnInsert\n") +
            "close\n",
        {"modal TfrmGeneCondition ", "-> OK\n"},
        {"box error", "reached nothing"}});
}

TEST(Journeys, TheRecipientsDialogOpensFromTheSystemPage) {
  Walk({"recipients",
        &kChinese,
        kItems + "tab tsOption2\nclick chkNotify\nmodal Cancel\n  " + Picture("headless-recipients.png") +
            "  click btnOk\nend\nclick btnNotify\n"
            "answer OK\nclick btnOk\noutbox\n",
        {"modal ", "-> OK\n", "ResultCode 1\n"},
        {"stayed on", "reached nothing"}});
}

}  // namespace
}  // namespace qz::acceptance
