// A condition form with a fake host object and fake counter, validator and
// lookup services, each recording the calls it answers.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/controlsinit.h"
#include "controls/dblabel.h"
#include "controls/extpage.h"
#include "controls/f2button.h"
#include "forms/basegene.h"
#include "forms/formclasses.h"
#include "forms_fixture.h"
#include "platform/com/dispatch.h"
#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"
#include "platform/ui/inputdriver.h"
#include "services/libstrs.h"

namespace qz::test {

// A form that asks for the lookup service (flag 4) and records its hooks.
class TServicesForm : public TfrmBaseGene {
 public:
  using TfrmBaseGene::TfrmBaseGene;
  // Counts the calls, so a test can tell whether the rights step ran and how often.
  void AfterApplyRights() override { ++afterRights; }
  // Keeps each set of values it is given and answers with applyAnswer, false unless a test changes
  // it.
  bool ApplyHostValues(const Variant& Values) override {
    applied.push_back(Values);
    return applyAnswer;
  }
  // Records the code and claims every command as handled, so the base class never acts on one.
  bool HandleHostCommand(int Code) override {
    commands.push_back(Code);
    return true;
  }
  int ShowFileProperties() override {
    ++properties;
    return TfrmBaseGene::ShowFileProperties();
  }
  // Records the control first, then lets the base class do the real lookup.
  void HandleF2(uint16_t Key, TControl* Control) override {
    f2.push_back(Control);
    TfrmBaseGene::HandleF2(Key, Control);
  }
  int afterRights = 0;
  int properties = 0;
  bool applyAnswer = false;
  std::vector<Variant> applied;
  std::vector<int> commands;
  std::vector<TControl*> f2;
};

// One call a fake service answered: its method name and the argument values read when it was
// called.
struct TCall {
  std::string name;
  std::vector<Variant> args;
};

class ServicesTest : public FormsTest {
 protected:
  // The fixed clock keeps dates the same from run to run; the classes are registered and the fakes
  // built before any test can make a form.
  void SetUp() override {
    FormsTest::SetUp();
    SetFixedClock(EncodeDate(2026, 3, 9));
    RegisterControlClasses();
    RegisterFormClasses();
    BuildServices();
  }
  void TearDown() override {
    // The weak reference is empty for a form that has already been freed, such as one closed by
    // host command 4.
    if (form) form->Free();
    SetFixedClock(std::nullopt);
    FormsTest::TearDown();
  }

  // The form as the controller leaves it after Run: identity, host object
  // and the services created with the lookup flag set.
  TServicesForm* MakeForm(bool withHost = true, int serviceFlags = 4) {
    form = CreateForm<TServicesForm>(nullptr);
    form->SetModulePath("/opt/erp/KXVR24C.so");
    form->RunParams().UserId = "U1";
    form->RunParams().CompanyId = "C1";
    form->RunParams().DatabaseName = "DB1";
    form->Program().Id = "KXVR24";
    form->Program().ProductId = 7;
    // The flags are set before the services are created, so the lookup flag 4 is in place when
    // they are built.
    form->SetServiceFlags(serviceFlags);
    // Without a host there is nothing for the form to get its services from.
    if (withHost) form->RunParams().HostObject = Variant(DispatchPtr(host));
    form->CreateHostServices();
    form->CreateLookupService();
    return form.Get();
  }

  void BuildServices() {
    counter = std::make_shared<TAutoObject>("Counter");
    validator = std::make_shared<TAutoObject>("Validator");
    lookup = std::make_shared<TAutoObject>("Lookup");
    host = std::make_shared<TAutoObject>("Host");
    // Copies each argument's value into calls, so later changes to the arguments do not alter what
    // was recorded.
    auto record = [this](const std::string& name, std::vector<DispArg>& args) {
      TCall call{name, {}};
      for (const DispArg& a : args) call.args.push_back(a.Get());
      calls.push_back(call);
    };
    counter->AddMethod("GetSysInfo", [=, this](std::vector<DispArg>& args) {
      record("GetSysInfo", args);
      if (sysInfoFails) throw EOleError("counter down");
      // A two-row array with setting names in row 0 and values in row 1, taken from settings at
      // the time of the call; tests that change settings before making a form see the change.
      VarArray info(0, 1, 0, int(settings.size()) - 1);
      int j = 0;
      for (const auto& [n, v] : settings) {
        info.At(0, j) = Variant(n);
        info.At(1, j++) = Variant(v);
      }
      return Variant::FromArray(std::move(info));
    });
    counter->AddMethod("GetCounter", [=, this](std::vector<DispArg>& args) {
      record("GetCounter", args);
      return Variant("000042");
    });
    // CheckValue and QueryData share this body but are recorded under their own names; each writes
    // validatorResult into its fifth argument and answers validatorAnswer.
    auto check = [=, this](const std::string& name) {
      return [=, this](std::vector<DispArg>& args) {
        record(name, args);
        if (validatorFails) throw EOleError("validator down");
        args[4].Set(validatorResult);
        return Variant(validatorAnswer);
      };
    };
    validator->AddMethod("CheckValue", check("CheckValue"));
    validator->AddMethod("QueryData", check("QueryData"));
    validator->AddProperty(
        "ProductID", [] { return Variant(); }, [this](const Variant& v) { productIdPut = v; });
    validator->AddProperty(
        "BaseLimited", [] { return Variant(); }, [this](const Variant& v) { baseLimitedPut = v; });
    lookup->AddMethod("F2GetData", [=, this](std::vector<DispArg>& args) {
      record("F2GetData", args);
      // An empty Variant unless a test has set lookupAnswer.
      return lookupAnswer;
    });
    lookup->AddMethod("ShowInputDay", [=, this](std::vector<DispArg>& args) {
      record("ShowInputDay", args);
      return Variant(dateAnswer);
    });
    lookup->AddMethod("GetPhrase", [=, this](std::vector<DispArg>& args) {
      record("GetPhrase", args);
      return Variant(phraseAnswer);
    });
    // Each property hands out the same shared fake, so every call the form makes through the host
    // ends up in the one calls list.
    host->AddProperty("Com_Counter", [this] { return Variant(DispatchPtr(counter)); });
    host->AddProperty("Com_Validator", [this] { return Variant(DispatchPtr(validator)); });
    host->AddProperty("Com_F2Window", [this] { return Variant(DispatchPtr(lookup)); });
    host->AddMethod("CallHelp", [=, this](std::vector<DispArg>& args) {
      record("CallHelp", args);
      return Variant();
    });
    host->AddMethod("GetFileList", [=, this](std::vector<DispArg>& args) {
      record("GetFileList", args);
      return Variant("");
    });
  }

  // The calls of one name, in order.
  std::vector<TCall> CallsOf(const std::string& name) const {
    std::vector<TCall> out;
    for (const TCall& c : calls)
      if (c.name == name) out.push_back(c);
    return out;
  }

  // Converts code page 936 text to UTF-8 so that the form's texts and the test's literals are
  // compared in one encoding.
  static std::string Utf8(const std::string& gb) { return CodePageToUtf8(gb, 936); }

  std::shared_ptr<TAutoObject> counter, validator, lookup, host;
  std::vector<std::pair<std::string, std::string>> settings = {
      {"Sys001", "1"}, {"Sys002", "/"}, {"KRN002", "TAG"}, {"SYS008", ""}};
  bool validatorAnswer = true;
  bool validatorFails = false;
  bool sysInfoFails = false;
  Variant validatorResult;
  Variant lookupAnswer;
  std::string dateAnswer;
  std::string phraseAnswer;
  Variant productIdPut, baseLimitedPut;
  std::vector<TCall> calls;
  // Weak, so TearDown frees only a form that is still alive.
  TWeakRef<TServicesForm> form;
};

}  // namespace qz::test
