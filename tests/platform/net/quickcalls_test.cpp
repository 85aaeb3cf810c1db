// Calls an object answers at once run on the server's event thread; the
// ones it declines go to a worker as before. A client that sends many
// calls in one go gets every answer, in order, whichever way each went.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "platform/net/channel.h"
#include "platform/net/dispatchserver.h"
#include "platform/net/socketconnection.h"
#include "test_server.h"

namespace qz {
namespace {

// "Add" of whole numbers is answered at once; anything else goes the usual
// way. Both add 1 to a by-reference argument and answer the sum.
class TQuickObject : public TAutoObject, public IQuickCalls {
 public:
  explicit TQuickObject(std::atomic<int>& quick) : TAutoObject("Quick"), quick_(quick) {
    AddMethod("Add", [](std::vector<DispArg>& args) { return Add(args); });
  }
  bool TryQuickCall(const std::string& name, InvokeKind, std::vector<DispArg>& args,
                    Variant& result) override {
    if (name != "Add" || args.size() != 2 || args[0].Get().Kind() != VarKind::Integer) return false;
    ++quick_;
    result = Add(args);
    return true;
  }

 private:
  static Variant Add(std::vector<DispArg>& args) {
    int sum = args.at(0).Get().AsInt() + args.at(1).Get().AsInt();
    args[1].Set(Variant(args[1].Get().AsInt() + 1));
    return Variant(sum);
  }
  std::atomic<int>& quick_;
};

class QuickCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProcessCodePage(936);
    server_ = std::make_unique<TDispatchServer>(
        [this](const std::string&) -> DispatchPtr { return std::make_shared<TQuickObject>(quick_); });
    server_->SetPort(0);
  }
  TSocketConnection& Open(TSocketConnection& c) {
    c.SetAddress("127.0.0.1");
    c.SetPort(server_->Port());
    c.SetServerName(nettest::kServerName);
    c.Open();
    return c;
  }

  std::atomic<int> quick_{0};
  std::unique_ptr<TDispatchServer> server_;
};

TEST_F(QuickCallsTest, ManyCallsInOneGoAreAllAnsweredInOrder) {
  server_->SetSerializeCalls(false);
  server_->Start();
  // Every 50th call is declined (not a whole number) and runs on a worker;
  // the runs between are longer than one connection's turn.
  constexpr int kCalls = 3000;
  std::string bytes = EncodeFrameHeader(FrameKind::Connect, EncodeText(u"x").size()) + EncodeText(u"x");
  for (int i = 0; i < kCalls; ++i) {
    Variant counter(i);
    std::vector<DispArg> args{ByVal(i % 50 == 49 ? Variant(1.0) : Variant(1)), ByRef(counter)};
    std::string payload = EncodeCall(u"Add", args, WireLimits{});
    bytes += EncodeFrameHeader(FrameKind::Call, payload.size()) + payload;
  }
  TFrameChannel ch = TFrameChannel::Connect("127.0.0.1", server_->Port(), 5000);
  std::thread sender([&] {
    for (size_t sent = 0; sent < bytes.size();) {
      ssize_t n = ::send(ch.Fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += size_t(n);
    }
  });
  FrameHeader h;
  std::string payload;
  ASSERT_EQ(ch.Read(h, payload, WireLimits{}, 5000, 5000), TFrameChannel::ReadStatus::Ok);
  ASSERT_EQ(h.kind, FrameKind::Reply);
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_EQ(ch.Read(h, payload, WireLimits{}, 5000, 5000), TFrameChannel::ReadStatus::Ok) << i;
    ASSERT_EQ(h.kind, FrameKind::Reply) << i;
    ReplyMessage reply = DecodeReply(payload, WireLimits{});
    ASSERT_EQ(reply.result.AsInt(), i + 1) << i;
    ASSERT_EQ(reply.refs.size(), 1u) << i;
    EXPECT_EQ(reply.refs[0].second.AsInt(), i + 1) << i;
  }
  sender.join();
  EXPECT_EQ(quick_, kCalls - kCalls / 50);
  EXPECT_EQ(server_->CallCount(), uint64_t(kCalls));
}

TEST_F(QuickCallsTest, ASerialisingServerRunsEveryCallOnItsWorkers) {
  server_->Start();  // calls serialised: nothing may bypass the lock
  TSocketConnection c;
  Variant counter(5);
  EXPECT_EQ(CallMethod(Open(c).AppServer(), "Add", {ByVal(Variant(2)), ByRef(counter)}).AsInt(), 7);
  EXPECT_EQ(counter.AsInt(), 6);
  EXPECT_EQ(quick_, 0);
}

}  // namespace
}  // namespace qz
