// Common ground of the form tests: a private folder with the registry store,
// code page 936, a clean application, and helpers to lay out an
// installation with language files.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/sys/codepage.h"
#include "platform/sys/registry.h"
#include "platform/ui/application.h"
#include "support/install_fixture.h"

namespace qz::test {

class FormsTest : public InstallTest {
 protected:
  void WriteLang(const std::string& code, const std::string& name, const std::string& xml) {
    WriteFile("MultiLanguage/" + code + "/" + name + ".Lng", xml);
  }
};

// A host object as the shell hands it over: the message catalogue
// (GetMessage), VersionType, ProductID, and a counter service (system
// settings) and validator service (program master "ADMMB") behind
// Com_Counter and Com_Validator. Texts are given as GB bytes and answered
// wide, as a host answers.
class TFakeHost {
 public:
  struct State {
    std::map<std::string, std::string> messages;  // "E;000038" -> text
    std::vector<std::pair<std::string, std::string>> settings{{"KRN002", "TAG"}};
    std::map<std::string, std::vector<std::string>> programs;  // program id -> record
    int productId = 3;
    bool productFails = false;
    bool messagesFail = false;
    std::vector<std::string> asked;  // "E;000038" for each GetMessage
  };

  TFakeHost() : state_(std::make_shared<State>()) {}
  State& operator*() { return *state_; }
  State* operator->() { return state_.get(); }

  Variant Object() const {
    std::shared_ptr<State> st = state_;
    auto counter = std::make_shared<TAutoObject>("FakeHost.Counter");
    counter->AddMethod("GetSysInfo", [st](std::vector<DispArg>&) {
      const int n = int(st->settings.size());
      VarArray a(0, 1, 0, n - 1);
      for (int j = 0; j < n; ++j) {
        a.At(0, j) = Variant(AnsiToWide(st->settings[size_t(j)].first));
        a.At(1, j) = Variant(AnsiToWide(st->settings[size_t(j)].second));
      }
      return Variant::FromArray(std::move(a));
    });
    auto validator = std::make_shared<TAutoObject>("FakeHost.Validator");
    validator->AddProperty(
        "ProductID", [] { return Variant(); }, [](const Variant&) {});
    validator->AddProperty(
        "BaseLimited", [] { return Variant(); }, [](const Variant&) {});
    validator->AddMethod("CheckValue", [st](std::vector<DispArg>& args) {
      if (args.size() < 5 || args[0].Get().AsString() != "ADMMB") return Variant(false);
      const Variant& keys = args[3].Get();
      const std::string id = keys.IsArray() ? keys[keys.LowBound()].AsString() : keys.AsString();
      auto it = st->programs.find(id);
      if (it == st->programs.end()) return Variant(false);
      std::vector<Variant> fields;
      for (const std::string& f : it->second) fields.emplace_back(AnsiToWide(f));
      args[4].Set(VarArrayOf(fields));
      return Variant(true);
    });
    auto host = std::make_shared<TAutoObject>("FakeHost.Host");
    host->AddMethod("GetMessage", [st](std::vector<DispArg>& args) {
      const std::string code = args.at(0).Get().AsString() + ";" + args.at(1).Get().AsString();
      st->asked.push_back(code);
      if (st->messagesFail) throw std::runtime_error("catalogue closed");
      auto it = st->messages.find(code);
      return Variant(AnsiToWide(it == st->messages.end() ? code : it->second));
    });
    host->AddProperty("VersionType", [] { return Variant(2); });
    host->AddProperty("ProductID", [st] {
      if (st->productFails) throw std::runtime_error("no product");
      return Variant(st->productId);
    });
    host->AddProperty("Com_Counter", [counter] { return Variant(DispatchPtr(counter)); });
    host->AddProperty("Com_Validator", [validator] { return Variant(DispatchPtr(validator)); });
    return Variant(DispatchPtr(host));
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qz::test
