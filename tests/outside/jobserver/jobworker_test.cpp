// The worker: queued jobs in order and timed jobs at their time, through the
// program's server-side library (the test library QZFAKES.so, whose runs the
// first option value chooses); what it records; failures that leave an
// error text; never a second run, also after a restart or with two workers.
#include "jobserver/jobworker.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "jobserver/dmprinttally.h"
#include "jobserver/varjson.h"
#include "jobserver_testutil.h"
#include "platform/net/datapacket.h"

namespace qz {
namespace {

using test::FixedNow;
using test::Utf8;

// Times on the same day as FixedNow(), whose time of day the recorded start times show to be
// 10:20:30.
TDateTime At(int hour, int minute, int second) {
  return EncodeDate(2026, 3, 15) + EncodeTime(hour, minute, second, 0);
}

// Reads a whole file as bytes; a missing file gives an empty string.
std::string ReadText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class JobWorkerTest : public test::TWorkerEnvironment {
 protected:
  // A failed Request is reported as a test failure, but "ERROR" is still returned so the test can
  // go on.
  std::string Submit(const std::u16string& command, int mode = 0, TDateTime runTime = FixedNow(),
                     const std::u16string& programme = u"QZFAKE") {
    Variant request = test::FakeRequest(command, mode, runTime, programme);
    std::string jobNo = Utf8(CallMethod(server_, "Request", {ByRef(request)}));
    EXPECT_NE(jobNo, "ERROR");
    return jobNo;
  }
  TJobRecord Job(const std::string& jobNo) { return store_->FindJob(jobNo).value(); }
  std::string Folder(const std::string& jobNo) const { return reports_ + "/" + jobNo + "/"; }
  // Returns the lines of order.log in the reports folder, which the tests read as the order in
  // which runs happened.
  std::vector<std::string> RunOrder() const {
    std::vector<std::string> order;
    std::istringstream in(ReadText(reports_ + "/order.log"));
    for (std::string line; std::getline(in, line);) order.push_back(line);
    return order;
  }
};

// Mode 0 is queued, mode 2 is timed for 11:00:00, and mode 1 runs at once. Only two are due at
// FixedNow(), and the one to run at once goes before the earlier queued one.
TEST_F(JobWorkerTest, RunsQueuedJobsInOrderAndTimedJobsAtTheirTime) {
  const std::string queued = Submit(u"ok", 0);
  const std::string timed = Submit(u"quiet", 2, At(11, 0, 0));
  const std::string atOnce = Submit(u"quiet", 1);
  EXPECT_EQ(Job(timed).status, kJobScheduled);
  EXPECT_EQ(worker_->CountDue(FixedNow()), 2);

  EXPECT_EQ(worker_->RunDueJobs(FixedNow()), 2);
  EXPECT_EQ(RunOrder(), (std::vector<std::string>{atOnce, queued})) << "a job to run at once goes first";
  EXPECT_EQ(Job(timed).status, kJobScheduled);
  // One second before its time the timed job is not due; at exactly 11:00:00 it is.
  EXPECT_EQ(worker_->RunDueJobs(At(10, 59, 59)), 0);
  EXPECT_EQ(worker_->RunDueJobs(At(11, 0, 0)), 1);
  EXPECT_EQ(worker_->RunDueJobs(At(23, 0, 0)), 0) << "nothing runs twice";
  EXPECT_EQ(RunOrder(), (std::vector<std::string>{atOnce, queued, timed}));

  TJobRecord done = Job(queued);
  EXPECT_EQ(done.status, kJobFinished);
  EXPECT_EQ(done.errorText, "");
  // The clock is fixed, so the start and end times both equal FixedNow().
  EXPECT_EQ(done.startTime, "2026-03-15 10:20:30");
  EXPECT_EQ(done.endTime, "2026-03-15 10:20:30");
  EXPECT_EQ(done.worker, worker_->Id());
  // The listed file that was never written is left out.
  EXPECT_EQ(done.outputs, (std::vector<std::string>{Folder(queued) + "KXVR24.pdf"}));
  EXPECT_EQ(done.progress, 100);
  EXPECT_EQ(done.stage, "done");
  EXPECT_EQ(Job(timed).startTime, "2026-03-15 11:00:00");
}

TEST_F(JobWorkerTest, AFailedRunKeepsTheLastProgressTheLibraryReported) {
  const std::string jobNo = Submit(u"stall");
  EXPECT_EQ(worker_->RunDueJobs(FixedNow()), 1);
  TJobRecord job = Job(jobNo);
  EXPECT_EQ(job.status, kJobFailed);
  // 140 is taken as 100; bytes that are no ASCII word are left out.
  EXPECT_EQ(job.progress, 100);
  EXPECT_EQ(job.stage, "layout");
  // SetJobProgress returns false once the job has ended.
  EXPECT_FALSE(store_->SetJobProgress(jobNo, 5, "x")) << "an ended job takes no more progress";
}

// Each case fails a different way: an error the library raised, a non-standard exception, an error
// it reported, a print failure after a report was written, a run.json pointing outside the folder,
// an unknown command, an unregistered program, and a program id that is a path.
TEST_F(JobWorkerTest, FailuresLeaveAnErrorTextAndTheWorkerGoesOn) {
  const struct {
    std::u16string command;
    std::u16string programme;
    std::string error;  // UTF-8
    std::vector<std::string> outputs;
  } cases[] = {
      {u"raise", u"QZFAKE", WideToUtf8(u"没有这张表"), {}},
      {u"throwint", u"QZFAKE", "the library raised an unknown exception", {}},
      {u"error", u"QZFAKE", WideToUtf8(u"打印机不存在"), {}},
      // The report was written before the print failed: it stays listed.
      {u"printfail", u"QZFAKE", "no default printer", {"KXVR24.pdf"}},
      {u"escape", u"QZFAKE", "run.json names an output outside the job's folder", {"KXVR24.pdf"}},
      {u"nonsense", u"QZFAKE", "fake: unknown command nonsense", {}},
      {u"ok", u"NOSUCH", "program NOSUCH is not registered with the job server", {}},
      {u"ok", u"../lib/QZFAKE", "the program id '../lib/QZFAKE' is not a name", {}},
  };
  std::vector<std::string> jobs;
  for (const auto& c : cases) jobs.push_back(Submit(c.command, 0, FixedNow(), c.programme));
  const std::string last = Submit(u"ok");

  // All 8 failing jobs and the final "ok" job run in one round, giving 9, and the last one still
  // finishes.
  EXPECT_EQ(worker_->RunDueJobs(FixedNow()), static_cast<int>(std::size(cases)) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(WideToUtf8(cases[i].command) + " " + WideToUtf8(cases[i].programme));
    TJobRecord job = Job(jobs[i]);
    EXPECT_EQ(job.status, kJobFailed);
    EXPECT_EQ(job.errorText, cases[i].error);
    // The message and errorText must carry the same text.
    EXPECT_EQ(job.message, cases[i].error);
    EXPECT_FALSE(job.endTime.empty());
    std::vector<std::string> outputs;
    for (const std::string& name : cases[i].outputs) outputs.push_back(Folder(jobs[i]) + name);
    EXPECT_EQ(job.outputs, outputs);
  }
  EXPECT_EQ(Job(last).status, kJobFinished);
}

// A direct run works in its client's process; the client tells the server
// how it ended, and the server takes the outputs from the run's folder.
TEST_F(JobWorkerTest, ADirectRunEndsWithTheOutputsItsLibraryListed) {
  // Request1 with a computer name starts a direct run. The job is RUNNING at once, and it ends
  // only through UpdateStatus1.
  auto direct = [&] {
    Variant request = test::FakeRequest(u"ok", 0, FixedNow());
    return Utf8(CallMethod(server_, "Request1", {ByRef(request), ByVal(Variant(u"PC-QA-07"))}));
  };
  // Passes the job number, message and end time, plus the failed flag only when one is given. With
  // no flag, the run ends as finished.
  auto end = [&](const std::string& jobNo, const std::u16string& message, std::optional<bool> failed) {
    std::vector<DispArg> args{ByVal(Variant(Utf8ToWide(jobNo))), ByVal(Variant(message)),
                              ByVal(Variant::FromDate(FixedNow()))};
    if (failed) args.push_back(ByVal(Variant(*failed)));
    CallMethod(server_, "UpdateStatus1", args);
    return Job(jobNo);
  };
  // Writes what a library run would leave: a PDF, and a run.json listing it together with an error
  // text.
  auto library = [&](const std::string& jobNo, const std::string& error) {
    std::filesystem::create_directories(Folder(jobNo));
    std::ofstream(Folder(jobNo) + "KXVR24.pdf") << "%PDF-1.4\n";
    std::ofstream(Folder(jobNo) + "run.json")
        << "{\"job\": \"" << jobNo << "\", \"outputs\": [\"KXVR24.pdf\"], \"error\": \"" << error << "\"}";
  };

  const std::string made = direct(), refused = direct(), unprinted = direct();
  EXPECT_EQ(Job(made).status, kJobRunning);
  library(made, "");
  TJobRecord job = end(made, u"", std::nullopt);
  EXPECT_EQ(job.status, kJobFinished);
  EXPECT_EQ(job.outputs, std::vector<std::string>{Folder(made) + "KXVR24.pdf"});
  EXPECT_EQ(job.endTime, "2026-03-15 10:20:30");

  // The refused run has no run.json, so it ends failed with no outputs, and its message is kept as
  // errorText unchanged apart from conversion to UTF-8.
  job = end(refused, u"E;100007;此单别不存在或单据性质不符!; ", true);
  EXPECT_EQ(job.status, kJobFailed);
  EXPECT_EQ(job.errorText, WideToUtf8(u"E;100007;此单别不存在或单据性质不符!; "));
  EXPECT_TRUE(job.outputs.empty());

  // A failed run whose report was written keeps that output listed.
  library(unprinted, "no default printer");
  job = end(unprinted, u"no default printer", true);
  EXPECT_EQ(job.status, kJobFailed);
  EXPECT_EQ(job.outputs, std::vector<std::string>{Folder(unprinted) + "KXVR24.pdf"});
  // All three direct runs have ended, so none is left RUNNING.
  EXPECT_TRUE(store_->Jobs(kJobRunning).empty());
}

// A report folder others may write into could hold a link named after the
// next job: the run is refused before anything is removed or written there.
TEST_F(JobWorkerTest, AReportFolderOthersMayChangeIsRefused) {
  const std::string jobNo = Submit(u"ok");
  const std::string victim = dir_.File("victim");
  ASSERT_TRUE(ForceDirectories(reports_) && ForceDirectories(victim));
  { std::ofstream(victim + "/run.json") << "kept"; }
  // The reports folder is made writable by all, and a link named after the job points to another
  // folder that holds a run.json.
  ASSERT_EQ(chmod(reports_.c_str(), 0777), 0);
  ASSERT_EQ(symlink(victim.c_str(), (reports_ + "/" + jobNo).c_str()), 0);

  EXPECT_EQ(worker_->RunDueJobs(FixedNow()), 1);
  TJobRecord job = Job(jobNo);
  EXPECT_EQ(job.status, kJobFailed);
  EXPECT_EQ(job.errorText.rfind("the report folder is refused: ", 0), 0u) << job.errorText;
  EXPECT_NE(job.errorText.find("writable by others"), std::string::npos) << job.errorText;
  // The file behind the link is unchanged, showing the run was refused before anything in the
  // folder was touched.
  EXPECT_EQ(ReadText(victim + "/run.json"), "kept");
}

TEST_F(JobWorkerTest, ARunWithoutRunJsonFinishesWithoutOutputsAndSaysSo) {
  const std::string jobNo = Submit(u"none");
  // A run.json left from an earlier file with the same job number is not taken.
  ASSERT_TRUE(ForceDirectories(Folder(jobNo)));
  // The stale run.json lists itself as an output. The job still ends with no outputs and a message
  // saying no run.json was found.
  std::ofstream(Folder(jobNo) + "run.json") << "{\"job\": \"" << jobNo << "\", \"outputs\": [\"run.json\"]}";
  EXPECT_EQ(worker_->RunDueJobs(FixedNow()), 1);
  TJobRecord job = Job(jobNo);
  EXPECT_EQ(job.status, kJobFinished);
  EXPECT_TRUE(job.outputs.empty());
  EXPECT_EQ(job.message, "the library listed no output files (no run.json)");
}

TEST_F(JobWorkerTest, TheRunArrayCarriesTheRequestAsTheDirectQueryDoes) {
  const std::string jobNo = Submit(u"record");
  EXPECT_EQ(worker_->RunDueJobs(FixedNow()), 1);
  ASSERT_EQ(Job(jobNo).status, kJobFinished) << Job(jobNo).errorText;
  // The second element is built from the job number's first eight digits followed by 0001.
  const std::string expected =
      "[\"" + jobNo + "\", \"" + jobNo.substr(0, 8) +
      "0001\", 3, {\"low\": 1, \"items\": [\"record\", [\"\\u0004\", \"A'1%;\", \"" + WideToUtf8(u"养护") +
      "\"]]}, \"QZFAKES.Class1\", \"ZHANGWEI\", \"QZ01\", \"R\", \"\", 0, 1, \"936\"]";
  EXPECT_EQ(ReadText(Folder(jobNo) + "array.json"), expected);
}

TEST_F(JobWorkerTest, ARunCutShortIsMarkedInterruptedAndNeverRunAgain) {
  const std::string cut = Submit(u"ok");
  const std::string otherWorkers = Submit(u"ok");
  const std::string waiting = Submit(u"quiet");
  Variant direct = test::FakeRequest(u"ok", 0, FixedNow());
  const std::string directRun =
      Utf8(CallMethod(server_, "Request1", {ByRef(direct), ByVal(Variant(u"PC-01"))}));
  // A worker of this process that is gone, and one that is still there.
  std::string goneId;
  {
    TJobWorker gone(store_, QZ_FAKE_LIBDIR);
    goneId = gone.Id();
    // Claims return the first due job, so the worker that is about to go takes the first job
    // submitted; leaving the block destroys that worker.
    ASSERT_EQ(store_->ClaimNextDue("2026-03-15 10:20:30", gone.Id())->jobNo, cut);
  }
  TJobWorker alive(store_, QZ_FAKE_LIBDIR);
  ASSERT_EQ(store_->ClaimNextDue("2026-03-15 10:20:30", alive.Id())->jobNo, otherWorkers);

  // The restart.
  TJobWorker restarted(store_, QZ_FAKE_LIBDIR);
  // Only the job whose worker is gone is recovered. The live worker's job and the direct run,
  // which belongs to its client, stay RUNNING.
  EXPECT_EQ(restarted.RecoverInterrupted(), 1);
  TJobRecord job = Job(cut);
  EXPECT_EQ(job.status, kJobInterrupted);
  EXPECT_EQ(job.errorText, "the run was interrupted (its worker " + goneId + " ended); it is not run again");
  EXPECT_EQ(Job(otherWorkers).status, kJobRunning);
  EXPECT_EQ(Job(directRun).status, kJobRunning) << "a direct run belongs to its client";

  // Only the waiting job runs; the interrupted one is never run again, and a second recovery finds
  // nothing.
  EXPECT_EQ(restarted.RunDueJobs(At(23, 0, 0)), 1);
  EXPECT_EQ(RunOrder(), (std::vector<std::string>{waiting}));
  EXPECT_EQ(restarted.RecoverInterrupted(), 0);
}

TEST_F(JobWorkerTest, TwoWorkersOnOneFileRunEachJobOnce) {
  std::vector<std::string> jobs;
  for (int i = 0; i < 12; ++i) jobs.push_back(Submit(u"quiet"));
  // Each with its own connection to the file, as two processes would be.
  auto otherStore = std::make_shared<TJobStore>(dir_.File("jobs.db"));
  TJobWorker other(otherStore, QZ_FAKE_LIBDIR);
  int ranHere = 0, ranThere = 0;
  // Both workers run a round at the same time in two threads. The counts must add up to 12, and
  // the sorted run order must match the submitted numbers with no repeats; job numbers from one
  // day rise with submission, so sorting gives submission order.
  std::thread there([&] { ranThere = other.RunDueJobs(FixedNow()); });
  ranHere = worker_->RunDueJobs(FixedNow());
  there.join();
  EXPECT_EQ(ranHere + ranThere, 12);
  std::vector<std::string> order = RunOrder();
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, jobs);
  for (const std::string& jobNo : jobs) EXPECT_EQ(Job(jobNo).status, kJobFinished);
}

TEST_F(JobWorkerTest, TheThreadRunsWhatARequestHandsIn) {
  std::mutex mutex;
  std::condition_variable doneCv;
  std::vector<std::string> done;
  // The callback runs on the worker's thread, so the list is guarded by the mutex and the waiting
  // test is woken through the condition variable.
  worker_->SetOnJobDone([&](const TJobRecord& job) {
    std::lock_guard<std::mutex> lock(mutex);
    done.push_back(job.jobNo + " " + job.status);
    doneCv.notify_all();
  });
  // An hour between rounds: only the request's wake can start this run.
  worker_->Start(3600000);
  const std::string jobNo = Submit(u"quiet");
  {
    std::unique_lock<std::mutex> lock(mutex);
    // The 60-second bound makes a missing wake fail the test instead of hanging it.
    ASSERT_TRUE(doneCv.wait_for(lock, std::chrono::seconds(60), [&] { return !done.empty(); }));
  }
  worker_->Stop();
  EXPECT_EQ(done, (std::vector<std::string>{jobNo + " FINISHED"}));
}

TEST_F(JobWorkerTest, TheServerListsJobsAndRunsThemWhenAsked) {
  const std::string ok = Submit(u"ok");
  const std::string bad = Submit(u"raise");
  // Through the server, a round returns how many jobs ran: 2, then 0 once both have ended.
  EXPECT_EQ(CallMethod(server_, "RunDueJobs", std::initializer_list<Variant>{}).AsInt(), 2);
  EXPECT_EQ(CallMethod(server_, "RunDueJobs", std::initializer_list<Variant>{}).AsInt(), 0);

  TDataPacket packet = ReadProvider(server_, kJobsProvider);
  ASSERT_EQ(packet.rows.size(), 2u);
  // Looks fields up by name, so column order does not matter. A missing name fails the test and
  // yields an empty Variant.
  auto field = [&](size_t row, const std::string& name) {
    for (size_t i = 0; i < packet.fieldNames.size(); ++i)
      if (packet.fieldNames[i] == name) return packet.rows[row][i];
    ADD_FAILURE() << "no field " << name;
    return Variant();
  };
  EXPECT_EQ(Utf8(field(0, "JOB_NO")), ok);
  EXPECT_EQ(Utf8(field(0, "STATUS")), "FINISHED");
  EXPECT_EQ(field(0, "PROGRESS").AsInt(), 100);
  EXPECT_EQ(Utf8(field(0, "OUTPUTS")), Folder(ok) + "KXVR24.pdf");
  EXPECT_EQ(Utf8(field(1, "STATUS")), "FAILED");
  EXPECT_EQ(Utf8(field(1, "ERROR_TEXT")), WideToUtf8(u"没有这张表"));

  // A server without a worker refuses to run jobs.
  Variant bare(DispatchPtr(std::make_shared<TdmPrintTally>(store_)));
  EXPECT_THROW(CallMethod(bare, "RunDueJobs", std::initializer_list<Variant>{}), EOleError);
}

}  // namespace
}  // namespace qz
