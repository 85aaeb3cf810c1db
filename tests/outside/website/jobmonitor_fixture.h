// A job server with two users and their jobs, and the web report site with
// its job monitor in front of it, both on loopback in this process; and a
// small HTTP client that keeps cookies as a browser does.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "jobserver/jobserverdaemon.h"
#include "jobserver/jobstore.h"
#include "website/jobmonitor.h"
#include "website/siteserver.h"

namespace qz::test {

// Texts as the site and the browser have them: UTF-8 (the test sources are
// compiled to the ANSI code page).
inline std::string U8(const char8_t* text) {
  return reinterpret_cast<const char*>(text);
}
inline const std::string kZhangPassword = U8(u8"张伟-secret");

struct THttpReply {
  int status = 0;
  std::string head, body;
  // The first value of a header ("" when absent); names as sent.
  std::string Header(const std::string& name) const {
    const std::string key = "\r\n" + name + ": ";
    const size_t at = head.find(key);
    if (at == std::string::npos) return {};
    const size_t from = at + key.size();
    return head.substr(from, head.find("\r\n", from) - from);
  }
};

// One client: sends requests to 127.0.0.1:port (from the loopback address
// `from`, 127.0.0.1 unless given) and keeps the cookies the site sets, as a
// browser does for it.
class TCookieClient {
 public:
  explicit TCookieClient(int port, const char* from = nullptr) : port_(port), from_(from) {}
  THttpReply Send(const std::string& method, const std::string& target, const std::string& form = {}) {
    THttpReply reply;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{30, 0};  // a guard: a site that never answers fails the test
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (from_) {
      sockaddr_in own{};
      own.sin_family = AF_INET;
      inet_pton(AF_INET, from_, &own.sin_addr);
      if (bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) {
        close(fd);
        return reply;
      }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return reply;
    }
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    std::string cookies;
    for (const auto& [name, value] : cookies_) cookies += (cookies.empty() ? "" : "; ") + name + "=" + value;
    if (!cookies.empty()) request += "Cookie: " + cookies + "\r\n";
    if (method == "POST")
      request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 std::to_string(form.size()) + "\r\n";
    request += "\r\n" + form;
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string text;
    char buf[8192];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) text.append(buf, size_t(n));
    close(fd);
    const size_t end = text.find("\r\n\r\n");
    if (text.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return reply;
    reply.status = std::atoi(text.c_str() + 9);
    reply.head = text.substr(0, end + 2);
    reply.body = text.substr(end + 4);
    // Set-Cookie: name=value; attributes (Max-Age=0 forgets it).
    for (size_t at = 0; (at = reply.head.find("\r\nSet-Cookie: ", at)) != std::string::npos;) {
      at += 14;
      const std::string line = reply.head.substr(at, reply.head.find("\r\n", at) - at);
      const size_t eq = line.find('='), semi = line.find(';');
      const std::string name = line.substr(0, eq), value = line.substr(eq + 1, semi - eq - 1);
      if (line.find("Max-Age=0") != std::string::npos)
        cookies_.erase(name);
      else
        cookies_[name] = value;
    }
    return reply;
  }
  THttpReply Get(const std::string& target) { return Send("GET", target); }
  THttpReply Post(const std::string& target, const std::string& form) { return Send("POST", target, form); }

  // Logs in through the login page's form; the reply to the POST.
  THttpReply LogIn(const std::string& user, const std::string& password) {
    const THttpReply page = Get("/jobs/login");
    return Post("/jobs/login", "token=" + HiddenToken(page.body) + "&user=" + user + "&password=" + password);
  }

  // The value of the first hidden "token" field of a page.
  static std::string HiddenToken(const std::string& page) {
    const std::string key = "name=\"token\" value=\"";
    const size_t at = page.find(key);
    return at == std::string::npos ? std::string() : page.substr(at + key.size(), 64);
  }

  std::map<std::string, std::string> cookies_;

 private:
  int port_;
  const char* from_;
};

class JobMonitorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Quick password hashes: the logins are what is tested, not the hash's cost.
    setenv("QZ_PWHASH_OPSLIMIT", "1", 1);
    setenv("QZ_PWHASH_MEMLIMIT", "8192", 1);
    std::string templ = std::filesystem::temp_directory_path().string() + "/qz_jobmonitor_XXXXXX";
    ASSERT_TRUE(mkdtemp(templ.data()));
    dir_ = templ + "/";
    reports_ = dir_ + "reports";
    std::filesystem::create_directories(reports_);
    TJobStoreSettings settings = TJobStoreSettings::FromEnvironment();
    settings.admins = "WANGQIANG";
    store_ = std::make_shared<TJobStore>(dir_ + "jobs.db", settings);
    store_->SetPassword("ZHANGWEI", kZhangPassword);
    store_->SetPassword("LIXIA", "li-secret");
    store_->SetPassword("WANGQIANG", "wang-secret");
    // ZHANGWEI: a finished job with its PDF, one whose output lies outside
    // the report folder, and a queued one; LIXIA: a finished job.
    finished_ = Finished("ZHANGWEI", "KXVR24", {"KXVR24.pdf"});
    outside_ = Finished("ZHANGWEI", "KXVR24", {});
    others_ = Finished("LIXIA", "KXVR24", {"KXVR24.pdf"});
    queued_ = Add("ZHANGWEI", "KXVR24");
    // And a periodic job of his, its next run on the list.
    TJobRecord p;
    p.kind = "Request";
    p.programme = "KXVR24";
    p.creator = "ZHANGWEI";
    p.company = "CR";
    p.mode = 2;
    p.periodic = true;
    p.status = kJobScheduled;
    p.runTime = "2026-12-20 08:00:00";
    p.schedule = "{}";
    p.params = "[]";
    periodic_ = store_->AddJob(p);
    TJobServerOptions options;
    options.port = 0;
    jobServer_ = MakeJobDispatchServer(store_, nullptr, options);
    jobServer_->Start();
    TJobMonitorOptions m;
    m.jobServer = "127.0.0.1:" + std::to_string(jobServer_->Port());
    m.reportDir = reports_;
    monitor_ = std::make_unique<TJobMonitor>(m);
    site_ = std::make_unique<TSiteServer>(TSiteServerOptions{}, [this](const TSiteRequest& r) {
      return AnswerReportSite(
          r, reports_,
          [](const std::string&, const std::string&, const std::string&) { return std::string("no"); },
          monitor_.get());
    });
    monitor_->Watch(site_->Metrics());
    ASSERT_EQ(site_->Bind(), "");
    thread_ = std::thread([this] { site_->Run(); });
  }
  void TearDown() override {
    if (site_) site_->Stop();
    if (thread_.joinable()) thread_.join();
    site_.reset();
    monitor_.reset();
    if (jobServer_) jobServer_->Stop();
    jobServer_.reset();
    store_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::string Add(const std::string& user, const std::string& programme) {
    TJobRecord j;
    j.kind = "Request";
    j.programme = programme;
    j.creator = user;
    j.company = "CR";
    j.status = kJobQueued;
    j.params = "[]";
    return store_->AddJob(j);
  }
  // A job run to its end, its outputs written into its folder of the report folder.
  std::string Finished(const std::string& user, const std::string& programme,
                       const std::vector<std::string>& names) {
    std::string no = Add(user, programme);
    const auto claimed = store_->ClaimNextDue("2026-03-15 10:00:00", "test");
    EXPECT_TRUE(claimed && claimed->jobNo == no);
    std::vector<std::string> outputs;
    for (const std::string& name : names) {
      std::filesystem::create_directories(reports_ + "/" + no);
      outputs.push_back(reports_ + "/" + no + "/" + name);
      std::ofstream(outputs.back(), std::ios::binary)
          << "%PDF-1.4\n% the report of " << no << " for " << user << "\n";
    }
    // The job list is the job server's word; the site serves nothing outside its folder anyway.
    if (names.empty()) outputs.push_back(dir_ + "jobs.db");
    store_->FinishJob(no, "test", kJobFinished, "", outputs, "2026-03-15 10:00:05", "");
    return no;
  }
  std::string Status(const std::string& jobNo) { return store_->FindJob(jobNo)->status; }
  int Port() const { return site_->Port(); }

  std::string dir_, reports_;
  std::string finished_, outside_, queued_, others_, periodic_;
  std::shared_ptr<TJobStore> store_;
  std::unique_ptr<TDispatchServer> jobServer_;
  std::unique_ptr<TJobMonitor> monitor_;
  std::unique_ptr<TSiteServer> site_;
  std::thread thread_;
};

}  // namespace qz::test
