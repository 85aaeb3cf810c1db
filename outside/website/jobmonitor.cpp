/*
 * Serves the /jobs pages of the report site: a login form that connects each user to the job
 * server, a job list built from that server's list, downloads of job output files, and job actions
 * posted back as method calls on the server object. Sessions sit in sessions_ under mutex_, and
 * each has its own mutex so that only one request at a time uses its connection. Every request
 * first passes through SessionOf, which drops idle or lost sessions and closes them only after
 * mutex_ is released. Every POST except the login must carry the session's token, while the login
 * form's token is matched against a cookie. Login attempts are throttled through logins_ under
 * loginMutex_, and AnswerReportSite sends /jobs paths here and everything else to AnswerSite.
 */
#include "website/jobmonitor.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/net/channel.h"
#include "platform/net/datapacket.h"
#include "platform/net/socketconnection.h"
#include "platform/net/webobjects.h"
#include "platform/sys/codepage.h"
#include "platform/sys/eventlog.h"
#include "serverlib/reporthtml.h"

namespace qz {

namespace {

// The job server's object and its job list (as the shell reads them).
constexpr const char* kJobServerName = "PrintTallyS.dmPrintTally";
// The provider ReadJobs reads; its packet must hold JOB_NO and STATUS columns, or ReadJobs throws.
constexpr const char* kJobsList = "pvdJobs";

// The session cookie carries the session id and the login cookie carries the login form's token;
// Cookie scopes both to Path=/jobs.
constexpr const char* kSessionCookie = "qz_jobs";
constexpr const char* kLoginCookie = "qz_login";

// Watch registers these names, and every later use checks metrics_ first, so nothing is reported
// before Watch is called.
constexpr const char* kSessionsOpen = "qz_reportsite_sessions_open";
constexpr const char* kLoginsFailed = "qz_reportsite_logins_failed_total";
constexpr const char* kLogins = "qz_reportsite_logins_total";
constexpr const char* kLoginsThrottled = "qz_reportsite_logins_throttled_total";
constexpr const char* kActionFigure = "qz_reportsite_job_actions_total";
constexpr const char* kRefusedForms = "qz_reportsite_forms_refused_total";

// Milliseconds on the monotonic clock, so a change to the wall clock does not stretch or cut short
// a login wait; for example 12 s plus 345678901 ns gives 12345.
long long NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// Whole seconds on the same monotonic clock, used for a session's lastUsed and the idle test in
// SessionOf.
long long NowSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec;
}

// Turns 32 random bytes into 64 lowercase hex characters; LoginPage's well-formedness test on its
// cookie (64 characters of 0-9a-f) matches exactly this shape. A failed RAND_bytes throws rather
// than producing a weaker id.
std::string RandomId() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for a session");
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// An empty value never matches, so a missing form field cannot match a missing cookie. The sizes
// are compared first, and CRYPTO_memcmp takes the same time wherever the bytes differ.
bool SameSecret(const std::string& a, const std::string& b) {
  return !a.empty() && a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Escapes s for use as HTML text or attribute content by appending it to an empty string.
std::string Html(const std::string& s) {
  std::string out;
  AppendHtmlText(out, s);
  return out;
}

// Empty, null and array values give empty text, and a failing conversion also gives empty text, so
// one bad cell blanks a field instead of failing the whole list.
std::string Utf8Of(const Variant& v) {
  if (v.IsEmpty() || v.IsNull() || v.IsArray()) return {};
  try {
    return WideToUtf8(v.AsWide());
  } catch (const std::exception&) {
    return {};
  }
}

// A Boolean variant counts by its value; any other kind counts by its text, where only "1", "Y"
// and "-1" are true, so "N", "0" and "" are false.
bool Truth(const Variant& v) {
  if (v.Kind() == VarKind::Boolean) return v.AsBool();
  const std::string t = Utf8Of(v);
  return t == "1" || t == "Y" || t == "-1";
}

// One row of the job list as page text; progress is held within 0..100 and outputs holds one path
// per non-empty line of the OUTPUTS column.
struct TJobRow {
  std::string jobNo, kind, programme, creator, runTime, status, stage, start, end, error, message;
  int mode = 0, progress = 0;
  std::vector<std::string> outputs;
  bool periodic = false, keep = false;
};

// The job list as the connection's user may see it (an administrator's:
// everyone's). Whether a job is kept or periodic is read when the list
// says.
std::vector<TJobRow> ReadJobs(const Variant& server) {
  // Any failure of the read propagates, so callers can tell an ESocketError, which ends the
  // session, from other errors.
  const TDataPacket packet = ReadProvider(server, kJobsList);
  auto column = [&](const char* name) -> int {
    for (size_t i = 0; i < packet.fieldNames.size(); ++i)
      if (packet.fieldNames[i] == name) return int(i);
    return -1;
  };
  // Each column is found by name, and a missing one gives -1; text() then yields empty, so an
  // absent column leaves its field blank, and Truth is never called for absent PERIODIC or KEEP.
  const int jobNo = column("JOB_NO"), kind = column("KIND"), programme = column("PROGRAMME"),
            creator = column("CREATOR"), mode = column("MODE"), runTime = column("RUN_TIME"),
            status = column("STATUS"), progress = column("PROGRESS"), stage = column("STAGE"),
            start = column("START_TIME"), end = column("END_TIME"), error = column("ERROR_TEXT"),
            message = column("MESSAGE"), outputs = column("OUTPUTS"), periodic = column("PERIODIC"),
            keep = column("KEEP");
  // Only the job number and status are required, because actions, links and Offers all depend on
  // them.
  if (jobNo < 0 || status < 0) throw EOleError("the job server's job list has no job numbers or statuses");
  std::vector<TJobRow> rows;
  for (const std::vector<Variant>& v : packet.rows) {
    auto text = [&](int c) { return c < 0 ? std::string() : Utf8Of(v[size_t(c)]); };
    TJobRow r;
    r.jobNo = text(jobNo);
    r.kind = text(kind);
    r.programme = text(programme);
    r.creator = text(creator);
    r.runTime = text(runTime);
    r.status = text(status);
    r.stage = text(stage);
    r.start = text(start);
    r.end = text(end);
    r.error = text(error);
    r.message = text(message);
    r.mode = std::atoi(text(mode).c_str());
    // Non-numeric text gives 0 through atoi and out-of-range values are clamped: "150" shows as
    // 100 and "abc" as 0.
    r.progress = std::clamp(std::atoi(text(progress).c_str()), 0, 100);
    const std::string paths = text(outputs);
    // Splits on line breaks and skips empty lines, so "a.pdf\n\nb.csv\n" gives two outputs. The
    // position in this vector is the n of a download link, and List and Output both get it from
    // ReadJobs, so they count the same way.
    for (size_t p = 0; p < paths.size();) {
      size_t nl = paths.find('\n', p);
      if (nl == std::string::npos) nl = paths.size();
      if (nl > p) r.outputs.push_back(paths.substr(p, nl - p));
      p = nl + 1;
    }
    r.periodic = periodic >= 0 && Truth(v[size_t(periodic)]);
    r.keep = keep >= 0 && Truth(v[size_t(keep)]);
    rows.push_back(std::move(r));
  }
  // Newest first.
  std::reverse(rows.begin(), rows.end());
  return rows;
}

// Maps the job server's status codes to the page's words; an unknown code is shown as it is.
std::string StatusText(const std::string& status) {
  static const char* const words[][2] = {
      {"QUEUED", "排队中"}, {"SCHEDULED", "等待执行"}, {"RUNNING", "执行中"},   {"FINISHED", "已完成"},
      {"FAILED", "失败"},   {"INTERRUPTED", "已中断"}, {"CANCELLED", "已取消"}, {"PAUSED", "已暂停"}};
  for (const auto& w : words)
    if (status == w[0]) return w[1];
  return status;
}

// Waiting and Ended sort statuses for Offers; RUNNING and PAUSED belong to neither.
bool Waiting(const TJobRow& j) {
  return j.status == "QUEUED" || j.status == "SCHEDULED";
}
bool Ended(const TJobRow& j) {
  return j.status == "FINISHED" || j.status == "FAILED" || j.status == "INTERRUPTED" ||
         j.status == "CANCELLED";
}

// The actions a job offers: form value, job-server method, button text, and
// what the list says once done.
struct TAction {
  // The form value, which Action also matches against the posted "action" field.
  const char* name;
  const char* method;
  const char* caption;
  const char* done;
};
// Buttons appear in this order. Both keep and unkeep call KeepJob, and Action tells them apart by
// the Boolean argument it adds; each done text ends in a space so the job number can follow it.
const TAction kActions[] = {{"cancel", "CancelJob", "取消", "已取消作业 "},
                            {"again", "RunJobAgain", "重新执行", "已重新执行作业 "},
                            {"pause", "PauseJob", "暂停", "已暂停作业 "},
                            {"resume", "ResumeJob", "恢复", "已恢复作业 "},
                            {"end", "EndJob", "结束", "已结束作业 "},
                            {"keep", "KeepJob", "保留", "已保留作业 "},
                            {"unkeep", "KeepJob", "取消保留", "已取消保留作业 "}};

// A periodic job is paused, resumed or ended; any other is cancelled while
// it waits or runs, and run again (a job handed to the queue) once ended.
bool Offers(const TJobRow& j, const std::string& action) {
  // An unknown action is never offered, and keep and unkeep exclude each other through j.keep. For
  // example, a periodic SCHEDULED job offers pause and end, and an ended Request job that is not
  // kept offers again and keep.
  if (action == "cancel") return !j.periodic && (Waiting(j) || j.status == "RUNNING");
  if (action == "again") return !j.periodic && j.kind == "Request" && Ended(j);
  if (action == "pause") return j.periodic && j.status == "SCHEDULED";
  if (action == "resume") return j.periodic && j.status == "PAUSED";
  if (action == "end") return j.periodic && (j.status == "SCHEDULED" || j.status == "PAUSED");
  if (action == "keep") return Ended(j) && !j.keep;
  if (action == "unkeep") return Ended(j) && j.keep;
  return false;
}

// Only '/' counts as a separator; a path with none is returned whole.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension runs from the last dot and is lowercased, so "Report.PDF" gives ".pdf" and
// application/pdf, while a name with no dot gives an empty extension and application/octet-stream.
// List uses the result to decide whether to offer an Open link, and Output uses it to decide
// whether a file may be shown inline.
std::string ContentTypeOf(const std::string& name) {
  std::string ext = name.substr(
      std::min(name.size(), name.rfind('.') == std::string::npos ? name.size() : name.rfind('.')));
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".csv") return "text/csv; charset=utf-8";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
  if (ext == ".xls") return "application/vnd.ms-excel";
  if (ext == ".xlsx") return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  if (ext == ".json") return "application/json";
  return "application/octet-stream";
}

// Written into every page head, so the pages need no separate stylesheet request.
const char kStyle[] =
    "body{font-family:'Noto Sans CJK SC','AR PL UMing CN',sans-serif;margin:16px;color:#222}"
    "h1{font-size:20px;margin:0 0 8px}table{border-collapse:collapse;width:100%;font-size:13px}"
    "th,td{border:1px solid #c8cdd3;padding:4px 6px;text-align:left;vertical-align:top}"
    "th{background:#e4e9ef}tbody tr:nth-child(even) td{background:#f6f8fa}"
    ".bar{display:inline-block;width:80px;height:10px;border:1px solid #9aa3ad;vertical-align:middle}"
    ".bar span{display:block;height:100%;background:#3c7dc4}"
    ".notice{padding:6px 10px;background:#fdf6d8;border:1px solid #e5d48a;margin:8px 0}"
    ".error{color:#a11}.who{float:right}form.inline{display:inline;margin:0 2px}"
    "button{font-size:12px}.outputs a{margin-right:8px}"
    "label{display:block;margin:8px 0}input[type=text],input[type=password]{width:220px}";

// Escapes the title and opens the body; each caller writes the rest of the page and closes the
// body and html tags.
std::string PageHead(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"zh-Hans\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + Html(title) +
         "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
}

// Every HTML page built here carries nosniff; Output adds the header itself because it does not
// use this helper.
TSiteAnswer PageAnswer(int status, std::string body) {
  TSiteAnswer a;
  a.status = status;
  a.body = std::move(body);
  a.headers.push_back({"X-Content-Type-Options", "nosniff"});
  return a;
}

// A 303 makes the browser follow with a GET, so reloading the page after a posted form does not
// post it again. The body link serves clients that do not follow Location.
TSiteAnswer Redirect(const std::string& to) {
  TSiteAnswer a;
  a.status = 303;
  a.headers.push_back({"Location", to});
  a.body = PageHead("作业监控") + "<p><a href=\"" + Html(to) + "\">继续</a></p></body></html>\n";
  return a;
}

// The id on the reason paragraph lets a client find the refusal on the page; the link leads back
// to the list.
TSiteAnswer Refused(int status, const std::string& why) {
  return PageAnswer(status, PageHead("作业监控") + "<h1>作业监控</h1>\n<p class=\"error\" id=\"refused\">" +
                                Html(why) +
                                "</p>\n<p><a href=\"/jobs\">返回作业列表</a></p>\n</body></html>\n");
}

// The job server's reason without the automation wrapping, for the page.
std::string Reason(const std::exception& e) {
  // Gives a fixed fallback text when the exception carries an empty message, so the page never
  // shows an empty reason.
  std::string why = e.what();
  return why.empty() ? "未知错误" : why;
}

}  // namespace

// The session id is both the key in sessions_ and the session cookie's value, and the token is
// sent only inside forms. Requests hold a shared_ptr, so a session removed from the map stays
// alive until the request using it has finished.
struct TJobMonitor::TSession {
  std::string id, user, token;
  long long lastUsed = 0;
  std::mutex mutex;  // one request of the session at a time uses its connection
  std::unique_ptr<TSocketConnection> connection;
  Variant server;
  std::string notice;  // said once on the next list page
  bool lost = false;   // the connection failed: the session ends
};

// The per-pair limits are set to zero, while the peer and user limits each allow four free
// failures, then wait 5000 ms at first, up to a cap of 300000 ms.
TLoginLimits SiteLoginLimits() {
  TLoginLimits l;
  l.pairFirstMs = l.pairCapMs = 0;
  l.peerFreeFailures = l.userFreeFailures = 4;
  l.peerFirstMs = l.userFirstMs = 5000;
  l.peerCapMs = l.userCapMs = 5 * 60 * 1000;
  return l;
}

// logins_ is built from options_.loginLimits, so options_ must be declared before logins_ in the
// class for it to be initialized first.
TJobMonitor::TJobMonitor(TJobMonitorOptions options)
    : options_(std::move(options)), logins_(options_.loginLimits) {}

// Each session's mutex is taken before its server object is cleared and its connection closed, so
// a request still running on that session finishes first; the server variant is cleared before the
// connection it came from is closed.
TJobMonitor::~TJobMonitor() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [id, s] : sessions_) {
    std::lock_guard<std::mutex> hold(s->mutex);
    s->server.Clear();
    if (s->connection) s->connection->Close();
  }
}

// Only a pointer to metrics is kept, so metrics must stay valid for as long as this monitor may
// report.
void TJobMonitor::Watch(TMetrics& metrics) {
  using K = TMetrics::TKind;
  metrics.Describe(kSessionsOpen, K::Gauge, "Job monitor sessions open");
  metrics.Describe(kLogins, K::Counter, "Logins to the job monitor");
  metrics.Describe(kLoginsFailed, K::Counter, "Logins to the job monitor refused by the job server");
  metrics.Describe(kLoginsThrottled, K::Counter, "Logins to the job monitor refused after repeated failures");
  metrics.Describe(kActionFigure, K::Counter, "Job actions asked for, by action and outcome");
  metrics.Describe(kRefusedForms, K::Counter, "Forms refused for a missing or wrong token");
  metrics_ = &metrics;
}

// The count includes sessions that have gone idle but have not yet been swept, since only
// SessionOf sweeps.
size_t TJobMonitor::SessionCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_.size();
}

// A cleared cookie gets an empty value and Max-Age=0, which tells the browser to drop it; Secure
// is added only when the options ask for it.
std::string TJobMonitor::Cookie(const std::string& name, const std::string& value, bool clear) const {
  return name + "=" + value + "; Path=/jobs; HttpOnly; SameSite=Strict" +
         (options_.secureCookie ? "; Secure" : "") + (clear ? "; Max-Age=0" : "");
}

// Every request sweeps all idle or lost sessions, then looks up the cookie's id and refreshes
// lastUsed. Ended sessions are closed after mutex_ is released, each under its own mutex, so a
// slow close does not hold up other requests. For example, with idleSeconds 900 and lastUsed 1000,
// a request at 1901 ends the session, since 901 exceeds 900.
std::shared_ptr<TJobMonitor::TSession> TJobMonitor::SessionOf(const TSiteRequest& r) {
  const std::string id = r.Cookie(kSessionCookie);
  const long long now = NowSeconds();
  std::vector<std::shared_ptr<TSession>> ended;
  std::shared_ptr<TSession> found;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (now - it->second->lastUsed > options_.idleSeconds || it->second->lost) {
        ended.push_back(it->second);
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
    if (!id.empty()) {
      auto it = sessions_.find(id);
      if (it != sessions_.end()) {
        found = it->second;
        found->lastUsed = now;
      }
    }
    if (metrics_) metrics_->Set(kSessionsOpen, "", double(sessions_.size()));
  }
  // Waits here for any request still running on that session before its connection is closed.
  for (auto& s : ended) {
    std::lock_guard<std::mutex> hold(s->mutex);
    s->server.Clear();
    if (s->connection) s->connection->Close();
    TEventLog::Process().Info("session-ended",
                              {{"user", s->user}, {"why", s->lost ? "connection lost" : "idle"}});
  }
  return found;
}

// An unknown id does nothing. Otherwise the session leaves the map first and is closed afterwards
// under its own mutex, in the same order as in SessionOf.
void TJobMonitor::EndSession(const std::string& id) {
  std::shared_ptr<TSession> s;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    s = it->second;
    sessions_.erase(it);
    if (metrics_) metrics_->Set(kSessionsOpen, "", double(sessions_.size()));
  }
  std::lock_guard<std::mutex> hold(s->mutex);
  s->server.Clear();
  if (s->connection) s->connection->Close();
}

// The login path is routed before any session lookup, so a login never needs a session; a GET of
// it with a live session goes straight to the list.
TSiteAnswer TJobMonitor::Answer(const TSiteRequest& r) {
  if (r.path == "/jobs/login") {
    if (r.method == "POST") return LogIn(r);
    if (SessionOf(r)) return Redirect("/jobs");
    return LoginPage(r, 200, "");
  }
  std::shared_ptr<TSession> s = SessionOf(r);
  if (!s) {
    // A page asked for without a session goes to the login; a change is refused.
    if (r.method == "POST") return Refused(403, "请先登录。");
    if (r.path == "/jobs" || r.path == "/jobs/" || r.path == "/jobs/output") return Redirect("/jobs/login");
    return Refused(404, "没有这个页面。");
  }
  // The token is checked before dispatch, so logout and action both need it, and a POST with a
  // valid token to an unknown path still gets a 404.
  if (r.method == "POST") {
    if (!SameSecret(r.Field("token"), s->token)) {
      if (metrics_) metrics_->Add(kRefusedForms);
      TEventLog::Process().Warning("form-refused", {{"user", s->user}, {"peer", r.peer}, {"path", r.path}});
      return Refused(403, "表单已失效（缺少或不符的令牌），请刷新作业列表后重试。");
    }
    if (r.path == "/jobs/logout") return LogOut(r, s);
    if (r.path == "/jobs/action") return Action(r, s);
    return Refused(404, "没有这个页面。");
  }
  if (r.path == "/jobs" || r.path == "/jobs/") return List(r, s);
  if (r.path == "/jobs/output") return Output(r, s);
  return Refused(404, "没有这个页面。");
}

// A well-formed cookie token is reused, otherwise a fresh one is made, and the cookie is set again
// on every render, so the form and the cookie always carry the same value. The user name is echoed
// back only after a POST, cut to 64 bytes and escaped, and the password is never echoed.
TSiteAnswer TJobMonitor::LoginPage(const TSiteRequest& r, int status, const std::string& notice) {
  // The login form's own token: the same random text in a cookie and in the
  // form, so a form posted from another site does not log anybody in.
  std::string token = r.Cookie(kLoginCookie);
  if (token.size() != 64 || token.find_first_not_of("0123456789abcdef") != std::string::npos)
    token = RandomId();
  std::string body = PageHead("登录 - 作业监控") + "<h1>作业监控</h1>\n";
  if (options_.jobServer.empty()) body += "<p class=\"notice\">本站未设置作业服务器，无法查看作业。</p>\n";
  if (!notice.empty()) body += "<p class=\"notice error\" id=\"notice\">" + Html(notice) + "</p>\n";
  body +=
      "<form method=\"post\" action=\"/jobs/login\" id=\"login\">\n"
      "<input type=\"hidden\" name=\"token\" value=\"" +
      token +
      "\">\n<label>用户名 <input type=\"text\" name=\"user\" id=\"user\" autocomplete=\"username\" "
      "maxlength=\"64\" value=\"" +
      Html(r.method == "POST" ? r.Field("user").substr(0, 64) : "") +
      "\"></label>\n<label>密码 <input type=\"password\" name=\"password\" id=\"password\" "
      "autocomplete=\"current-password\"></label>\n<button type=\"submit\" "
      "id=\"submit\">登录</button>\n</form>\n"
      "</body>\n</html>\n";
  TSiteAnswer a = PageAnswer(status, std::move(body));
  a.headers.push_back({"Set-Cookie", Cookie(kLoginCookie, token)});
  return a;
}

// Checks run in a fixed order: the form token, a configured job server (503), both fields present
// (401), the throttle (429), and only then the job server itself.
TSiteAnswer TJobMonitor::LogIn(const TSiteRequest& r) {
  if (!SameSecret(r.Field("token"), r.Cookie(kLoginCookie))) {
    if (metrics_) metrics_->Add(kRefusedForms);
    TEventLog::Process().Warning("form-refused", {{"peer", r.peer}, {"path", r.path}});
    return LoginPage(r, 403, "登录表单已失效，请重新登录。");
  }
  const std::string user = r.Field("user");
  std::string password = r.Field("password");
  if (options_.jobServer.empty()) return LoginPage(r, 503, "本站未设置作业服务器。");
  if (user.empty() || user.size() > 64 || password.empty()) {
    std::fill(password.begin(), password.end(), '\0');
    return LoginPage(r, 401, "请输入用户名和密码。");
  }
  // After failures: refused at once, the job server not asked.
  if (const long long wait = LoginWait(user, r.peer); wait > 0) {
    std::fill(password.begin(), password.end(), '\0');
    if (metrics_) metrics_->Add(kLoginsThrottled);
    TEventLog::Process().Warning("login-throttled", {{"user", user}, {"peer", r.peer}});
    TSiteAnswer a = LoginPage(r, 429, "登录失败次数过多，请稍后再试。");
    // Retry-After is given in whole seconds, rounded up: a wait of 1500 ms gives 2 and one of 1000
    // ms gives 1.
    a.headers.push_back({"Retry-After", std::to_string((wait + 999) / 1000)});
    return a;
  }
  auto session = std::make_shared<TSession>();
  session->user = user;
  try {
    OpenJobServer(*session, password);
  } catch (const std::exception& e) {
    const std::string why = e.what();
    // Only an error whose text contains "Login failed" counts as a wrong password; any other error
    // is treated as an unreachable server, answered with 503, and its reason is shown and logged.
    const bool refused = why.find("Login failed") != std::string::npos;
    {
      // A job server that cannot be reached says nothing of the password:
      // the attempt counts as no failure.
      std::lock_guard<std::mutex> lock(loginMutex_);
      logins_.Record(user, r.peer, !refused, NowMs());
    }
    if (refused && metrics_) metrics_->Add(kLoginsFailed);
    TEventLog::Fields fields{{"user", user}, {"peer", r.peer}};
    if (!refused) fields.push_back({"reason", why});
    TEventLog::Process().Warning(refused ? "login-failed" : "job-server-unreachable", fields);
    return LoginPage(r, refused ? 401 : 503, refused ? "用户名或密码错误。" : "无法连接作业服务器：" + why);
  }
  {
    std::lock_guard<std::mutex> lock(loginMutex_);
    logins_.Record(user, r.peer, true, NowMs());
  }
  // The id and the token are separate random values: the id travels only in the cookie and the
  // token only in forms.
  session->id = RandomId();
  session->token = RandomId();
  session->lastUsed = NowSeconds();
  AddSession(session);
  TEventLog::Process().Info("login", {{"user", user}, {"peer", r.peer}});
  TSiteAnswer a = Redirect("/jobs");
  a.headers.push_back({"Set-Cookie", Cookie(kSessionCookie, session->id)});
  // The login token has been used, so its cookie is dropped.
  a.headers.push_back({"Set-Cookie", Cookie(kLoginCookie, "", true)});
  return a;
}

// Returns how many milliseconds the caller must still wait, or 0 when this attempt may go ahead.
// For example, with ReadyAt 15000 and now 12000 it returns 3000, which becomes Retry-After 3. When
// Admit refuses, userFirstMs is returned as the wait. Everything runs under loginMutex_, which
// Record shares.
long long TJobMonitor::LoginWait(const std::string& user, const std::string& peer) {
  std::lock_guard<std::mutex> lock(loginMutex_);
  const long long now = NowMs();
  const long long at = logins_.ReadyAt(user, peer, now);
  if (at > now) return at - now;
  logins_.TakeTurn(user, peer, now);
  return logins_.Admit(user, peer, now) ? 0 : options_.loginLimits.userFirstMs;
}

// Connects the session to the job server as its user; the password is
// wiped once the connection has it.
void TJobMonitor::OpenJobServer(TSession& session, std::string& password) const {
  // The address is split at its last colon, so "[::1]:5000" gives host "[::1]" and port 5000, and
  // the brackets are stripped below. An address with no colon leaves the host empty and the port
  // 0.
  std::string host;
  int port = 0;
  const size_t colon = options_.jobServer.rfind(':');
  if (colon != std::string::npos) {
    host = options_.jobServer.substr(0, colon);
    port = std::atoi(options_.jobServer.c_str() + colon + 1);
  }
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  session.connection = std::make_unique<TSocketConnection>();
  TSocketConnection& c = *session.connection;
  c.SetHost(host);
  c.SetPort(port);
  c.SetServerName(kJobServerName);
  if (options_.tls) {
    c.SetUseTls(true);
    c.SetTlsCaFile(options_.tlsCaFile);
  }
  c.SetReplyTimeout(60000);
  c.SetLogin(session.user, password);
  // The password is wiped before Open, so it is gone even when Open throws.
  std::fill(password.begin(), password.end(), '\0');
  c.Open();
  session.server = c.AppServer();
}

// The session limit is enforced here, when a session is added; a maxSessions below 1 counts as 1.
// Evicted sessions are closed after mutex_ is released, as in SessionOf.
void TJobMonitor::AddSession(const std::shared_ptr<TSession>& session) {
  std::vector<std::shared_ptr<TSession>> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Beyond the limit, the least recently used sessions make room.
    while (!sessions_.empty() && int(sessions_.size()) >= std::max(1, options_.maxSessions)) {
      // A linear search finds the least recently used session. For example, with a limit of 2 and
      // sessions last used at 100 and 200, the one at 100 goes and the new one makes 2 again.
      auto oldest = sessions_.begin();
      for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
        if (it->second->lastUsed < oldest->second->lastUsed) oldest = it;
      ended.push_back(oldest->second);
      sessions_.erase(oldest);
    }
    // The successful login is counted here rather than in LogIn, together with the new gauge
    // value.
    sessions_[session->id] = session;
    if (metrics_) {
      metrics_->Set(kSessionsOpen, "", double(sessions_.size()));
      metrics_->Add(kLogins);
    }
  }
  for (auto& s : ended) {
    std::lock_guard<std::mutex> hold(s->mutex);
    s->server.Clear();
    if (s->connection) s->connection->Close();
  }
}

// The session is closed before the cookie is cleared, so the id stops working even if the browser
// keeps the cookie.
TSiteAnswer TJobMonitor::LogOut(const TSiteRequest& r, const std::shared_ptr<TSession>& s) {
  EndSession(s->id);
  TEventLog::Process().Info("logout", {{"user", s->user}, {"peer", r.peer}});
  TSiteAnswer a = Redirect("/jobs/login");
  a.headers.push_back({"Set-Cookie", Cookie(kSessionCookie, "", true)});
  return a;
}

// The pending notice is taken out under the session mutex, so it is shown on exactly one list
// page. A socket failure marks the session lost and sends the browser back to the login with its
// cookie cleared; any other error shows as a notice above an empty table.
TSiteAnswer TJobMonitor::List(const TSiteRequest& r, const std::shared_ptr<TSession>& s) {
  std::vector<TJobRow> jobs;
  std::string notice;
  {
    std::lock_guard<std::mutex> hold(s->mutex);
    notice.swap(s->notice);
    try {
      jobs = ReadJobs(s->server);
    } catch (const ESocketError& e) {
      s->lost = true;
      TSiteAnswer a = Redirect("/jobs/login");
      a.headers.push_back({"Set-Cookie", Cookie(kSessionCookie, "", true)});
      return a;
    } catch (const std::exception& e) {
      notice = "无法读取作业列表：" + Reason(e);
    }
  }
  // If any listed job belongs to another creator, the header says the list shows all users' jobs.
  bool others = false;
  for (const TJobRow& j : jobs)
    if (j.creator != s->user) others = true;
  std::string b = PageHead("作业监控") + "<div class=\"who\">用户 <b id=\"who\">" + Html(s->user) + "</b>" +
                  (others ? "（所有用户的作业）" : "") +
                  " <form class=\"inline\" method=\"post\" action=\"/jobs/logout\"><input type=\"hidden\" "
                  "name=\"token\" value=\"" +
                  s->token + "\"><button type=\"submit\" id=\"logout\">退出登录</button></form></div>\n" +
                  "<h1>作业监控</h1>\n<p><a href=\"/jobs\" id=\"refresh\">刷新</a></p>\n";
  if (!notice.empty()) b += "<p class=\"notice\" id=\"notice\">" + Html(notice) + "</p>\n";
  b +=
      "<table id=\"jobs\">\n<thead><tr><th>作业编号</th><th>程序</th><th>用户</th><th>状态</th><th>进度</th>"
      "<th>开始时间</th><th>结束时间</th><th>下次执行</th><th>输出</th><th>操作</th></tr></thead>\n<tbody>\n";
  if (jobs.empty()) b += "<tr><td colspan=\"10\" id=\"nojobs\">没有作业。</td></tr>\n";
  for (const TJobRow& j : jobs) {
    const std::string no = Html(j.jobNo);
    // The job number is escaped once and then used in the row id, its cell, the hidden form field
    // and the button ids.
    b += "<tr id=\"job-" + no + "\" data-status=\"" + Html(j.status) + "\"><td>" + no + "</td><td>" +
         Html(j.programme) + "</td><td>" + Html(j.creator) + "</td><td class=\"status\">" +
         Html(StatusText(j.status)) + (j.periodic ? "（周期）" : "") + (j.keep ? "（保留）" : "");
    // An error takes precedence over a message, and a message is no longer shown once the job has
    // FINISHED.
    if (!j.error.empty())
      b += "<div class=\"error\">" + Html(j.error) + "</div>";
    else if (!j.message.empty() && j.status != "FINISHED")
      b += "<div>" + Html(j.message) + "</div>";
    b += "</td><td>";
    // The progress bar appears only once the job has a start time; its inner width is the progress
    // as a percentage.
    if (!j.start.empty())
      b += "<span class=\"bar\"><span style=\"width:" + std::to_string(j.progress) + "%\"></span></span> " +
           std::to_string(j.progress) + "%" + (j.stage.empty() ? "" : " " + Html(j.stage));
    // The next run time is shown only for a job that is SCHEDULED.
    b += "</td><td>" + Html(j.start) + "</td><td>" + Html(j.end) + "</td><td>" +
         (j.status == "SCHEDULED" ? Html(j.runTime) : "") + "</td><td class=\"outputs\">";
    for (size_t i = 0; i < j.outputs.size(); ++i) {
      const std::string name = BaseName(j.outputs[i]);
      // A link names the job and the output's index, not its path; Output looks the path up again
      // from a fresh list.
      const std::string link = "/jobs/output?job=" + UrlEncode(j.jobNo) + "&n=" + std::to_string(i);
      b += "<div>" + Html(name) + " ";
      if (ContentTypeOf(name) == "application/pdf")
        b += "<a target=\"_blank\" rel=\"noopener\" href=\"" + Html(link + "&open=1") + "\">打开</a>";
      b += "<a class=\"download\" href=\"" + Html(link) + "\">下载</a></div>";
    }
    b += "</td><td class=\"actions\">";
    // Each offered action gets its own small form that carries the session token, the job number
    // and the action's name.
    for (const TAction& a : kActions) {
      if (!Offers(j, a.name)) continue;
      b += "<form class=\"inline\" method=\"post\" action=\"/jobs/action\"><input type=\"hidden\" "
           "name=\"token\" "
           "value=\"" +
           s->token + "\"><input type=\"hidden\" name=\"job\" value=\"" + no +
           "\"><input type=\"hidden\" name=\"action\" value=\"" + a.name +
           "\"><button type=\"submit\" name=\"do\" id=\"" + a.name + "-" + no + "\">" + a.caption +
           "</button></form>";
    }
    b += "</td></tr>\n";
  }
  b += "</tbody>\n</table>\n</body>\n</html>\n";
  return PageAnswer(200, std::move(b));
}

// n must be 1 to 4 digits. The list is read again under the session mutex, so the path comes from
// what the job server lists now and not from the page.
TSiteAnswer TJobMonitor::Output(const TSiteRequest& r, const std::shared_ptr<TSession>& s) {
  const std::string jobNo = r.Field("job"), n = r.Field("n");
  if (jobNo.empty() || n.empty() || n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos)
    return Refused(400, "下载地址不完整。");
  std::string path;
  {
    std::lock_guard<std::mutex> hold(s->mutex);
    std::vector<TJobRow> jobs;
    try {
      jobs = ReadJobs(s->server);
    } catch (const ESocketError&) {
      s->lost = true;
      return Redirect("/jobs/login");
    } catch (const std::exception& e) {
      return Refused(503, "无法读取作业列表：" + Reason(e));
    }
    // If several rows share the job number, the last one with that output index wins.
    for (const TJobRow& j : jobs)
      if (j.jobNo == jobNo && size_t(std::atoi(n.c_str())) < j.outputs.size())
        path = j.outputs[size_t(std::atoi(n.c_str()))];
  }
  // The job server lists only the jobs this user may see.
  if (path.empty()) return Refused(403, "没有这个作业或输出，或您无权查看。");
  // Only files inside the report folder are served, whatever the list says.
  std::error_code ec;
  // Both paths are made canonical, which resolves ".." and symbolic links, and the file must then
  // start with the canonical folder plus "/". That separator keeps a folder such as "/reports2"
  // from passing as inside "/reports".
  const std::filesystem::path root = std::filesystem::canonical(options_.reportDir, ec);
  const std::filesystem::path file = ec ? std::filesystem::path() : std::filesystem::canonical(path, ec);
  const std::string rootText = root.string() + "/";
  if (ec || file.string().compare(0, rootText.size(), rootText) != 0 ||
      !std::filesystem::is_regular_file(file))
    return Refused(404, "找不到这个输出文件。");
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // A read that fails before reaching the end of the file is answered the same way as a missing
  // file.
  if (!in && !in.eof()) return Refused(404, "找不到这个输出文件。");
  TSiteAnswer a;
  a.body = bytes.str();
  a.fileName = BaseName(path);
  a.contentType = ContentTypeOf(a.fileName);
  // Only a PDF is opened in the browser; anything else is saved.
  a.inline_ = r.Field("open") == "1" && a.contentType == "application/pdf";
  a.headers.push_back({"X-Content-Type-Options", "nosniff"});
  TEventLog::Process().Info("output", {{"user", s->user}, {"job", jobNo}, {"file", a.fileName}});
  return a;
}

TSiteAnswer TJobMonitor::Action(const TSiteRequest& r, const std::shared_ptr<TSession>& s) {
  const std::string jobNo = r.Field("job"), name = r.Field("action");
  const TAction* action = nullptr;
  for (const TAction& a : kActions)
    if (name == a.name) action = &a;
  // The action must be one from kActions, and the job number must be 1 to 64 bytes long.
  if (!action || jobNo.empty() || jobNo.size() > 64) return Refused(400, "不认识的操作。");
  std::string outcome;
  bool done = false;
  {
    std::lock_guard<std::mutex> hold(s->mutex);
    try {
      std::vector<Variant> args{Variant(Utf8ToWide(jobNo))};
      // KeepJob gets a second argument, true for keep and false for unkeep.
      if (action->method == std::string("KeepJob")) args.push_back(Variant(name == "keep"));
      std::vector<DispArg> call;
      call.reserve(args.size());
      for (Variant& v : args) call.push_back(ByVal(std::move(v)));
      // done is set only after the call returns, so any exception leaves the action counted as
      // refused.
      const Variant result = CallMethod(s->server, action->method, std::move(call));
      done = true;
      outcome = action->done + jobNo + "。";
      // For "again", the call's result is read as the new job's number and shown in the notice.
      if (name == "again") outcome = action->done + jobNo + "，新作业编号 " + Utf8Of(result) + "。";
    } catch (const ESocketError& e) {
      s->lost = true;
      outcome = Reason(e);
    } catch (const std::exception& e) {
      outcome = std::string(action->caption) + "作业 " + jobNo + " 未成功：" + Reason(e);
    }
    // Only a success leaves a notice for the next list page; a failure is shown at once on a 403
    // page.
    if (done) s->notice = outcome;
  }
  // A socket failure is also counted as refused.
  if (metrics_)
    metrics_->Add(kActionFigure, TMetrics::Label("action", name) + "," +
                                     TMetrics::Label("outcome", done ? "done" : "refused"));
  TEventLog::Process().Write(
      done ? "info" : "warning", "job-action",
      {{"user", s->user}, {"job", jobNo}, {"action", name}, {"outcome", done ? "done" : outcome}});
  // A lost connection is checked before the refusal, so the browser goes to the login page instead
  // of an error page.
  if (s->lost) return Redirect("/jobs/login");
  // 403 when the job server refused; the page says why either way.
  if (!done) return Refused(403, outcome);
  return Redirect("/jobs");
}

// Paths "/jobs" and "/jobs/..." go to the monitor when there is one, but "/jobsx" does not.
// Without a monitor, a GET of /jobs goes to AnswerSite like any other path, and any POST outside
// the monitor gets 405.
TSiteAnswer AnswerReportSite(const TSiteRequest& r, const std::string& reportDir,
                             const TSiteTokenCheck& check, TJobMonitor* monitor) {
  if (monitor && (r.path == "/jobs" || r.path.rfind("/jobs/", 0) == 0)) return monitor->Answer(r);
  if (r.method == "POST") {
    TSiteAnswer a;
    a.status = 405;
    a.body = "<!DOCTYPE html><html><body><h1>Only GET is served here</h1></body></html>\n";
    return a;
  }
  return AnswerSite(r.path, r.query, reportDir, check);
}

}  // namespace qz
