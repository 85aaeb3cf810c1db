// The option, report and KXVR24 forms run against a host object whose
// services answer from tables set up by the test, and a job server that
// records each request (created through COM for the loopback address, as
// the shell's installation does).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/controlsinit.h"
#include "controls/extpage.h"
#include "forms/formclasses.h"
#include "forms/kxvr24cf.h"
#include "forms_fixture.h"
#include "platform/com/dispatch.h"
#include "platform/net/reporttoken.h"
#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"
#include "platform/ui/inputdriver.h"
#include "platform/ui/pagecontrol.h"
#include "services/libstrs.h"

namespace qz::test {

// Converts a string in code page 936 to UTF-8. The forms' texts and the literals in these tests
// use that code page, while the scheme store and the test output use UTF-8.
inline std::string Utf8(const std::string& gb) {
  return CodePageToUtf8(gb, 936);
}

// What the job server was asked, with its arguments as received.
struct TServerCall {
  std::string name;
  // The arguments are held by value in the vector, so they stay readable after the call has
  // returned.
  std::vector<Variant> args;
};

class ReportFormTest : public FormsTest {
 protected:
  // The order matters here. The clock is fixed and the control and form classes are registered
  // before any form exists. The driver scope and the host must also be in place before NewForm
  // runs a form. The factory means that when a form creates the job server through COM, it gets
  // the recording object.
  void SetUp() override {
    FormsTest::SetUp();
    // The fixed clock makes date-dependent output predictable. For example, a scheme saved in the
    // schemes tests is listed with 2026/03/09.
    SetFixedClock(EncodeDate(2026, 3, 9) + EncodeTime(10, 30, 0, 0));
    RegisterControlClasses();
    RegisterFormClasses();
    scope_ = std::make_unique<TDriverScope>(&driver);
    // This configures the server address the form connects to, as the shell's installation would.
    Install("[Server Information]\nComputerName=127.0.0.1\nServerPort=211\n");
    BuildHost();
    // Each creation calls NewJobServer and gets a new object, but every such object shares this
    // fixture's log and answers.
    RegisterClassFactory("PrintTallyS.dmPrintTally", [this] { return NewJobServer(); });
  }
  // Forms are freed first, while the driver scope and the factory still exist. A weak reference
  // that is already empty is skipped, so a form freed elsewhere is not freed again.
  void TearDown() override {
    for (auto& f : forms_)
      if (f) f->Free();
    UnregisterClassFactory("PrintTallyS.dmPrintTally");
    scope_.reset();
    SetFixedClock(std::nullopt);
    FormsTest::TearDown();
  }

  // A form of class F, created and run as the controller does.
  template <class F = TfrmKXVR24>
  F* NewForm(bool run = true) {
    // The form has no owner, so only TearDown frees it.
    auto* form = CreateForm<F>(nullptr);
    form->SetName("frmKXVR24");
    forms_.emplace_back(form);
    // Through this host object the form reaches the counter, validator and lookup objects by their
    // Com_ properties.
    form->RunParams().HostObject = Variant(DispatchPtr(host_));
    form->SetModulePath("/opt/erp/KXVR24C.so");
    if (run) {
      const bool ok =
          form->Run(VarArrayOf({Variant("U1"), Variant("C1"), Variant("DB1"), Variant(0), Variant()}));
      // If Run fails, the form's message log is printed, converted to UTF-8.
      EXPECT_TRUE(ok) << Utf8(form->Messages().TextLog());
      form->Show();  // as the shell does; the first page is active
    }
    return form;
  }
  // Brings a page of the form to the front (its controls can take the focus).
  static void OnPage(TfrmBaseGene* form, TTabSheet* page) { form->pgOption->SetActivePage(page); }

  // Record of a validator check: "TABLE/CODE/key1|key2" -> fields.
  void Record(const std::string& key, const std::vector<std::string>& fields) { records[key] = fields; }

  // Keeps the order of the log, so a test can index the nth call with a given name. The result is
  // empty if that name was never called.
  std::vector<TServerCall> CallsOf(const std::string& name) const {
    std::vector<TServerCall> out;
    for (const TServerCall& c : calls)
      if (c.name == name) out.push_back(c);
    return out;
  }
  // The message box texts in the order the driver showed them, until driver.Clear empties them.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    for (const TShownBox& b : driver.Boxes()) out.push_back(b.Text);
    return out;
  }
  // Element i (from its lower bound) of an array.
  static const Variant& At(const Variant& a, int i) { return a[a.LowBound() + i]; }

  // Shows no real windows: it records each box and plays back the answers and dialog scripts
  // queued with AnswerBox and Next.
  TRecordingDriver driver;
  // CheckValue answers true only for the keys stored here.
  std::map<std::string, std::vector<std::string>> records;
  // GetSysInfo returns these in this order as a two-row array, with names at first index 0 and
  // values at first index 1.
  std::vector<std::pair<std::string, std::string>> settings = {
      {"Sys001", "1"}, {"Sys002", "/"}, {"KRN002", "TAG"}};
  std::vector<TServerCall> calls;
  std::string jobNumber = "202603090001";  // what Request and Request1 answer
  // When this is set, Request and Request1 log the call and then throw EOleError carrying
  // serverError.
  bool serverFails = false;
  std::string serverError = "queue full";
  // F2GetData returns this as is; it is an empty Variant unless a test sets it.
  Variant lookupAnswer;
  // The counter's GetCounter returns this as is.
  Variant simpleSqlAnswer;

 private:
  // Arrays, empty values and null all give "". Any exception during conversion also gives "", so a
  // key part that cannot become a string does not fail the call.
  static std::string Text(const Variant& v) {
    try {
      return v.IsArray() || IsEmptyOrNull(v) ? std::string() : v.AsString();
    } catch (...) {
      return {};
    }
  }
  void Note(const std::string& name, std::vector<DispArg>& args) {
    TServerCall call{name, {}};
    for (const DispArg& a : args) call.args.push_back(a.Get());
    calls.push_back(call);
  }

  void BuildHost() {
    // The program itself: name, and WantLog (field 4) on.
    Record("ADMMB/01/KXVR24", {"养护药品", "", "", "", "Y", "", "", "Maintenance"});
    auto counter = std::make_shared<TAutoObject>("Counter");
    counter->AddMethod("GetSysInfo", [this](std::vector<DispArg>&) {
      // With the three default settings the bounds are [0..1][0..2]. If settings were empty the
      // upper bound would be -1.
      VarArray info(0, 1, 0, int(settings.size()) - 1);
      int j = 0;
      for (const auto& [n, v] : settings) {
        info.At(0, j) = Variant(AnsiToWide(n));
        info.At(1, j++) = Variant(AnsiToWide(v));
      }
      return Variant::FromArray(std::move(info));
    });
    counter->AddMethod("GetCounter", [this](std::vector<DispArg>& args) {
      Note("GetCounter", args);
      return simpleSqlAnswer;
    });
    auto validator = std::make_shared<TAutoObject>("Validator");
    validator->AddProperty(
        "ProductID", [] { return Variant(); }, [](const Variant&) {});
    validator->AddProperty(
        "BaseLimited", [] { return Variant(); }, [](const Variant&) {});
    validator->AddMethod("CheckValue", [this](std::vector<DispArg>& args) {
      Note("CheckValue", args);
      // The key is built from arguments 0 and 1, then the elements of argument 3 joined by '|'.
      // For example, CMSMQ, 71 and {YH01, Y4, 2} give "CMSMQ/71/YH01|Y4|2". Argument 2 is not
      // read, and a non-array argument 3 leaves the key ending in '/'.
      std::string key = Text(args[0].Get()) + "/" + Text(args[1].Get()) + "/";
      const Variant& keys = args[3].Get();
      if (keys.IsArray())
        for (int i = keys.LowBound(); i <= keys.HighBound(); ++i)
          key += (i > keys.LowBound() ? "|" : "") + Text(keys[i]);
      auto it = records.find(key);
      // For an unknown key argument 4 is left untouched.
      if (it == records.end()) return Variant(false);
      std::vector<Variant> fields;
      for (const std::string& f : it->second) fields.emplace_back(AnsiToWide(f));
      // The record's fields go back through argument 4 as an array of wide strings.
      args[4].Set(VarArrayOf(fields));
      return Variant(true);
    });
    auto lookup = std::make_shared<TAutoObject>("Lookup");
    lookup->AddMethod("F2GetData", [this](std::vector<DispArg>& args) {
      Note("F2GetData", args);
      return lookupAnswer;
    });
    lookup->AddMethod("ShowInputDay", [this](std::vector<DispArg>& args) {
      Note("ShowInputDay", args);
      return Variant("20260320");
    });
    host_ = std::make_shared<TAutoObject>("Host");
    host_->AddMethod("GetMessage", [](std::vector<DispArg>& args) {
      // Returns the two identifiers joined by ';', so a box shows which message was requested.
      return Variant(args.at(0).Get().AsString() + ";" + args.at(1).Get().AsString());
    });
    host_->AddProperty("VersionType", [] { return Variant(2); });
    host_->AddProperty("ProductID", [] { return Variant(3); });
    // Capturing the shared_ptr by value keeps the counter alive as long as the property exists.
    host_->AddProperty("Com_Counter", [counter] { return Variant(DispatchPtr(counter)); });
    host_->AddProperty("Com_Validator", [validator] { return Variant(DispatchPtr(validator)); });
    host_->AddProperty("Com_F2Window", [lookup] { return Variant(DispatchPtr(lookup)); });
  }

  DispatchPtr NewJobServer() {
    auto server = std::make_shared<TAutoObject>("PrintTallyS.dmPrintTally");
    // The two submit methods differ only in the name they log. The name pointer is captured, and
    // the literals passed to it live for the whole program.
    auto submit = [this](const char* name) {
      return [this, name](std::vector<DispArg>& args) {
        Note(name, args);
        // The call is logged before the throw, so a failed submit still appears in calls.
        if (serverFails) throw EOleError(serverError);
        return Variant(AnsiToWide(jobNumber));
      };
    };
    server->AddMethod("Request", submit("Request"));
    server->AddMethod("Request1", submit("Request1"));
    server->AddMethod("UpdateStatus1", [this](std::vector<DispArg>& args) {
      Note("UpdateStatus1", args);
      return Variant();
    });
    server->AddMethod("ErrorDescript",
                      [this](std::vector<DispArg>&) { return Variant(AnsiToWide(serverError)); });
    // Signed as the job server signs it, with the key a test names for the site.
    server->AddMethod("ReportToken", [](std::vector<DispArg>& args) {
      // Without this environment variable the method throws, so a token is produced only in tests
      // that set a key file.
      if (!std::getenv("QZ_REPORT_KEY_FILE")) throw EOleError("no report key in this test");
      TReportKeyring keys(ReportKeyFile(), true);
      std::string why;
      const std::string user = WideToUtf8(args.at(1).Get().AsWide()),
                        job = WideToUtf8(args.at(0).Get().AsWide());
      // The expiry is 600 seconds after the real time from time(nullptr), not the fixed clock.
      const std::string token = keys.Make(user, job, int64_t(time(nullptr)) + 600, why);
      // An empty token means Make failed; the reason in why becomes the OLE error text.
      if (token.empty()) throw EOleError(why);
      return Variant(Utf8ToWide(token));
    });
    server->AddMethod("SQLType", [this](std::vector<DispArg>& args) {
      Note("SQLType", args);
      return Variant(1);
    });
    server->AddMethod("GetPower", [this](std::vector<DispArg>& args) {
      Note("GetPower", args);
      // A fixed six-element answer whose last element is itself an array.
      return VarArrayOf({Variant(u"U1"), Variant(u"A,Y,Y,YYYYYYYY,,"), Variant(u""), Variant(u""),
                         Variant(u""), VarArrayOf({Variant(0)})});
    });
    return server;
  }

  std::shared_ptr<TAutoObject> host_;
  std::unique_ptr<TDriverScope> scope_;
  // Weak references let TearDown skip forms whose references are already empty.
  std::vector<TWeakRef<TForm>> forms_;
};

}  // namespace qz::test
