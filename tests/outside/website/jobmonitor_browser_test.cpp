// The job monitor in a real browser: headless Chromium, driven over its
// debugging pipe with mouse clicks and typed text, logs in, sees a finished
// job, downloads its PDF and cancels a queued job; screenshots stay in the
// build folder.
#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>

#include "jobmonitor_fixture.h"
#include "jobserver/varjson.h"

// Passed to posix_spawn so that Chromium inherits this process's environment.
extern char** environ;

namespace qz::test {
namespace {

// Tries each ':'-separated PATH entry in turn and returns the first executable match. With PATH
// "/a:/b" it checks "/a/chromium" and then "/b/chromium". When PATH is unset, "/usr/bin:/bin" is
// searched. A result of "" means nothing was found.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  // The bound `at <= p.size()` lets the entry after the last colon be tried, and an empty entry
  // too.
  for (size_t at = 0; at <= p.size();) {
    const size_t end = p.find(':', at) == std::string::npos ? p.size() : p.find(':', at);
    std::string f = p.substr(at, end - at) + "/" + name;
    if (access(f.c_str(), X_OK) == 0) return f;
    at = end + 1;
  }
  return "";
}

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string Base64Decode(const std::string& text) {
  // EVP_DecodeBlock writes three bytes for every four input characters; the extra three give
  // slack.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (n < 0) return {};
  // The block's length counts the padding as bytes.
  size_t pad = 0;
  // Counts at most two trailing '='. For example, "TWE=" decodes to a block of 3 and is cut to 2
  // bytes.
  for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && pad < 2; --i) ++pad;
  out.resize(size_t(n) - pad);
  return out;
}

// Chromium over --remote-debugging-pipe: JSON messages ended by a NUL byte,
// the browser reading fd 3 and writing fd 4.
class TChromium {
 public:
  // Both pipes are close-on-exec. The dup2 actions put the read end of one on the child's fd 3 and
  // the write end of the other on its fd 4, and those duplicates survive the exec. Standard output
  // goes to the log file, and standard error shares it.
  bool Start(const std::string& chromium, const std::string& profile, const std::string& log) {
    int toChrome[2], fromChrome[2];
    if (pipe2(toChrome, O_CLOEXEC) != 0 || pipe2(fromChrome, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChrome[0], 3);
    posix_spawn_file_actions_adddup2(&actions, fromChrome[1], 4);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> argv = {chromium,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--user-data-dir=" + profile,
                                     "--remote-debugging-pipe",
                                     "--lang=zh-CN",
                                     "about:blank"};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends, so reading in_ sees end-of-file once the browser exits.
    close(toChrome[0]);
    close(fromChrome[1]);
    out_ = toChrome[1];
    in_ = fromChrome[0];
    return rc == 0;
  }
  ~TChromium() { Stop(); }
  // pid_ guards against running this twice, so the explicit call and the destructor can both run.
  void Stop() {
    if (pid_ <= 0) return;
    try {
      Send("Browser.close", "{}", "");
    } catch (...) {  // a browser that cannot be told to close is killed below
    }
    if (out_ >= 0) close(out_);
    out_ = -1;
    // It closes its end when it is gone; a guard against one that hangs.
    char buf[4096];
    // Drains output until end-of-file, an error, or 20 seconds with nothing to read.
    for (pollfd p{in_, POLLIN, 0}; poll(&p, 1, 20000) > 0 && read(in_, buf, sizeof buf) > 0;) {
    }
    // A browser still running after the drain is killed and then reaped.
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(in_);
    pid_ = -1;
  }

  // Sends a command and waits for its answer (events that come first are
  // kept); the answer's "result", or raises with its error.
  TJsonValue Call(const std::string& method, const std::string& params, const std::string& session = {}) {
    const int id = Send(method, params, session);
    for (;;) {
      TJsonValue m = Next();
      const TJsonValue* mid = m.Member("id");
      if (!mid) {
        events_.push_back(std::move(m));
        continue;
      }
      // Answers carrying another id are dropped.
      if (mid->integer != id) continue;
      if (const TJsonValue* e = m.Member("error"))
        throw std::runtime_error(method + ": " + e->Member("message")->text);
      const TJsonValue* r = m.Member("result");
      // An answer without "result" yields an empty value.
      return r ? *r : TJsonValue();
    }
  }
  // Waits for an event (of the session, when one is named).
  TJsonValue Await(const std::string& method, const std::string& session = {}) {
    for (;;) {
      while (!events_.empty()) {
        TJsonValue e = std::move(events_.front());
        events_.pop_front();
        const TJsonValue* s = e.Member("sessionId");
        if (e.Member("method")->text == method && (session.empty() || (s && s->text == session))) return e;
      }
      TJsonValue m = Next();
      if (!m.Member("id")) events_.push_back(std::move(m));
    }
  }

 private:
  // Ids count up from 1. Each message ends with a NUL, and the loop keeps writing until a short
  // write has sent everything; a failed write throws.
  int Send(const std::string& method, const std::string& params, const std::string& session) {
    const int id = ++lastId_;
    std::string msg =
        "{\"id\":" + std::to_string(id) + ",\"method\":" + JsonText(method) + ",\"params\":" + params;
    if (!session.empty()) msg += ",\"sessionId\":" + JsonText(session);
    msg += "}";
    msg.push_back('\0');
    for (size_t done = 0; done < msg.size();) {
      const ssize_t n = write(out_, msg.data() + done, msg.size() - done);
      if (n <= 0) throw std::runtime_error("the browser does not take commands");
      done += size_t(n);
    }
    return id;
  }
  // Bytes after the first NUL stay in buffer_ for the next message. Waiting more than 60 seconds
  // for data, or reaching end-of-file, throws.
  TJsonValue Next() {
    for (;;) {
      const size_t nul = buffer_.find('\0');
      if (nul != std::string::npos) {
        const std::string text = buffer_.substr(0, nul);
        buffer_.erase(0, nul + 1);
        return ParseJson(text);
      }
      pollfd p{in_, POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0) throw std::runtime_error("the browser did not answer within a minute");
      char buf[65536];
      const ssize_t n = read(in_, buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("the browser went away");
      buffer_.append(buf, size_t(n));
    }
  }

  pid_t pid_ = -1;
  // out_ is the parent's end feeding the browser's fd 3, and in_ reads its fd 4; -1 means closed.
  int out_ = -1, in_ = -1, lastId_ = 0;
  std::string buffer_;
  std::deque<TJsonValue> events_;
};

class JobMonitorBrowserTest : public JobMonitorFixture {
 protected:
  // One tab, attached, with page events on and a fixed window size.
  void Open(TChromium& b) {
    const TJsonValue target = b.Call("Target.createTarget", "{\"url\":\"about:blank\"}");
    session_ = b.Call("Target.attachToTarget",
                      "{\"targetId\":" + JsonText(target.Member("targetId")->text) + ",\"flatten\":true}")
                   .Member("sessionId")
                   ->text;
    b.Call("Page.enable", "{}", session_);
    b.Call("Emulation.setDeviceMetricsOverride",
           "{\"width\":1280,\"height\":720,\"deviceScaleFactor\":1,\"mobile\":false}", session_);
  }
  void Go(TChromium& b, const std::string& path) {
    b.Call("Page.navigate", "{\"url\":" + JsonText("http://127.0.0.1:" + std::to_string(Port()) + path) + "}",
           session_);
    b.Await("Page.loadEventFired", session_);
  }
  std::string Eval(TChromium& b, const std::string& expression) {
    const TJsonValue r = b.Call(
        "Runtime.evaluate", "{\"expression\":" + JsonText(expression) + ",\"returnByValue\":true}", session_);
    const TJsonValue* v = r.Member("result")->Member("value");
    // A string comes back as its text and a number goes through std::to_string; a missing value,
    // such as undefined, gives "".
    return v ? (v->kind == TJsonValue::String ? v->text : std::to_string(v->number)) : std::string();
  }
  // A click of the mouse at the middle of the element; false when there is none.
  bool Click(TChromium& b, const std::string& selector) {
    // The element is scrolled into view first, so its rectangle is in the viewport coordinates
    // mouse events use. For a rectangle at left 100, width 50, top 200, height 20, the script
    // returns "125,210".
    const std::string at = Eval(
        b, "(() => { const e = document.querySelector(" + JsonText(selector) +
               "); if (!e) return ''; e.scrollIntoView({block: 'center'});"
               " const r = e.getBoundingClientRect();"
               " return Math.round(r.left + r.width / 2) + ',' + Math.round(r.top + r.height / 2); })()");
    if (at.empty()) return false;
    // "125,210" becomes "x":125,"y":210.
    const std::string xy = "\"x\":" + at.substr(0, at.find(',')) + ",\"y\":" + at.substr(at.find(',') + 1);
    for (const char* type : {"mousePressed", "mouseReleased"})
      b.Call("Input.dispatchMouseEvent",
             std::string("{\"type\":\"") + type + "\"," + xy + ",\"button\":\"left\",\"clickCount\":1}",
             session_);
    return true;
  }
  void Type(TChromium& b, const std::string& text) {
    // Text goes to whichever element has focus, which is why each Type follows a Click on the
    // field.
    b.Call("Input.insertText", "{\"text\":" + JsonText(text) + "}", session_);
  }
  // The size floor catches blank captures; the login page is smaller, so it is checked against
  // 4000 bytes.
  void Screenshot(TChromium& b, const std::string& name, uintmax_t least = 10000) {
    const std::string png =
        Base64Decode(b.Call("Page.captureScreenshot", "{\"format\":\"png\"}", session_).Member("data")->text);
    const std::string file = std::string(QZ_SCREENSHOT_DIR) + "/" + name;
    std::ofstream(file, std::ios::binary) << png;
    EXPECT_GT(std::filesystem::file_size(file), least) << file << ": a page, not an empty picture";
  }

  std::string session_;
};

TEST_F(JobMonitorBrowserTest, LogInSeeAFinishedJobDownloadItsPdfAndCancelAQueuedOne) {
  const std::string chromium = FindOnPath("chromium");
  // Without Chromium the test is skipped rather than failed.
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
  TChromium b;
  ASSERT_TRUE(b.Start(chromium, dir_ + "profile", dir_ + "chromium.log"));
  const std::string downloads = dir_ + "downloads";
  std::filesystem::create_directories(downloads);
  // With eventsEnabled the browser emits Browser.downloadProgress events, which are sent without a
  // session id.
  b.Call("Browser.setDownloadBehavior",
         "{\"behavior\":\"allow\",\"downloadPath\":" + JsonText(downloads) + ",\"eventsEnabled\":true}");
  Open(b);

  // Without a session the monitor sends the browser to its login.
  Go(b, "/jobs");
  // Stops here if the list was served without a login, before the login path is even compared.
  ASSERT_NE(Eval(b, "location.pathname"), "/jobs") << "no job list without a login";
  EXPECT_EQ(Eval(b, "location.pathname"), "/jobs/login");
  ASSERT_TRUE(Click(b, "#user"));
  Type(b, "ZHANGWEI");
  ASSERT_TRUE(Click(b, "#password"));
  Type(b, kZhangPassword);
  Screenshot(b, "jobmonitor-login.png", 4000);
  ASSERT_TRUE(Click(b, "#submit"));
  // Submitting the form navigates, so the new page's load event is awaited before its path is
  // read.
  b.Await("Page.loadEventFired", session_);
  ASSERT_EQ(Eval(b, "location.pathname"), "/jobs") << Eval(b, "document.body.innerText");
  EXPECT_EQ(Eval(b, "document.cookie").find("qz_jobs"), std::string::npos)
      << "the session cookie is HttpOnly";

  // The finished job, in Chinese, with its PDF; LIXIA's job is not there.
  const std::string row = "#job-" + finished_;
  EXPECT_EQ(Eval(b, "document.querySelector('" + row + " .status').innerText"), U8(u8"已完成"));
  EXPECT_EQ(Eval(b, "document.querySelector('#job-" + queued_ + " .status').innerText"), U8(u8"排队中"));
  // querySelector gives null for a missing row, and String(null) is "null", so LIXIA's job is
  // absent from the page.
  EXPECT_EQ(Eval(b, "String(document.querySelector('#job-" + others_ + "'))"), "null");
  Screenshot(b, "jobmonitor.png");

  ASSERT_TRUE(Click(b, row + " a.download"));
  // Progress events are read until the download completes; a cancelled download fails the test.
  for (;;) {
    const TJsonValue e = b.Await("Browser.downloadProgress");
    const std::string state = e.Member("params")->Member("state")->text;
    ASSERT_NE(state, "canceled");
    if (state == "completed") break;
  }
  std::ifstream pdf(downloads + "/KXVR24.pdf", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(pdf)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "%PDF-1.4\n% the report of " + finished_ + " for ZHANGWEI\n");

  // Cancelling the queued job: the list comes back with the job cancelled.
  ASSERT_TRUE(Click(b, "#cancel-" + queued_));
  b.Await("Page.loadEventFired", session_);
  EXPECT_EQ(Eval(b, "location.pathname"), "/jobs") << Eval(b, "document.body.innerText");
  // The job's status is read from the store directly, not from the page.
  EXPECT_NE(Status(queued_), kJobQueued);
  EXPECT_NE(Eval(b, "document.querySelector('#job-" + queued_ + "').dataset.status"), "QUEUED");
  EXPECT_EQ(Eval(b, "String(document.querySelector('#cancel-" + queued_ + "'))"), "null")
      << "nothing left to cancel";
  Screenshot(b, "jobmonitor-cancelled.png");
  b.Stop();
}

}  // namespace
}  // namespace qz::test
