// Runs in processes of their own, several at once, managed by their owners:
// libraries that crash, loop or eat memory end their job FAILED with the
// reason and the daemon serves on; only registered programs are loaded;
// users take turns; cancel, run again, pause, resume, end and keep, for the
// owner or an administrator only; old ended jobs go, kept ones stay.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "daemonprocess.h"
#include "jobserver/dmprinttally.h"
#include "jobserver/jobworker.h"
#include "jobserver_testutil.h"
#include "platform/net/socketconnection.h"

namespace qz {
namespace {

using test::FixedNow;
using test::Utf8;

// A request of the test library for a user.
Variant RequestAs(const std::u16string& user, const std::u16string& command,
                  const std::u16string& programme = u"QZFAKE") {
  Variant request = test::FakeRequest(command, 0, FixedNow(), programme);
  request[0][5] = user;
  return request;
}

std::string ReadText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits (at most a minute) until `done` holds; false when it never did.
template <typename F>
bool WaitUntil(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class JobRunsTest : public test::TWorkerEnvironment {
 protected:
  std::string Submit(const Variant& session, Variant request) {
    std::string jobNo = Utf8(CallMethod(session, "Request", {ByRef(request)}));
    EXPECT_NE(jobNo, "ERROR") << Utf8(CallMethod(session, "ErrorDescript"));
    return jobNo;
  }
  Variant Session(const std::string& user) {
    return Variant(DispatchPtr(std::make_shared<TdmPrintTally>(store_, worker_, user)));
  }
  TJobRecord Job(const std::string& jobNo) { return store_->FindJob(jobNo).value(); }
  std::vector<std::string> RunOrder() const {
    std::vector<std::string> order;
    std::istringstream in(ReadText(reports_ + "/order.log"));
    for (std::string line; std::getline(in, line);) order.push_back(line);
    return order;
  }
};

// The library folder's programs.list names the programs that may run; a
// program left out is never loaded, whatever library the folder holds.
TEST_F(JobRunsTest, OnlyRegisteredProgramsAreLoaded) {
  const std::string listed = Submit(server_, test::FakeRequest(u"ok", 0, FixedNow()));
  EXPECT_EQ(worker_->RunDueJobs(FixedNow()), 1);
  EXPECT_EQ(Job(listed).status, kJobFinished);

  worker_->SetPrograms({"QZCRASH"});
  const std::string unlisted = Submit(server_, test::FakeRequest(u"ok", 0, FixedNow()));
  EXPECT_EQ(worker_->RunDueJobs(FixedNow()), 1);
  EXPECT_EQ(Job(unlisted).status, kJobFailed);
  EXPECT_EQ(Job(unlisted).errorText, "program QZFAKE is not registered with the job server");
  EXPECT_EQ(RunOrder(), std::vector<std::string>{listed}) << "the library never ran";
}

// With one worker, a user with a long queue and another with one job take
// turns; each user's own jobs keep their order.
TEST_F(JobRunsTest, UsersTakeTurns) {
  std::vector<std::string> a, b;
  for (int i = 0; i < 3; ++i) a.push_back(Submit(server_, RequestAs(u"ZHANGWEI", u"quiet")));
  b.push_back(Submit(server_, RequestAs(u"LISI", u"quiet")));
  b.push_back(Submit(server_, RequestAs(u"LISI", u"quiet")));
  EXPECT_EQ(worker_->RunDueJobs(FixedNow()), 5);
  EXPECT_EQ(RunOrder(), (std::vector<std::string>{a[0], b[0], a[1], b[1], a[2]}));
}

// Cancel, run again, pause, resume, end and keep: the owner may, an
// administrator may, another user may not; each refusal says why.
TEST_F(JobRunsTest, OwnersAndAdministratorsManageJobs) {
  TJobStoreSettings settings = store_->Settings();
  settings.admins = "WANGFANG";
  store_->SetSettings(settings);
  const Variant owner = Session("ZHANGWEI"), other = Session("LISI"), admin = Session("WANGFANG");
  const std::string queued = Submit(owner, RequestAs(u"ZHANGWEI", u"quiet"));
  const std::string failed = Submit(owner, RequestAs(u"ZHANGWEI", u"raise"));
  const Variant no(Utf8ToWide(queued));

  for (const char* call : {"CancelJob", "RunJobAgain", "PauseJob", "ResumeJob", "EndJob"}) {
    SCOPED_TRACE(call);
    EXPECT_THROW(CallMethod(other, call, {no}), EOleError);
    EXPECT_EQ(Utf8(CallMethod(other, "ErrorDescript")),
              "Access denied: job " + queued + " belongs to another user");
  }
  EXPECT_THROW(CallMethod(other, "KeepJob", {no, Variant(true)}), EOleError);
  EXPECT_THROW(CallMethod(owner, "CancelJob", {Variant(u"20260315999999")}), EOleError);
  EXPECT_EQ(Utf8(CallMethod(owner, "ErrorDescript")), "job 20260315999999 not found");

  EXPECT_TRUE(CallMethod(owner, "CancelJob", {no}).AsBool());
  EXPECT_EQ(Job(queued).status, kJobCancelled);
  EXPECT_EQ(Job(queued).message, "cancelled by ZHANGWEI");
  EXPECT_THROW(CallMethod(owner, "CancelJob", {no}), EOleError) << "an ended job is not cancelled again";
  EXPECT_THROW(CallMethod(owner, "PauseJob", {no}), EOleError) << "only a periodic job pauses";

  EXPECT_EQ(worker_->RunDueJobs(FixedNow()), 1);
  ASSERT_EQ(Job(failed).status, kJobFailed);
  const std::string again = Utf8(CallMethod(admin, "RunJobAgain", {Variant(Utf8ToWide(failed))}));
  EXPECT_NE(again, failed);
  EXPECT_EQ(Job(again).status, kJobQueued);
  EXPECT_EQ(Job(again).creator, "ZHANGWEI") << "the new job is the owner's";
  EXPECT_EQ(Job(again).params, Job(failed).params);
  EXPECT_EQ(Job(again).message, "run again of job " + failed + " by WANGFANG");
  EXPECT_THROW(CallMethod(owner, "RunJobAgain", {Variant(Utf8ToWide(again))}), EOleError)
      << "a job that has not ended is not run again";

  // A periodic job: paused it makes no runs, resumed it goes on, ended it is over.
  TJobRecord periodic = Job(failed);
  periodic.jobNo.clear();
  periodic.periodic = true;
  periodic.status = kJobScheduled;
  periodic.schedule = "[\"Y\"]";
  const std::string every = store_->AddJob(periodic);
  const Variant p(Utf8ToWide(every));
  EXPECT_TRUE(CallMethod(owner, "PauseJob", {p}).AsBool());
  EXPECT_EQ(Job(every).status, kJobPaused);
  EXPECT_TRUE(store_->PeriodicJobs().empty()) << "a paused job is not planned";
  EXPECT_THROW(CallMethod(owner, "PauseJob", {p}), EOleError);
  EXPECT_TRUE(CallMethod(admin, "ResumeJob", {p}).AsBool());
  EXPECT_EQ(Job(every).status, kJobScheduled);
  EXPECT_EQ(Job(every).message, "resumed by WANGFANG");
  EXPECT_TRUE(CallMethod(owner, "EndJob", {p}).AsBool());
  EXPECT_EQ(Job(every).status, kJobFinished);
  EXPECT_EQ(Job(every).message, "the schedule was ended by ZHANGWEI");
  EXPECT_THROW(CallMethod(owner, "ResumeJob", {p}), EOleError);

  EXPECT_TRUE(CallMethod(owner, "KeepJob", {no, Variant(true)}).AsBool());
  EXPECT_TRUE(Job(queued).keep);
  EXPECT_TRUE(CallMethod(admin, "KeepJob", {no, Variant(false)}).AsBool());
  EXPECT_FALSE(Job(queued).keep);
}

// Ended jobs older than the retention age go with their folders, kept ones
// stay; what a failed run left beside its outputs goes at once.
TEST_F(JobRunsTest, OldEndedJobsAreRemovedUnlessKept) {
  int64_t now = 1773570030;  // 2026-03-15 10:20:30 UTC
  worker_->SetTimeZone(TTimeZone::Utc());
  worker_->SetInstantClock([&] { return now; });
  worker_->SetRetentionDays(30);
  const std::string done = Submit(server_, test::FakeRequest(u"ok", 0, FixedNow()));
  const std::string kept = Submit(server_, test::FakeRequest(u"ok", 0, FixedNow()));
  const std::string failed = Submit(server_, test::FakeRequest(u"stall", 0, FixedNow()));
  std::filesystem::create_directories(reports_ + "/" + failed);
  std::ofstream(reports_ + "/" + failed + "/partial.tmp") << "half a report";
  EXPECT_EQ(worker_->RunDueJobsNow(), 3);
  EXPECT_FALSE(std::filesystem::exists(reports_ + "/" + failed + "/partial.tmp"));
  EXPECT_TRUE(std::filesystem::exists(reports_ + "/" + failed + "/run.log")) << "the run's output is kept";
  EXPECT_EQ(store_->KeepJob(kept, true), "");

  now += 29 * 86400;
  worker_->RunDueJobsNow();
  EXPECT_TRUE(store_->FindJob(done)) << "29 days: still there";
  now += 2 * 86400;
  worker_->RunDueJobsNow();
  EXPECT_FALSE(store_->FindJob(done));
  EXPECT_FALSE(store_->FindJob(failed));
  EXPECT_FALSE(std::filesystem::exists(reports_ + "/" + done));
  EXPECT_TRUE(store_->FindJob(kept));
  EXPECT_TRUE(std::filesystem::exists(reports_ + "/" + kept + "/KXVR24.pdf"));
}

#ifdef QZ_JOBSERVERD

// jobserverd with the misbehaving libraries; its lines are read on a thread.
class RunDaemon {
 public:
  RunDaemon(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    out_ = test::SpawnWithOutput(QZ_JOBSERVERD, args, env, pid_);
    if (out_) reader_ = std::thread([this] { Read(); });
  }
  ~RunDaemon() {
    Stop();
    if (reader_.joinable()) reader_.join();
  }
  int Stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }
  int Port() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::minutes(1), [this] { return port_ != 0 || ended_; });
    return port_;
  }
  // The line "jobserverd: job N ..." once it came (at most two minutes).
  std::string Ended(const std::string& jobNo) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::minutes(2), [&] { return ended_ || jobs_.count(jobNo); });
    return jobs_.count(jobNo) ? jobs_[jobNo] : "";
  }

 private:
  void Read() {
    char buf[4096];
    const std::string serving = " on 127.0.0.1:", job = "jobserverd: job ";
    while (fgets(buf, sizeof buf, out_)) {
      std::string line = buf;
      if (!line.empty() && line.back() == '\n') line.pop_back();
      std::lock_guard<std::mutex> lock(mutex_);
      if (line.rfind("jobserverd: serving", 0) == 0 && line.find(serving) != std::string::npos)
        port_ = std::atoi(line.c_str() + line.find(serving) + serving.size());
      else if (line.rfind(job, 0) == 0)
        jobs_[line.substr(job.size(), line.find(' ', job.size()) - job.size())] = line.substr(job.size());
      changed_.notify_all();
    }
    fclose(out_);
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int status_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int port_ = 0;
  bool ended_ = false;
  std::map<std::string, std::string> jobs_;
};

class JobRunsDaemonTest : public test::TFixedEnvironment {
 protected:
  void SetUp() override {
    test::TFixedEnvironment::SetUp();
    SetFixedClock(std::nullopt);
    reports_ = dir_.File("reports");
    TJobStore store(dir_.File("jobs.db"));
    store.SetPassword("ZHANGWEI", "zhang-secret");
    store.SetPassword("LISI", "li-secret");
  }
  void Connect(TSocketConnection& c, int port, const char* user, const char* password) {
    c.SetAddress("127.0.0.1");
    c.SetPort(port);
    c.SetServerName(kPrintTallyProgId);
    c.SetLogin(user, password);
    c.Open();
  }
  std::string Submit(TSocketConnection& c, Variant request) {
    std::string jobNo = Utf8(CallMethod(c.AppServer(), "Request", {ByRef(request)}));
    EXPECT_NE(jobNo, "ERROR");
    return jobNo;
  }
  std::string reports_;
};

// A crash, an endless loop, endless allocation and a run that hangs past
// its wall-clock limit each end FAILED with the reason in words, side by
// side; the daemon serves on and runs the next job.
TEST_F(JobRunsDaemonTest, MisbehavingLibrariesFailAndTheDaemonServesOn) {
  std::ofstream(dir_.File("hold")) << "";
  std::filesystem::create_directories(reports_);
  std::filesystem::rename(dir_.File("hold"), reports_ + "/hold");
  std::vector<std::string> env{"QZ_REPORT_DIR=" + reports_};
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer would catch the crash and exit 1: the run must meet the
  // signal as it does in a normal build.
  env.push_back("ASAN_OPTIONS=handle_segv=0");
#endif
  RunDaemon daemon(
      {"--port", "0", "--db", dir_.File("jobs.db"), "--libdir", QZ_FAKE_LIBDIR, "--poll", "3600000",
       "--workers", "4", "--program-limits", "QZLOOP:60:1:512,QZHOG:60:60:256,QZFAKE:6:60:1024"},
      env);
  // The hanging run's limit leaves room for an ordinary run of the same
  // program on a loaded machine (the sanitizer build, other tests beside).
  const int port = daemon.Port();
  ASSERT_GT(port, 0);
  TSocketConnection c;
  Connect(c, port, "ZHANGWEI", "zhang-secret");
  const std::string crash = Submit(c, RequestAs(u"ZHANGWEI", u"x", u"QZCRASH"));
  const std::string loop = Submit(c, RequestAs(u"ZHANGWEI", u"x", u"QZLOOP"));
  const std::string hog = Submit(c, RequestAs(u"ZHANGWEI", u"x", u"QZHOG"));
  const std::string hang = Submit(c, RequestAs(u"ZHANGWEI", u"hold"));

  EXPECT_EQ(daemon.Ended(crash), crash + " FAILED: the run was ended by signal 11 (Segmentation fault)");
  EXPECT_EQ(daemon.Ended(loop), loop + " FAILED: the run passed its CPU-time limit of 1 s");
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(daemon.Ended(hog), hog + " FAILED: the run passed its memory limit of 256 MB");
#endif
  EXPECT_EQ(daemon.Ended(hang), hang + " FAILED: the run passed its time limit of 6 s");
  // The run's output and its end are kept beside its outputs.
  EXPECT_NE(ReadText(reports_ + "/" + crash + "/run.log").find("qz-jobrunner: ended by signal 11"),
            std::string::npos);

  const std::string next = Submit(c, RequestAs(u"ZHANGWEI", u"ok"));
  EXPECT_EQ(daemon.Ended(next), next + " FINISHED");
  TDataPacket list = c.ReadProvider(kJobsProvider);
  EXPECT_EQ(list.rows.size(), 5u);
  c.Close();
  EXPECT_EQ(daemon.Stop(), 0);
}

// Two runs go on at once; the owner stops one of them (its child is ended
// and its folder removed), another user may not; the other run finishes.
TEST_F(JobRunsDaemonTest, SeveralRunsAtOnceAndARunningJobIsStopped) {
  std::filesystem::create_directories(reports_);
  std::ofstream(reports_ + "/hold") << "";
  RunDaemon daemon({"--port", "0", "--db", dir_.File("jobs.db"), "--libdir", QZ_FAKE_LIBDIR, "--poll",
                    "3600000", "--workers", "2"},
                   {"QZ_REPORT_DIR=" + reports_});
  const int port = daemon.Port();
  ASSERT_GT(port, 0);
  TSocketConnection owner, other;
  Connect(owner, port, "ZHANGWEI", "zhang-secret");
  Connect(other, port, "LISI", "li-secret");
  const std::string first = Submit(owner, RequestAs(u"ZHANGWEI", u"hold"));
  const std::string second = Submit(other, RequestAs(u"LISI", u"hold"));
  TJobStore store(dir_.File("jobs.db"));
  ASSERT_TRUE(WaitUntil([&] {
    return store.FindJob(first)->status == kJobRunning && store.FindJob(second)->status == kJobRunning;
  })) << "both run at once";

  EXPECT_THROW(CallMethod(other.AppServer(), "CancelJob", {Variant(Utf8ToWide(first))}), EOleError);
  EXPECT_TRUE(CallMethod(owner.AppServer(), "CancelJob", {Variant(Utf8ToWide(first))}).AsBool());
  EXPECT_EQ(daemon.Ended(first), first + " CANCELLED: cancelled by ZHANGWEI while it ran");
  EXPECT_FALSE(std::filesystem::exists(reports_ + "/" + first)) << "its partial outputs are removed";
  EXPECT_EQ(store.FindJob(second)->status, kJobRunning);
  std::filesystem::remove(reports_ + "/hold");
  EXPECT_EQ(daemon.Ended(second), second + " FINISHED");
  owner.Close();
  other.Close();
  EXPECT_EQ(daemon.Stop(), 0);
}

#endif

}  // namespace
}  // namespace qz
