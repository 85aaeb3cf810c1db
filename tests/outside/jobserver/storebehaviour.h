// What every kind of job store does alike, written once and run against
// each back end: a test binary instantiates StoreBehaviour with a maker of
// fresh, empty stores of its kind (a file, a PostgreSQL database).
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "jobserver/jobstore.h"
#include "jobserver/outbox.h"
#include "platform/sys/datetime.h"

namespace qz::test {

// Answers where a new, empty store may be made (a file name or an address).
struct TStorePlace {
  std::string name;
  std::function<std::string()> make;
};

inline std::ostream& operator<<(std::ostream& os, const TStorePlace& p) {
  return os << p.name;
}

class StoreBehaviour : public ::testing::TestWithParam<TStorePlace> {
 protected:
  void SetUp() override {
    SetFixedClock(EncodeDate(2026, 3, 15) + EncodeTime(10, 20, 30, 0));
    place_ = GetParam().make();
    ASSERT_FALSE(place_.empty());
    // Cheap hashes and small caps, so each limit is reached in a few steps.
    settings_ = TJobStoreSettings::FromEnvironment();
    settings_.pwOps = 1;
    settings_.pwMem = 8192;
    settings_.maxSchemeText = 100;
    settings_.maxRequest = 1000;
    settings_.maxSchemesPerUser = 2;
  }
  void TearDown() override { SetFixedClock(std::nullopt); }

  std::unique_ptr<TJobStore> Open() { return std::make_unique<TJobStore>(place_, settings_); }

  static TJobRecord Job(const std::string& creator, const std::string& key = {}) {
    TJobRecord job;
    job.kind = "Request";
    job.programme = "KXVR24";
    job.creator = creator;
    job.status = kJobQueued;
    job.created = job.statusTime = job.runTime = "2026-03-15 10:20:30";
    job.params = "[]";
    job.requestKey = key;
    return job;
  }

  std::string place_;
  TJobStoreSettings settings_;
};

TEST_P(StoreBehaviour, NumbersJobsOnceAndAnswersARetriedKeyWithTheFirstNumber) {
  auto store = Open();
  TJobRecord a = Job("ZHANGWEI", "k-1"), again = Job("ZHANGWEI", "k-1"), other = Job("LIXIA", "k-1");
  TJobRecord plain1 = Job("ZHANGWEI"), plain2 = Job("ZHANGWEI");
  EXPECT_EQ(store->AddJob(a), "20260315000001");
  EXPECT_EQ(store->AddJob(again), "20260315000001") << "a retry with the same key";
  EXPECT_EQ(store->AddJob(other), "20260315000003") << "the key is the user's own";
  EXPECT_EQ(store->AddJob(plain1), "20260315000004");
  EXPECT_EQ(store->AddJob(plain2), "20260315000005") << "no key, no sameness";
  EXPECT_EQ(store->Jobs().size(), 4u);

  TJobRecord big = Job("ZHANGWEI");
  big.params = "[\"" + std::string(1000, 'x') + "\"]";
  try {
    store->AddJob(big);
    ADD_FAILURE() << "a request beyond the cap was stored";
  } catch (const EJobStoreError& e) {
    EXPECT_NE(std::string(e.what()).find("at most 1000"), std::string::npos) << e.what();
  }
  EXPECT_EQ(store->Jobs().size(), 4u);
}

TEST_P(StoreBehaviour, KeepsSchemesWithinTheirCaps) {
  auto store = Open();
  EXPECT_EQ(store->InsertScheme({"a", "ZHANGWEI", "KXVR24", "20260315", "p;", "v"}, false), "");
  EXPECT_NE(store->InsertScheme({"a", "ZHANGWEI", "KXVR24", "20260315", "p;", "w"}, false), "") << "exists";
  EXPECT_EQ(store->InsertScheme({"a", "ZHANGWEI", "KXVR24", "20260315", "p;", "w"}, true), "") << "replaced";
  EXPECT_EQ(store->Schemes("ZHANGWEI", "KXVR24").at(0).vCondition, "w");
  EXPECT_EQ(store->InsertScheme({"b", "ZHANGWEI", "KXVR11", "20260315", "p;", "v"}, false), "");
  const std::string full = store->InsertScheme({"c", "ZHANGWEI", "KXVR24", "20260315", "p;", "v"}, false);
  EXPECT_NE(full.find("the most allowed"), std::string::npos) << full;
  EXPECT_EQ(store->InsertScheme({"a", "ZHANGWEI", "KXVR24", "20260315", "p;", "x"}, true), "")
      << "replacing one adds none";
  const std::string big =
      store->InsertScheme({"d", "LIXIA", "KXVR24", "20260315", "p;", std::string(101, 'v')}, false);
  EXPECT_NE(big.find("100 bytes"), std::string::npos) << big;
  EXPECT_TRUE(store->Schemes("LIXIA", "KXVR24").empty());
  EXPECT_EQ(store->RenameScheme({"a", "ZHANGWEI", "KXVR24"}, {"z", "ZHANGWEI", "KXVR24"}), "");
  EXPECT_EQ(store->DeleteScheme({"z", "ZHANGWEI", "KXVR24"}), "");
  EXPECT_NE(store->DeleteScheme({"z", "ZHANGWEI", "KXVR24"}), "");
}

TEST_P(StoreBehaviour, ChecksPasswordsAgainstSaltedHashes) {
  // A new store starts with the users of its users file, here the sample data's.
  settings_.usersFile = QZ_JOBSERVER_SAMPLE_USERS;
  auto store = Open();
  EXPECT_TRUE(store->CheckPassword("ADMIN", "qz-admin-sample"));
  EXPECT_TRUE(store->CheckPassword("ZHANGWEI", "qz-zhangwei-sample"));
  EXPECT_FALSE(store->CheckPassword("ADMIN", "qz-zhangwei-sample"));
  EXPECT_FALSE(store->CheckPassword("NOBODY", ""));
  store->SetPassword("LIXIA", "first");
  store->SetPassword("ADMIN", "changed");
  auto reopened = Open();
  EXPECT_TRUE(reopened->CheckPassword("LIXIA", "first"));
  EXPECT_FALSE(reopened->CheckPassword("LIXIA", "First"));
  EXPECT_TRUE(reopened->CheckPassword("ADMIN", "changed"));
  EXPECT_FALSE(reopened->CheckPassword("ADMIN", "qz-admin-sample"));
  EXPECT_THROW(store->SetPassword("", "x"), EJobStoreError);
}

// Two stores on one place stand for two daemons: every job is claimed
// once, and a claim whose lease ran out goes back to the queue.
TEST_P(StoreBehaviour, ClaimsEachJobOnceAndReleasesClaimsWhoseLeaseRanOut) {
  // Runs of KXVR24 may be made again here (at least once); the default
  // follows below.
  TJobStoreSettings repeatable = settings_;
  repeatable.repeatable = "QZFAKE, KXVR24";
  auto first = std::make_unique<TJobStore>(place_, repeatable),
       second = std::make_unique<TJobStore>(place_, repeatable);
  constexpr int kJobs = 40;
  for (int i = 0; i < kJobs; ++i) {
    TJobRecord job = Job("ZHANGWEI");
    first->AddJob(job);
  }
  std::vector<std::string> claimed[2];
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w)
    workers.emplace_back([&, w] {
      TJobStore& store = w ? *second : *first;
      while (auto job = store.ClaimNextDue("2026-03-15 10:20:30", "w" + std::to_string(w)))
        claimed[w].push_back(job->jobNo);
    });
  for (auto& t : workers) t.join();
  std::set<std::string> all(claimed[0].begin(), claimed[0].end());
  all.insert(claimed[1].begin(), claimed[1].end());
  EXPECT_EQ(claimed[0].size() + claimed[1].size(), size_t{kJobs});
  EXPECT_EQ(all.size(), size_t{kJobs}) << "no job claimed twice";

  // w0 died holding its jobs (its lease is in the past); w1 lives.
  first->RenewLease("w0", -10);
  first->RenewLease("w1", 600);
  EXPECT_EQ(second->ReleaseExpiredLeases(), static_cast<int>(claimed[0].size()));
  EXPECT_EQ(second->ReleaseExpiredLeases(), 0);
  EXPECT_EQ(second->CountDue("2026-03-15 10:20:30"), static_cast<int>(claimed[0].size()));
  if (!claimed[0].empty()) {
    const std::string jobNo = claimed[0].front();
    EXPECT_FALSE(first->FinishJob(jobNo, "w0", kJobFinished, "", {}, "2026-03-15 10:21:00", ""))
        << "the dead worker's late end is not taken";
    std::optional<TJobRecord> rerun;
    while ((rerun = second->ClaimNextDue("2026-03-15 10:20:30", "w1")) && rerun->jobNo != jobNo) {
    }
    ASSERT_TRUE(rerun.has_value());
    EXPECT_EQ(rerun->attempts, 2);
    EXPECT_TRUE(second->FinishJob(jobNo, "w1", kJobFinished, "", {}, "2026-03-15 10:21:00", ""));
  }
  EXPECT_TRUE(claimed[1].empty() || second->FindJob(claimed[1].front())->status == kJobRunning)
      << "a living worker's claims stay";

  // By default a run whose lease ran out is not made again: at most once.
  auto plain = Open();
  TJobRecord last = Job("ZHANGWEI");
  const std::string once = plain->AddJob(last);
  int held = 0;
  while (auto job = plain->ClaimNextDue("2026-03-15 10:20:30", "w2")) ++held;
  EXPECT_TRUE(plain->ClaimHolds(once, "w2"));
  plain->RenewLease("w2", -10);
  EXPECT_FALSE(plain->ClaimHolds(once, "w2")) << "its own lease ran out: the library must not start";
  EXPECT_EQ(plain->ReleaseExpiredLeases(), held);
  EXPECT_EQ(plain->FindJob(once)->status, kJobInterrupted);
  EXPECT_EQ(plain->CountDue("2026-03-15 10:20:30"), 0) << "nothing goes back to the queue";
  EXPECT_FALSE(plain->FinishJob(once, "w2", kJobFinished, "", {}, "2026-03-15 10:21:00", ""));
}

// Every write of a run carries its claim: once the job went back to the
// queue and was claimed again (here by the same worker name, as a daemon
// paused past its lease and then resumed would), the older claim's
// progress and end are refused and the later claim's are kept.
TEST_P(StoreBehaviour, AnOlderClaimsWritesAreRefusedOnceALaterClaimHoldsTheJob) {
  const std::string now = "2026-03-15 10:20:30";
  TJobStoreSettings repeatable = settings_;
  repeatable.repeatable = "KXVR24";
  auto store = std::make_unique<TJobStore>(place_, repeatable);
  TJobRecord job = Job("ZHANGWEI");
  const std::string jobNo = store->AddJob(job);
  store->RenewLease("w0", 600);
  const auto first = store->ClaimNextDue(now, "w0");
  ASSERT_TRUE(first.has_value());
  const TRunClaim old{jobNo, "w0", first->attempts};
  EXPECT_TRUE(store->StartRun(old));
  EXPECT_TRUE(store->SetRunProgress(old, 10, "query"));

  store->RenewLease("w0", -10);
  ASSERT_EQ(store->ReleaseExpiredLeases(), 1);
  store->RenewLease("w0", 600);
  const auto again = store->ClaimNextDue(now, "w0");
  ASSERT_TRUE(again.has_value());
  ASSERT_EQ(again->jobNo, jobNo);
  const TRunClaim later{jobNo, "w0", again->attempts};
  EXPECT_TRUE(store->StartRun(later));
  EXPECT_FALSE(store->StartRun(old));
  EXPECT_FALSE(store->SetRunProgress(old, 90, "write"));
  EXPECT_FALSE(store->FinishRun(old, kJobFinished, "", {"/r/old.pdf"}, "2026-03-15 10:21:00", ""));
  EXPECT_TRUE(store->SetRunProgress(later, 20, "layout"));
  EXPECT_TRUE(store->FinishRun(later, kJobFailed, "no printer", {}, "2026-03-15 10:22:00", "no printer"));
  const TJobRecord kept = *store->FindJob(jobNo);
  EXPECT_EQ(kept.status, kJobFailed);
  EXPECT_EQ(kept.progress, 20);
  EXPECT_EQ(kept.stage, "layout");
  EXPECT_EQ(kept.errorText, "no printer");
  EXPECT_TRUE(kept.outputs.empty());
  EXPECT_FALSE(store->FinishRun(later, kJobFinished, "", {}, "2026-03-15 10:23:00", ""))
      << "an end is written once";

  // A worker whose lease ran out before its library began, the job not yet
  // taken over: the claim is handed back to the queue (nothing ran), not
  // left RUNNING under a worker that will not run it.
  auto plain = Open();
  TJobRecord next = Job("LIXIA");
  const std::string nextNo = plain->AddJob(next);
  const auto taken = plain->ClaimNextDue(now, "w1");
  ASSERT_TRUE(taken.has_value());
  ASSERT_EQ(taken->jobNo, nextNo);
  plain->RenewLease("w1", -10);
  EXPECT_FALSE(plain->StartRun({nextNo, "w1", taken->attempts}));
  EXPECT_EQ(plain->FindJob(nextNo)->status, kJobQueued);
  EXPECT_EQ(plain->CountDue(now), 1);
}

TEST_P(StoreBehaviour, MakesEachPeriodicRunOnceWhoeverAsks) {
  auto first = Open(), second = Open();
  TJobRecord parent = Job("ZHANGWEI");
  parent.periodic = true;
  parent.status = kJobScheduled;
  first->AddJob(parent);
  const TPeriodicState start{parent.jobNo, "UTC", 1000, 1000, "20260315", 0, ""};
  const int started = int{first->StartPeriodic(start)} + int{second->StartPeriodic(start)};
  EXPECT_EQ(started, 1);
  std::atomic<int> made{0};
  std::vector<std::thread> daemons;
  for (TJobStore* store : {first.get(), second.get()})
    daemons.emplace_back([&, store] {
      TJobRecord run = Job("ZHANGWEI");
      TPeriodicState next = start;
      next.nextAt = next.nextWall = 2000;
      next.runs = 1;
      if (!store->AddPeriodicRun(parent.jobNo, 1000, run, "20260315", next, false, "", "2026-03-15 10:20:30")
               .empty())
        ++made;
    });
  for (auto& t : daemons) t.join();
  EXPECT_EQ(made.load(), 1);
  EXPECT_EQ(second->PeriodicRuns(parent.jobNo).size(), 1u);
  EXPECT_EQ(second->PeriodicState(parent.jobNo)->nextAt, 2000);
}

// The outbox is part of the store: notices written by one daemon are listed
// by another, never written twice, and a mail is claimed for sending once.
TEST_P(StoreBehaviour, KeepsEachNoticeOnceAndClaimsEachMailOnce) {
  std::shared_ptr<TJobStore> first = Open(), second = Open();
  TJobRecord job = Job("ZHANGWEI");
  first->AddJob(job);
  job.status = kJobFinished;
  const std::string recipients =
      "<Root><R1 ID=\"ZHANGWEI\" Name=\"Zhang\" Mob=\"13800000101\" Mail=\"zw@example\" Msg=\"NYY\"/></Root>";
  EXPECT_EQ(TOutbox(first).Queue(job, recipients), 2);
  EXPECT_EQ(TOutbox(second).Queue(job, recipients), 0) << "reported again by another daemon";

  std::vector<TOutboxItem> listed = OutboxOf(*second, "ZHANGWEI");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].channel, "SMS");
  EXPECT_EQ(listed[1].channel, "MAIL");
  EXPECT_EQ(listed[1].address, "zw@example");
  EXPECT_EQ(listed[1].state, "UNSENT");
  EXPECT_EQ(listed[1].created, "2026-03-15 10:20:30");
  EXPECT_TRUE(OutboxOf(*second, "LIXIA").empty()) << "another user's jobs";

  EXPECT_TRUE(first->ClaimNotice(listed[1].id));
  EXPECT_FALSE(second->ClaimNotice(listed[1].id)) << "claimed once";
  first->SetNoticeState(listed[1].id, "SENT", "");
  listed = second->Notices(job.jobNo);
  EXPECT_EQ(listed.at(1).state, "SENT");
  EXPECT_FALSE(second->ClaimNotice(listed[1].id)) << "a sent mail is never sent again";
  EXPECT_EQ(FormatOutbox(listed).rfind("outbox 2\nnotice " + job.jobNo + " row 1 ZHANGWEI \"Zhang\" SMS", 0),
            0u);
}

}  // namespace qz::test
