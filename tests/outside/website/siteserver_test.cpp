// The site's HTTP end on loopback, as a browser and an attacker meet it:
// half-sent requests hold up nobody and time out, an address gets its share
// of connections, repeated keys are refused, and a report needs its token.
#include "website/siteserver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <thread>

#include "outside/serverlib/report_fixture.h"
#include "platform/net/reporttoken.h"
#include "serverlib/svrcontroller.h"
#include "website/jobmonitor.h"

namespace qz::test {
namespace {

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{20, 0};  // a guard: a server that never answers fails the test
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void Send(int fd, const std::string& s) {
  (void)::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
}

// Everything the server sends until it closes.
std::string ReadAll(int fd) {
  std::string out;
  char buf[8192];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, size_t(n));
  return out;
}

int StatusOf(const std::string& response) {
  return response.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(response.c_str() + 9) : 0;
}

class SiteServerTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    TKXVR24SController lib("");
    lib.Run(
        ReportRun("202603050001", 1, TOptions(), "ZHANGWEI", "CR", 0));  // a web run keeps the page's data
    keys_ = std::make_unique<TReportKeyring>(dir_ + "report.key", true);
  }
  void TearDown() override {
    if (server_) server_->Stop();
    if (thread_.joinable()) thread_.join();
    ReportFixture::TearDown();
  }
  void Start(const TSiteServerOptions& options) {
    server_ = std::make_unique<TSiteServer>(options, [this](const TSiteRequest& r) {
      return AnswerReportSite(
          r, reports_,
          [this](const std::string& t, const std::string& u, const std::string& j) {
            return keys_->Check(t, u, j, int64_t(time(nullptr)));
          },
          nullptr);
    });
    ASSERT_EQ(server_->Bind(), "");
    thread_ = std::thread([this] { server_->Run(); });
  }
  std::string Target(const std::string& extra = "") {
    std::string why;
    return "/Server/ReportView.aspx?UserID=ZHANGWEI&Culture=en&ReportID=KXVR24&ExtName="
           "&MainTable=KXVR24202603050001202603050001&IsPageBreak='N'&Token=" +
           keys_->Make("ZHANGWEI", "202603050001", int64_t(time(nullptr)) + 600, why) + extra;
  }
  std::string Get(const std::string& target) {
    const int fd = Connect(server_->Port());
    Send(fd, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::string r = ReadAll(fd);
    close(fd);
    return r;
  }

  std::unique_ptr<TReportKeyring> keys_;
  std::unique_ptr<TSiteServer> server_;
  std::thread thread_;
};

TEST_F(SiteServerTest, HalfSentRequestsHoldUpNobodyAndTimeOut) {
  TSiteServerOptions o;
  o.headMs = 1500;
  o.maxPerPeer = 11;
  o.threads = 2;
  Start(o);
  std::vector<int> slow;
  for (int i = 0; i < 10; ++i) {
    slow.push_back(Connect(server_->Port()));
    Send(slow.back(), "GET /Server/ReportView.aspx?Cul");
  }
  const std::string page = Get(Target());
  EXPECT_EQ(StatusOf(page), 200) << page.substr(0, 300);
  EXPECT_NE(page.find("Maintenance due"), std::string::npos);
  // Beyond the address's share of connections.
  const int a = Connect(server_->Port()), b = Connect(server_->Port());
  EXPECT_EQ(StatusOf(ReadAll(b)), 503);
  close(a);
  close(b);
  // The half-sent ones are answered 408 once their time is up.
  for (int fd : slow) {
    EXPECT_EQ(StatusOf(ReadAll(fd)), 408);
    close(fd);
  }
  EXPECT_EQ(server_->TimedOut(), 10u);
}

TEST_F(SiteServerTest, QueriesAreReadAsSentAndReportsNeedTheirToken) {
  Start({});
  const struct {
    std::string target;
    int status;
    const char* says;
  } cases[] = {
      {Target(), 200, "Maintenance due"},
      {Target("&Culture=en"), 400, "given twice"},  // the same key and value twice
      {Target("&Page=%zz"), 400, "malformed escape"},
      {"/Server/ReportView.aspx?UserID=ZHANGWEI&Culture=en&ReportID=KXVR24"
       "&MainTable=KXVR24202603050001202603050001",
       403, "carries no token"},
      {"/etc/passwd", 404, "Not found"},
  };
  for (const auto& c : cases) {
    const std::string r = Get(c.target);
    EXPECT_EQ(StatusOf(r), c.status) << c.target;
    EXPECT_NE(r.find(c.says), std::string::npos) << r.substr(0, 400);
  }
  const int fd = Connect(server_->Port());
  Send(fd, "POST /Server/ReportView.aspx HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
  EXPECT_EQ(StatusOf(ReadAll(fd)), 405);
  close(fd);
}

}  // namespace
}  // namespace qz::test
