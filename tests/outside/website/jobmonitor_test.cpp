// The job monitor over HTTP, as a browser and an attacker meet it: nothing
// without a session, only one's own jobs and the outputs inside the report
// folder, and no change without the session's token.
#include "jobmonitor_fixture.h"
#include "outside/httpget.h"

namespace qz::test {
namespace {

class JobMonitorTest : public JobMonitorFixture {};

// Each case sends the same cancel form for `queued_`, whatever its method. A GET answers 303 to
// the login page, a POST answers 403, and `queued_` must still be queued once all cases have run.
TEST_F(JobMonitorTest, WithoutASessionPagesGoToTheLoginAndChangesAreRefused) {
  TCookieClient c(Port());
  const struct {
    const char* method;
    std::string target;
    int status;
  } cases[] = {
      {"GET", "/jobs", 303},
      {"GET", "/jobs/output?job=" + finished_ + "&n=0", 303},
      {"POST", "/jobs/action", 403},
      {"POST", "/jobs/logout", 403},
  };
  for (const auto& k : cases) {
    // The form goes with the GETs too. Its token `x` belongs to no session, so even a POST that
    // got past the session check would meet a wrong token.
    const THttpReply r = c.Send(k.method, k.target, "job=" + queued_ + "&action=cancel&token=x");
    EXPECT_EQ(r.status, k.status) << k.method << " " << k.target;
    // Only the redirect answers carry a Location to check. The 403 answers are checked by status
    // alone.
    if (k.status == 303) {
      EXPECT_EQ(r.Header("Location"), "/jobs/login");
    }
  }
  // A made-up session cookie is no session.
  c.cookies_["qz_jobs"] = std::string(64, 'a');
  // The value has the 64-character length a real session cookie has, yet it matches no session the
  // monitor handed out, so the page still redirects.
  EXPECT_EQ(c.Get("/jobs").status, 303);
  EXPECT_EQ(Status(queued_), kJobQueued);
}

// The login form is guarded twice: by the password, and by a form token that must match the login
// cookie the client got when it fetched the form.
TEST_F(JobMonitorTest, LoginChecksThePasswordAndItsFormsToken) {
  TCookieClient c(Port());
  // A wrong password answers 401 with the error text in Chinese and sets no session cookie.
  const THttpReply wrong = c.LogIn("ZHANGWEI", "guess");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_NE(wrong.body.find(U8(u8"用户名或密码错误")), std::string::npos);
  EXPECT_EQ(c.cookies_.count("qz_jobs"), 0u);
  // A login form posted from elsewhere carries no token of the login cookie.
  TCookieClient forged(Port());
  // `forged` never fetched the form, so the 64 zeros match no login cookie of its own. The right
  // password is then refused with 403 and no session opens.
  EXPECT_EQ(
      forged
          .Post("/jobs/login", "token=" + std::string(64, '0') + "&user=ZHANGWEI&password=" + kZhangPassword)
          .status,
      403);
  EXPECT_EQ(forged.cookies_.count("qz_jobs"), 0u);

  const THttpReply ok = c.LogIn("ZHANGWEI", kZhangPassword);
  ASSERT_EQ(ok.status, 303) << ok.body;
  EXPECT_EQ(ok.Header("Location"), "/jobs");
  const std::string cookie = ok.Header("Set-Cookie");
  // `rfind` with position 0 only matches at the start, so this checks that the header begins with
  // `qz_jobs=`.
  EXPECT_EQ(cookie.rfind("qz_jobs=", 0), 0u) << cookie;
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  // The client took the session value from Set-Cookie; a real session value is 64 characters long.
  EXPECT_EQ(c.cookies_["qz_jobs"].size(), 64u);
  EXPECT_EQ(monitor_->SessionCount(), 1u);

  // Logging out needs the token too, and ends the session.
  EXPECT_EQ(c.Post("/jobs/logout", "token=").status, 403);
  // The token a logout needs is read from the hidden field of a page the session has fetched. An
  // empty token was refused just above.
  const THttpReply list = c.Get("/jobs");
  EXPECT_EQ(c.Post("/jobs/logout", "token=" + TCookieClient::HiddenToken(list.body)).status, 303);
  // The client still sends the old cookie, but the ended session no longer lets it in.
  EXPECT_EQ(c.Get("/jobs").status, 303);
  EXPECT_EQ(monitor_->SessionCount(), 0u);
}

// An address that keeps failing is refused at once for a while, whoever it
// tries and whatever the password, without asking the job server; a user's
// own login from elsewhere goes through.
TEST_F(JobMonitorTest, AnAddressPastItsFreeFailedLoginsIsRefusedForAWhile) {
  // `guesser` and the earlier clients use the default peer address. The allowance of failed logins
  // is counted for the address, not for a user.
  TCookieClient guesser(Port());
  // Five wrong logins across three real users and two unknown names are all plain 401s. Together
  // they use up the address's free failures.
  for (const char* user : {"ZHANGWEI", "LIXIA", "WANGQIANG", "NOBODY1", "NOBODY2"})
    EXPECT_EQ(guesser.LogIn(user, "guess").status, 401) << user;
  // The sixth try is refused with 429 even though it has the right password, so the refusal never
  // looks at the password.
  const THttpReply refused = guesser.LogIn("ZHANGWEI", kZhangPassword);
  EXPECT_EQ(refused.status, 429);
  EXPECT_NE(refused.body.find(U8(u8"登录失败次数过多")), std::string::npos);
  // Retry-After gives whole seconds; `atoi` of a missing header is 0, which fails this check.
  EXPECT_GE(std::atoi(refused.Header("Retry-After").c_str()), 1) << refused.head;
  EXPECT_EQ(guesser.cookies_.count("qz_jobs"), 0u);
  // Another user with his own right password is refused from the same address too.
  EXPECT_EQ(guesser.LogIn("LIXIA", "li-secret").status, 429);
  EXPECT_EQ(monitor_->SessionCount(), 0u);

  // A second loopback address has its own count, so ZHANGWEI gets in from there while `guesser` is
  // still refused.
  TCookieClient elsewhere(Port(), "127.0.0.2");
  EXPECT_EQ(elsewhere.LogIn("ZHANGWEI", kZhangPassword).status, 303);
  EXPECT_EQ(monitor_->SessionCount(), 1u);
  // The throttle counter holds exactly the two 429 answers above.
  EXPECT_EQ(Figure(elsewhere.Get("/metrics").body, "qz_reportsite_logins_throttled_total"), 2);
}

TEST_F(JobMonitorTest, AUserSeesAndDownloadsOnlyHisOwnJobsOutputs) {
  TCookieClient c(Port());
  ASSERT_EQ(c.LogIn("ZHANGWEI", kZhangPassword).status, 303);
  const THttpReply list = c.Get("/jobs");
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(list.body.find(U8(u8"作业监控")), std::string::npos);
  // Each of ZHANGWEI's three jobs has a row with id `job-<number>`, including `outside_`, whose
  // output lies outside the report folder.
  for (const std::string& mine : {finished_, queued_, outside_})
    EXPECT_NE(list.body.find("id=\"job-" + mine + "\""), std::string::npos) << mine;
  // LIXIA's job number appears nowhere in the page, not merely in no row.
  EXPECT_EQ(list.body.find(others_), std::string::npos) << "LIXIA's job is not listed";
  EXPECT_NE(list.body.find(U8(u8"已完成")), std::string::npos);
  EXPECT_NE(list.body.find(U8(u8"排队中")), std::string::npos);
  // Only a queued job is offered a cancel button here.
  EXPECT_NE(list.body.find("id=\"cancel-" + queued_ + "\""), std::string::npos);

  // `n` picks an output of the job by index; 0 is the first.
  const THttpReply pdf = c.Get("/jobs/output?job=" + finished_ + "&n=0");
  ASSERT_EQ(pdf.status, 200) << pdf.body;
  EXPECT_EQ(pdf.Header("Content-Type"), "application/pdf");
  // The download is named after the report, not after the job or the stored file.
  EXPECT_EQ(pdf.Header("Content-Disposition"), "attachment; filename=\"KXVR24.pdf\"");
  EXPECT_EQ(pdf.body, "%PDF-1.4\n% the report of " + finished_ + " for ZHANGWEI\n");
  // `open=1` changes only the disposition, from attachment to inline.
  EXPECT_EQ(c.Get("/jobs/output?job=" + finished_ + "&n=0&open=1").Header("Content-Disposition"),
            "inline; filename=\"KXVR24.pdf\"");

  const struct {
    std::string target;
    int status;
  } refused[] = {
      {"/jobs/output?job=" + others_ + "&n=0", 403},    // another user's job
      {"/jobs/output?job=" + finished_ + "&n=1", 403},  // no such output
      {"/jobs/output?job=" + outside_ + "&n=0", 404},   // listed, but outside the report folder
      {"/jobs/output?job=" + finished_ + "&n=-1", 400},
  };
  // Another user's job and an index past the last output both answer 403, a path outside the
  // report folder 404, and a negative index 400.
  for (const auto& k : refused) EXPECT_EQ(c.Get(k.target).status, k.status) << k.target;
}

TEST_F(JobMonitorTest, ActionsNeedTheSessionsTokenAndTheirOwnJob) {
  TCookieClient zhang(Port()), li(Port());
  ASSERT_EQ(zhang.LogIn("ZHANGWEI", kZhangPassword).status, 303);
  ASSERT_EQ(li.LogIn("LIXIA", "li-secret").status, 303);
  const std::string token = TCookieClient::HiddenToken(zhang.Get("/jobs").body);
  const std::string liToken = TCookieClient::HiddenToken(li.Get("/jobs").body);
  // A token is 64 characters; each session has its own.
  ASSERT_EQ(token.size(), 64u);
  ASSERT_NE(token, liToken);
  const struct {
    TCookieClient* who;
    std::string form;
  } refused[] = {
      {&zhang, "job=" + queued_ + "&action=cancel"},                       // no token
      {&zhang, "job=" + queued_ + "&action=cancel&token=" + liToken},      // another session's token
      {&zhang, "job=" + queued_ + "&action=cancel&token=" + token + "x"},  // a wrong one
      {&li, "job=" + queued_ + "&action=cancel&token=" + liToken},         // another user's job
  };
  // Every refused post must leave `queued_` queued, so a refusal that still acted would show here.
  for (const auto& k : refused) {
    EXPECT_EQ(k.who->Post("/jobs/action", k.form).status, 403) << k.form;
    EXPECT_EQ(Status(queued_), kJobQueued) << k.form;
  }
  // An unknown action with a good token and an owned job is a bad request (400), not a refusal
  // (403).
  EXPECT_EQ(zhang.Post("/jobs/action", "job=" + queued_ + "&action=drop&token=" + token).status, 400);

  const THttpReply done = zhang.Post("/jobs/action", "job=" + queued_ + "&action=cancel&token=" + token);
  EXPECT_EQ(done.status, 303) << done.body;
  EXPECT_NE(Status(queued_), kJobQueued);
  // After the redirect, the list shows the outcome of the action in the `notice` element.
  EXPECT_NE(zhang.Get("/jobs").body.find("id=\"notice\""), std::string::npos);
}

TEST_F(JobMonitorTest, APeriodicJobIsPausedResumedAndEndedAndAnAdministratorManagesEveryones) {
  TCookieClient zhang(Port());
  ASSERT_EQ(zhang.LogIn("ZHANGWEI", kZhangPassword).status, 303);
  std::string page = zhang.Get("/jobs").body;
  const std::string token = TCookieClient::HiddenToken(page);
  // The list shows the periodic job's next run time in its own cell.
  EXPECT_NE(page.find("<td>2026-12-20 08:00:00</td>"), std::string::npos) << "its next run";
  EXPECT_EQ(page.find("id=\"cancel-" + periodic_ + "\""), std::string::npos)
      << "a periodic job is ended, not cancelled";
  const struct {
    const char* action;
    const char* status;
    const char* next;  // the action the list offers then
  } steps[] = {
      {"pause", kJobPaused, "resume"}, {"resume", kJobScheduled, "pause"}, {"end", kJobFinished, "keep"}};
  for (const auto& step : steps) {
    EXPECT_NE(page.find(std::string("id=\"") + step.action + "-" + periodic_ + "\""), std::string::npos)
        << step.action;
    EXPECT_EQ(
        zhang.Post("/jobs/action", "job=" + periodic_ + "&action=" + step.action + "&token=" + token).status,
        303);
    EXPECT_EQ(Status(periodic_), step.status) << step.action;
    page = zhang.Get("/jobs").body;
    EXPECT_NE(page.find(std::string("id=\"") + step.next + "-" + periodic_ + "\""), std::string::npos)
        << step.next;
  }

  // The administrator sees LIXIA's job too, opens its output and runs it again.
  TCookieClient wang(Port());
  // WANGQIANG is the administrator, so the page lists every user's jobs under its own heading.
  ASSERT_EQ(wang.LogIn("WANGQIANG", "wang-secret").status, 303);
  page = wang.Get("/jobs").body;
  for (const std::string& job : {finished_, others_, periodic_})
    EXPECT_NE(page.find("id=\"job-" + job + "\""), std::string::npos) << job;
  EXPECT_NE(page.find(U8(u8"所有用户的作业")), std::string::npos);
  // The administrator may open another user's output, which ZHANGWEI could not.
  EXPECT_EQ(wang.Get("/jobs/output?job=" + others_ + "&n=0").status, 200);
  // The token comes from the administrator's own page; `again` adds a new run of LIXIA's job.
  EXPECT_EQ(
      wang.Post("/jobs/action", "job=" + others_ + "&action=again&token=" + TCookieClient::HiddenToken(page))
          .status,
      303);
  // The new run is the last record in the store; it belongs to LIXIA, not to the administrator who
  // asked for it, and it starts queued.
  const std::vector<TJobRecord> jobs = store_->Jobs();
  EXPECT_EQ(jobs.back().creator, "LIXIA") << "the new run is LIXIA's";
  EXPECT_EQ(jobs.back().status, kJobQueued);
  EXPECT_NE(wang.Get("/jobs").body.find(U8(u8"新作业编号 ") + jobs.back().jobNo), std::string::npos);
}

TEST_F(JobMonitorTest, HealthAndFiguresMoveWithRequests) {
  // `/health` and `/metrics` are fetched without a session, by the plain `Get`.
  EXPECT_EQ(Get(Port(), "/health").status, 200);
  const std::string before = Get(Port(), "/metrics").body;
  TCookieClient c(Port());
  // One wrong login, then one right one: exactly one 401 and one 303 answer.
  c.LogIn("ZHANGWEI", "guess");
  ASSERT_EQ(c.LogIn("ZHANGWEI", kZhangPassword).status, 303);
  c.Get("/jobs");
  // An unknown path gives the single 404.
  c.Get("/nothing");
  const std::string after = Get(Port(), "/metrics").body;
  EXPECT_NE(after.find("# TYPE qz_reportsite_request_duration_seconds histogram"), std::string::npos)
      << after;
  EXPECT_EQ(Figure(after, "qz_reportsite_requests_total{code=\"401\"}"), 1);
  EXPECT_EQ(Figure(after, "qz_reportsite_requests_total{code=\"303\"}"), 1);
  EXPECT_EQ(Figure(after, "qz_reportsite_requests_total{code=\"404\"}"), 1);
  // A lower bound, not an exact count, of the 200 answers added since `before`.
  EXPECT_GE(Figure(after, "qz_reportsite_requests_total{code=\"200\"}"),
            Figure(before, "qz_reportsite_requests_total{code=\"200\"}") + 4);
  EXPECT_GT(Figure(after, "qz_reportsite_request_duration_seconds_count"),
            Figure(before, "qz_reportsite_request_duration_seconds_count"));
  EXPECT_EQ(Figure(after, "qz_reportsite_logins_failed_total"), 1);
  // The login above leaves one session open; nothing ends it.
  EXPECT_EQ(Figure(after, "qz_reportsite_sessions_open"), 1);
}

}  // namespace
}  // namespace qz::test
