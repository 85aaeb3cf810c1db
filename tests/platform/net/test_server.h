// A small job server object and a dispatch server on a loopback ephemeral
// port, shared by the connection and robustness tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "platform/com/dispatch.h"
#include "platform/net/channel.h"
#include "platform/net/datapacket.h"
#include "platform/net/dispatchserver.h"
#include "platform/net/socketconnection.h"
#include "platform/sys/codepage.h"

namespace qz::nettest {

inline const char* const kServerName = "PrintTallyS.dmPrintTally";

inline TDataPacket SchemePacket() {
  TDataPacket p;
  p.fieldNames = {"NCONDITION", "CREATOR", "PROGRAMME", "CREATE_DATE"};
  p.rows.push_back({Variant(u"方案一"), Variant(u"admin"), Variant(u"KXVR24"), Variant(u"20240131")});
  p.rows.push_back({Variant(u"B"), Variant::Null(), Variant(u"KXVR24"), Variant(20240201)});
  return p;
}

// The object each connection gets; every instance has its own status.
inline DispatchPtr MakeJobServer() {
  auto obj = std::make_shared<TAutoObject>("dmPrintTally");
  auto status = std::make_shared<Variant>(Variant(u"idle"));
  obj->AddMethod("Request", [](std::vector<DispArg>& args) { return Variant(u"000123"); });
  obj->AddMethod("Echo", [](std::vector<DispArg>& args) { return args.at(0).Get(); });
  // The job number comes back changed through its by-reference argument.
  obj->AddMethod("UpdateStatus1", [](std::vector<DispArg>& args) {
    args.at(0).Set(Variant(args.at(0).Get().AsWide() + u"-" + args.at(1).Get().AsWide()));
    return Variant();
  });
  obj->AddMethod("Fail",
                 [](std::vector<DispArg>&) -> Variant { throw EOleError("产生报表失败! 原因: disk full"); });
  obj->AddMethod("AS_GetRecords", [](std::vector<DispArg>& args) {
    if (args.at(0).Get().AsString() != "pvdConSave") throw EOleError("Provider not found");
    return MakeDataPacket(SchemePacket());
  });
  obj->AddProperty(
      "Status", [status] { return *status; }, [status](const Variant& v) { *status = v; });
  return obj;
}

inline DispatchPtr Factory(const std::string& name) {
  if (name != kServerName) throw EOleError("Invalid class string");
  return MakeJobServer();
}

// Opens the connection; the text of the ESocketError it raises, or "(opened)".
inline std::string OpenError(TSocketConnection& c) {
  try {
    c.Open();
  } catch (const ESocketError& e) {
    return e.what();
  }
  return "(opened)";
}

class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProcessCodePage(936);
    server_ = std::make_unique<TDispatchServer>(Factory);
    server_->SetPort(0);
    server_->Start();
  }
  void TearDown() override { server_->Stop(); }
  int Port() const { return server_->Port(); }

  std::unique_ptr<TDispatchServer> server_;
};

}  // namespace qz::nettest
