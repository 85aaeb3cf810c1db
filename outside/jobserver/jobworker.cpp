#include "jobserver/jobworker.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "contracts/svrcontract.h"
#include "dates/daterules.h"
#include "dates/periodicplan.h"
#include "jobserver/outbox.h"
#include "jobserver/runreport.h"
#include "jobserver/varjson.h"
#include "platform/sys/codepage.h"
#include "platform/sys/ownplace.h"
#include "platform/sys/system.h"

namespace qz {

namespace {

// Worker objects of this process that are alive, by id: a RUNNING job of
// this process whose worker is not among them was left by one destroyed.
std::mutex g_liveMutex;
std::set<std::string> g_liveWorkers;
std::atomic<int> g_workerCount{0};

std::string Stamp(TDateTime t) {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", t);
}

// "yyyy-mm-dd hh:nn:ss" of a wall-clock time in seconds, and back (0 when
// the text is not one).
std::string WallStamp(int64_t wall) {
  int y, m, d, h, mi, sec;
  SplitWallSeconds(wall, y, m, d, h, mi, sec);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, h, mi, sec);
  return buf;
}
int64_t StampWall(const std::string& stamp) {
  int y, m, d, h, mi, sec;
  if (std::sscanf(stamp.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &y, &m, &d, &h, &mi, &sec) != 6) return 0;
  return WallSeconds(y, m, d, h, mi, sec);
}
int64_t DateTimeWall(TDateTime t) {
  int y, m, d, h, mi, sec, ms;
  DecodeDate(t, y, m, d);
  DecodeTime(t, h, mi, sec, ms);
  return WallSeconds(y, m, d, h, mi, sec);
}

// The note each run of a periodic job carries in the job list.
std::string PeriodicRunNote(int ordinal, const std::string& parent, const std::string& runDate) {
  return "run " + std::to_string(ordinal) + " of periodic job " + parent + ", run date " + runDate;
}

// What the job list says of a periodic job on its schedule, and the missed
// runs folded so far that it counts.
constexpr const char kFoldedNote[] = " missed run(s) folded";
std::string PeriodicListing(const TPeriodicRun& next, const std::string& zone, int runs, int folded) {
  std::string text =
      "next run " + WallText(next.wall) + " " + zone + "; " + std::to_string(runs) + " run(s) made";
  if (folded > 0) text += ", " + std::to_string(folded) + kFoldedNote;
  return text;
}
int FoldedIn(const std::string& listing) {
  const size_t at = listing.find(kFoldedNote);
  if (at == std::string::npos) return 0;
  size_t from = at;
  while (from > 0 && listing[from - 1] >= '0' && listing[from - 1] <= '9') --from;
  return from < at ? std::atoi(listing.c_str() + from) : 0;
}

// The request of one run of a periodic job: the stored request with its
// option values moved to the run date by the rules it carries
// ([environment, captions, values, schedule, rules]).
Variant PeriodicRunRequest(const Variant& request, const std::string& runDate) {
  if (!request.IsArray() || request.HighBound() - request.LowBound() < 4) return request;
  const int lo = request.LowBound();
  Variant run = request;
  run[lo + 2] = ApplyDateRules(VarArrayOf({request[lo + 2], request[lo + 3], request[lo + 4]}), runDate);
  return run;
}

bool IsProgramId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// A text from outside (an exception, the library's error slot) as UTF-8:
// kept when it already is, else read in the process code page.
std::string OutsideText(const std::string& bytes) {
  const std::u16string wide = Utf8ToWide(bytes);
  if (WideToUtf8(wide) == bytes) return bytes;
  return CodePageToUtf8(bytes, GetProcessCodePage());
}

// Is the worker that claimed a job still there? Workers of other machines
// cannot be asked and count as alive.
bool WorkerAlive(const std::string& worker) {
  const size_t first = worker.find(':');
  const size_t second = first == std::string::npos ? std::string::npos : worker.find(':', first + 1);
  if (second == std::string::npos) return false;  // not a worker's name: nobody runs it
  if (worker.substr(0, first) != GetComputerName()) return true;
  const long pid = std::strtol(worker.substr(first + 1, second - first - 1).c_str(), nullptr, 10);
  if (pid <= 0) return false;
  if (pid == static_cast<long>(getpid())) {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    return g_liveWorkers.count(worker) > 0;
  }
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Element i (1-based) of the environment array, or empty.
Variant EnvElement(const Variant& env, int index) {
  if (!env.IsArray() || env.DimCount() != 1) return {};
  const int pos = env.LowBound() + index - 1;
  if (pos < env.LowBound() || pos > env.HighBound()) return {};
  return env[pos];
}

std::string EnvText(const Variant& env, int index) {
  const Variant v = EnvElement(env, index);
  if (v.IsEmpty() || v.IsNull() || v.IsArray()) return {};
  try {
    return VariantToUtf8(v);
  } catch (const std::exception&) {
    return {};
  }
}

Variant Wide(const std::string& utf8) {
  return Variant(Utf8ToWide(utf8));
}

// The run array the plug-in's direct query builds, made from the stored
// request: for program kinds other than "B" [job number, job item number,
// output kinds, option values, server class name, user id, company id,
// kind, extension name, product id, ordinary-run flag 1, code page]; for
// "B" [job number, output kinds, option values, user id, server class name,
// extension name, product id]. Where the direct query sends the number 1,
// a queued job sends the output kinds the user chose (environment element
// 13; 1, the report file, when the request has none). The request does not
// carry the client's product id (0 here) or its code page (the worker's own).
Variant BuildRunArray(const TJobRecord& job, const Variant& request) {
  if (!request.IsArray() || request.DimCount() != 1 || request.HighBound() - request.LowBound() < 2)
    throw std::runtime_error("the stored request is not a request array");
  const int low = request.LowBound();
  const Variant& env = request[low];
  const Variant& optionValues = request[low + 2];
  const std::string itemNo = job.jobNo.substr(0, 8) + "0001";
  std::string kind = EnvText(env, 9);
  for (char& c : kind)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  const Variant serverClass = Wide(EnvText(env, 8));
  const Variant extName = Wide(EnvText(env, 14));
  const Variant user = Wide(job.creator), company = Wide(job.company);
  int outputKinds = 1;
  try {
    const Variant kinds = EnvElement(env, 13);
    if (kinds.Kind() == VarKind::Integer || kinds.Kind() == VarKind::Int64) outputKinds = kinds.AsInt() & 7;
  } catch (const std::exception&) {
  }
  if (outputKinds == 0) outputKinds = 1;
  if (kind == "B")
    return VarArrayOf(
        {Wide(job.jobNo), Variant(outputKinds), optionValues, user, serverClass, extName, Variant(0)});
  return VarArrayOf({Wide(job.jobNo), Wide(itemNo), Variant(outputKinds), optionValues, serverClass, user,
                     company, Wide(kind), extName, Variant(0), Variant(1),
                     Wide(std::to_string(GetProcessCodePage()))});
}

// Progress of the run in hand, written on its job row.
struct TProgressTarget {
  TJobStore* store = nullptr;
  TRunClaim claim;
  int lastPercent = -1;
  std::string lastStage;
};

void OnProgress(void* ctx, int percent, const char* stage) {
  auto* target = static_cast<TProgressTarget*>(ctx);
  if (!target) return;
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  // A short ASCII word: anything else from the library is left out.
  std::string word;
  for (const char* p = stage; p && *p && word.size() < 32; ++p)
    if (*p > ' ' && *p < 127) word += *p;
  if (percent == target->lastPercent && word == target->lastStage) return;
  target->lastPercent = percent;
  target->lastStage = word;
  try {
    target->store->SetRunProgress(target->claim, percent, word);
  } catch (const std::exception&) {
    // A busy file costs a progress figure, never the run.
  }
}

// The last line a run wrote to its log (at most 200 bytes of its end).
std::string LastLine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  if (last.size() > 200) last = last.substr(last.size() - 200);
  return OutsideText(last);
}

// Notices whose send failed before are tried again when their time comes.
void RetryNotices(const std::shared_ptr<TJobStore>& store) {
  try {
    TOutbox(store).Deliver();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "jobserver: the notices: %s\n", e.what());
  }
}

}  // namespace

TJobWorker::TJobWorker(std::shared_ptr<TJobStore> store, std::string libDir, TClock clock)
    : store_(std::move(store)),
      libDir_(std::move(libDir)),
      clock_(clock ? std::move(clock) : TClock(Now)),
      zone_(TTimeZone::Load("").value_or(TTimeZone::Utc())) {
  if (!libDir_.empty() && libDir_.back() != '/') libDir_ += '/';
  id_ = GetComputerName() + ":" + std::to_string(getpid()) + ":" + std::to_string(++g_workerCount);
  std::lock_guard<std::mutex> lock(g_liveMutex);
  g_liveWorkers.insert(id_);
}

TJobWorker::~TJobWorker() {
  Stop();
  StopLease();
  std::lock_guard<std::mutex> lock(g_liveMutex);
  g_liveWorkers.erase(id_);
}

void TJobWorker::SetOnJobDone(TJobDone done) {
  std::lock_guard<std::mutex> lock(runMutex_);
  onJobDone_ = std::move(done);
}

std::string TJobWorker::ReportDir() {
  const char* env = std::getenv("QZ_REPORT_DIR");
  std::string dir = env && *env ? env : UserStatePath("qz_reports");
  if (dir.back() != '/') dir += '/';
  return dir;
}

void TJobWorker::SetRunLimits(TRunLimitTable limits) {
  std::lock_guard<std::mutex> lock(runMutex_);
  limits_ = std::move(limits);
}

void TJobWorker::SetRunner(std::string runner) {
  std::lock_guard<std::mutex> lock(runMutex_);
  runner_ = std::move(runner);
}

void TJobWorker::SetPrograms(std::vector<std::string> programs) {
  std::lock_guard<std::mutex> lock(runMutex_);
  programs_ = std::set<std::string>(programs.begin(), programs.end());
  programsSet_ = true;
}

bool TJobWorker::Registered(const std::string& programme) const {
  if (programsSet_) return programs_.count(programme) > 0;
  std::string text, why;
  if (ReadRegularFile(libDir_ + "programs.list", text, why) != TFileRead::Ok) return false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t'))
      line.pop_back();
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.erase(0, 1);
    if (!line.empty() && line[0] != '#' && line == programme) return true;
  }
  return false;
}

int TJobWorker::RecoverInterrupted() {
  // Mostly none: asked first, so a start with nothing to recover reads no job.
  if (!store_->AnyJobIn(kJobRunning)) return 0;
  int count = 0;
  const std::string when = NowStamp();
  for (const TJobRecord& job : store_->Jobs(kJobRunning)) {
    // Direct runs (Request1) are RUNNING in their client, not in a worker.
    if (job.kind != "Request" || WorkerAlive(job.worker)) continue;
    const std::string text = "the run was interrupted (its worker " +
                             (job.worker.empty() ? std::string("is unknown") : job.worker + " ended") +
                             "); it is not run again";
    if (store_->InterruptJob(job.jobNo, job.worker, text, when)) ++count;
  }
  return count;
}

int TJobWorker::CountDue(TDateTime now) {
  return store_->CountDue(Stamp(now));
}

int TJobWorker::RunDueJobs(TDateTime now) {
  const int64_t wall = DateTimeWall(now);
  // A reading of the hour the clock repeats names two instants: the one
  // nearer the worker's clock.
  int64_t instant = zone_.LocalToInstant(wall);
  const int64_t later = wall - zone_.OffsetAt(instant + 86400);
  if (later > instant && zone_.InstantToLocal(later) == wall) {
    const int64_t clock = NowInstant();
    if (std::llabs(later - clock) < std::llabs(instant - clock)) instant = later;
  }
  std::lock_guard<std::mutex> lock(runMutex_);
  PlanPeriodicRuns(instant);
  const int ran = RunClaimed(Stamp(now));
  RetryNotices(store_);
  return ran;
}

int TJobWorker::RunDueJobsAt(int64_t instant) {
  std::lock_guard<std::mutex> lock(runMutex_);
  if (sibling_) return RunClaimed(WallStamp(zone_.InstantToLocal(instant)));
  PlanPeriodicRuns(instant);
  const int ran = RunClaimed(WallStamp(zone_.InstantToLocal(instant)));
  RetryNotices(store_);
  if (retentionDays_ > 0 && (!purged_ || instant - lastPurge_ >= 600 || instant < lastPurge_)) {
    purged_ = true;
    lastPurge_ = instant;
    try {
      RemoveOldJobs(instant);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "jobserver: removing old jobs: %s\n", e.what());
    }
  }
  return ran;
}

void TJobWorker::SetRetentionDays(int days) {
  retentionDays_ = days < 0 ? 0 : days;
}

int TJobWorker::RemoveOldJobs(int64_t instant) {
  if (retentionDays_ <= 0) return 0;
  const std::string before = WallStamp(zone_.InstantToLocal(instant - int64_t{retentionDays_} * 86400));
  // Nothing is removed through a folder someone else may change.
  const bool ownFolder = PrepareOwnFolder(ReportDir()).empty();
  const std::vector<TJobRecord> removed = store_->PurgeEnded(before);
  for (const TJobRecord& job : removed) {
    if (!ownFolder || job.jobNo.empty() || job.jobNo.find('/') != std::string::npos) continue;
    std::error_code ignored;
    std::filesystem::remove_all(ReportDir() + job.jobNo, ignored);
  }
  return static_cast<int>(removed.size());
}

void TJobWorker::RemoveLeftovers(const std::string& folder, const std::vector<std::string>& outputs) {
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
    const std::string path = entry.path().string();
    const std::string name = entry.path().filename().string();
    if (name == "run.log" || !entry.is_regular_file(failed) || entry.is_symlink(failed)) continue;
    bool listed = false;
    for (const std::string& output : outputs) listed = listed || output == path;
    if (!listed) std::filesystem::remove(entry.path(), failed);
  }
}

void TJobWorker::SetWorkers(int count) {
  workers_ = count < 1 ? 1 : count;
}

std::unique_ptr<TJobWorker> TJobWorker::MakeSibling() {
  auto sibling = std::make_unique<TJobWorker>(store_, libDir_, clock_);
  sibling->sibling_ = true;
  sibling->instantClock_ = instantClock_;
  sibling->zone_ = zone_;
  sibling->onJobDone_ = onJobDone_;
  sibling->limits_ = limits_;
  sibling->runner_ = runner_;
  sibling->programs_ = programs_;
  sibling->programsSet_ = programsSet_;
  return sibling;
}

int TJobWorker::RunDueJobsNow() {
  return RunDueJobsAt(NowInstant());
}

void TJobWorker::SetInstantClock(TInstantClock clock) {
  instantClock_ = std::move(clock);
}

int64_t TJobWorker::NowInstant() const {
  if (instantClock_) return instantClock_();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

std::string TJobWorker::NowStamp() const {
  return instantClock_ ? WallStamp(zone_.InstantToLocal(instantClock_())) : Stamp(clock_());
}

int TJobWorker::RunClaimed(const std::string& stamp) {
  int count = 0;
  while (std::optional<TJobRecord> job = store_->ClaimNextDue(stamp, id_)) {
    RunJob(*job);
    ++count;
  }
  return count;
}

void TJobWorker::SetTimeZone(TTimeZone zone) {
  std::lock_guard<std::mutex> lock(runMutex_);
  zone_ = std::move(zone);
}

std::vector<std::string> TJobWorker::NextPeriodicRuns() {
  std::vector<std::string> lines;
  for (const TJobRecord& job : store_->PeriodicJobs()) {
    std::string line = job.jobNo + " " + job.programme + " " + job.creator + " ";
    std::optional<TPeriodicState> state = store_->PeriodicState(job.jobNo);
    if (!state) {
      // Not planned yet: where the first run will be.
      std::optional<TPeriodicPlan> plan;
      try {
        plan = TPeriodicPlan::FromSchedule(JsonToVariant(job.schedule));
      } catch (const std::exception&) {
      }
      const std::optional<TPeriodicRun> first =
          plan ? plan->First(zone_, StampWall(job.runTime)) : std::nullopt;
      if (first)
        state = TPeriodicState{job.jobNo, zone_.Name(), first->at, first->wall, first->runDate, 0, ""};
    }
    if (state)
      line += "next " + WallText(state->nextWall) + " " + state->zone + ", " + std::to_string(state->runs) +
              " run(s) made";
    else
      line += "has no next run (its schedule cannot be read)";
    lines.push_back(line);
  }
  return lines;
}

int TJobWorker::PlanPeriodicRuns(int64_t instant) {
  int added = 0;
  for (const TJobRecord& job : store_->PeriodicJobs()) PlanPeriodicJob(job, instant, added);
  return added;
}

void TJobWorker::PlanPeriodicJob(const TJobRecord& job, int64_t instant, int& added) {
  const std::string when = WallStamp(zone_.InstantToLocal(instant));
  std::string why;
  std::optional<TPeriodicPlan> plan;
  try {
    plan = TPeriodicPlan::FromSchedule(JsonToVariant(job.schedule), &why);
  } catch (const std::exception& e) {
    why = e.what();
  }
  if (!plan) {
    store_->UpdateJobStatus(job.jobNo, kJobFailed, "the schedule cannot be read: " + why, when);
    return;
  }
  std::optional<TPeriodicState> state = store_->PeriodicState(job.jobNo);
  if (!state) {
    const std::optional<TPeriodicRun> first = plan->First(zone_, StampWall(job.runTime));
    if (!first || !plan->Within(*first, 1)) {
      store_->UpdateJobStatus(job.jobNo, kJobFinished, "the schedule has no run", when);
      return;
    }
    if (store_->StartPeriodic({job.jobNo, zone_.Name(), first->at, first->wall, first->runDate, 0, ""}))
      store_->SetPeriodicListing(job.jobNo, WallStamp(first->wall),
                                 PeriodicListing(*first, zone_.Name(), 0, 0));
    state = store_->PeriodicState(job.jobNo);
    if (!state) return;
  }
  if (state->nextAt > instant) return;
  std::optional<TTimeZone> zone = state->zone == zone_.Name() ? zone_ : TTimeZone::Load(state->zone);
  if (!zone) {
    store_->UpdateJobStatus(job.jobNo, kJobFailed, "unknown time zone " + state->zone, when);
    return;
  }
  // Runs missed while no worker ran: only the latest of them is made.
  const int ordinal = state->runs + 1;
  const TPeriodicPlan::TDue dueNow =
      plan->DueAt({state->nextAt, state->nextWall, state->nextDate}, *zone, instant, ordinal);
  const TPeriodicRun& due = dueNow.run;
  const std::optional<TPeriodicRun>& next = dueNow.after;
  const bool ended = !next || !plan->Within(*next, ordinal + 1);

  TJobRecord run = job;
  run.jobNo.clear();
  run.mode = 1;
  run.periodic = false;
  run.schedule.clear();
  run.runTime = WallStamp(due.wall);
  run.status = kJobQueued;
  run.statusTime = run.created = when;
  run.message = PeriodicRunNote(ordinal, job.jobNo, due.runDate);
  try {
    run.params = VariantToJson(PeriodicRunRequest(JsonToVariant(job.params), due.runDate));
  } catch (const std::exception& e) {
    store_->UpdateJobStatus(job.jobNo, kJobFailed,
                            std::string("the stored request cannot be read: ") + e.what(), when);
    return;
  }
  TPeriodicState moved = *state;
  moved.runs = ordinal;
  if (next) moved.nextAt = next->at, moved.nextWall = next->wall, moved.nextDate = next->runDate;
  // The job list shows the next run and counts the runs folded into this one.
  const int folded = FoldedIn(job.message) + dueNow.due - 1;
  std::string endText = "the schedule ended after " + std::to_string(ordinal) + " run(s)";
  if (folded > 0) endText += ", " + std::to_string(folded) + kFoldedNote;
  if (store_->AddPeriodicRun(job.jobNo, state->nextAt, run, due.runDate, moved, ended, endText, when).empty())
    return;
  ++added;
  if (!ended)
    store_->SetPeriodicListing(job.jobNo, WallStamp(next->wall),
                               PeriodicListing(*next, state->zone, ordinal, folded));
}

void TJobWorker::RunJob(const TJobRecord& job) {
  // A worker paused past its lease after the claim may have lost the job to
  // another (or to INTERRUPTED): the library starts only on a claim that
  // holds. (Its progress and end are recorded only while the job is still
  // RUNNING under this claim: SetRunProgress, FinishRun.)
  const TRunClaim claim{job.jobNo, id_, job.attempts};
  if (!store_->StartRun(claim)) {
    std::fprintf(stderr, "jobserver: job %s is no longer this worker's (its lease ran out); not run\n",
                 job.jobNo.c_str());
    return;
  }
  std::string error, message;
  std::vector<std::string> outputs;
  const std::string folder = ReportDir() + job.jobNo + "/";
  // Nothing is removed, read or run through a folder someone else may change.
  const std::string refused = PrepareOwnFolder(ReportDir());
  // A run.json left from an older job file with the same number must not
  // be taken for this run's.
  if (refused.empty()) DeleteFile(folder + "run.json");

  TProgressTarget progress;
  progress.store = store_.get();
  progress.claim = claim;
  std::string cancelledBy;
  try {
    if (!refused.empty()) throw std::runtime_error("the report folder is refused: " + refused);
    Variant runArray = BuildRunArray(job, JsonToVariant(job.params));
    // The program id picks a file: nothing but a plain name may reach the
    // path, and only a program registered with the server is run.
    if (!IsProgramId(job.programme))
      throw std::runtime_error("the program id '" + job.programme + "' is not a name");
    if (!Registered(job.programme))
      throw std::runtime_error("program " + job.programme + " is not registered with the job server");
    const std::string library = libDir_ + job.programme + "S.so";
    if (!FileExists(library))
      throw std::runtime_error("the server-side library " + library + " is not there");
    // The run happens in a process of its own: whatever the library does
    // there, this worker records it and goes on.
    ::mkdir(folder.c_str(), 0700);
    TRunRequest run;
    run.runner = runner_.empty() ? DefaultJobRunner() : runner_;
    run.library = library;
    run.jobNo = job.jobNo;
    run.runArrayJson = VariantToJson(runArray);
    run.logFile = folder + "run.log";
    run.limits = limits_.For(job.programme);
    const TRunOutcome outcome = RunSupervised(
        run, [&](int percent, const std::string& stage) { OnProgress(&progress, percent, stage.c_str()); },
        [&] {
          try {
            cancelledBy = store_->CancelAsked(job.jobNo);
          } catch (const std::exception&) {
            // A busy or absent database does not end a run.
          }
          return !cancelledBy.empty();
        });
    error = outcome.error;
    if (!outcome.completed && !outcome.cancelled) {
      const std::string last = LastLine(run.logFile);
      if (!last.empty()) error += "; its last output: " + last;
    }
    // The end of the child, after what it wrote itself.
    if (std::FILE* log = std::fopen(run.logFile.c_str(), "a")) {
      if (outcome.signal)
        std::fprintf(log, "qz-jobrunner: ended by signal %d\n", outcome.signal);
      else
        std::fprintf(log, "qz-jobrunner: exit status %d\n", outcome.exitStatus);
      std::fclose(log);
    }
  } catch (const std::exception& e) {
    error = OutsideText(e.what());
  }
  if (!cancelledBy.empty()) {
    // Ended on request: what it made so far is not a result.
    std::error_code ignored;
    if (refused.empty()) std::filesystem::remove_all(folder, ignored);
    RecordEnd(claim, job, kJobCancelled, "cancelled by " + cancelledBy + " while it ran", {}, "");
    return;
  }

  // A failed step keeps the outputs made before it (a report written, then
  // the printer missing): they are listed with the failure.
  TRunReport report = ReadRunReport(folder, job.jobNo);
  outputs = std::move(report.outputs);
  if (error.empty()) {
    error = report.error;
    if (!report.present) message = "the library listed no output files (no run.json)";
  }
  // What else a failed run left in its folder is no result of it.
  if (!error.empty() && refused.empty()) RemoveLeftovers(folder, outputs);
  RecordEnd(claim, job, error.empty() ? kJobFinished : kJobFailed, error, outputs, message);
}

void TJobWorker::RecordEnd(const TRunClaim& claim, const TJobRecord& job, const std::string& status,
                           const std::string& error, const std::vector<std::string>& outputs,
                           const std::string& message) {
  // A run of a periodic job keeps its note beside what the run says.
  std::string said = error.empty() ? message : error;
  try {
    if (const auto of = store_->PeriodicRunOf(job.jobNo)) {
      const std::string note = PeriodicRunNote(of->ordinal, of->parent, of->runDate);
      said = said.empty() ? note : note + "; " + said;
    }
  } catch (const std::exception&) {
    // The database is away: the end is recorded below, when it is back.
  }
  // The run happened: its end must be recorded, also across a database
  // that is away for a while (else another daemon would run it again).
  for (auto pause = std::chrono::milliseconds(100);;
       pause = std::min(pause * 2, std::chrono::milliseconds(5000))) {
    try {
      store_->FinishRun(claim, status, error, outputs, NowStamp(), said);
      break;
    } catch (const EJobStoreUnavailable& e) {
      std::fprintf(stderr, "jobserver: the end of job %s waits for the database: %s\n", job.jobNo.c_str(),
                   e.what());
      std::unique_lock<std::mutex> lock(threadMutex_);
      if (wake_.wait_for(lock, pause, [this] { return stopping_; })) return;
    }
  }
  std::optional<TJobRecord> done = store_->FindJob(job.jobNo);
  if (!done) return;
  // Its recipients hear of the end; the outbox (in the job store, on
  // either engine) keeps each notice once.
  try {
    TOutbox(store_).JobEnded(*done);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "jobserver: the notifications of job %s: %s\n", job.jobNo.c_str(), e.what());
  }
  if (onJobDone_) onJobDone_(*done);
}

void TJobWorker::Start(int pollMs) {
  Stop();
  if (!sibling_) {
    std::lock_guard<std::mutex> lock(siblingsMutex_);
    siblings_.clear();
    std::vector<std::string> leased = {id_};
    for (int i = 1; i < workers_; ++i) {
      siblings_.push_back(MakeSibling());
      leased.push_back(siblings_.back()->Id());
    }
    // The siblings' leases are this worker's to keep; each holds before
    // its worker claims anything.
    if (leaseSeconds_ > 0) {
      store_->RenewLeases(leased, leaseSeconds_);
      std::lock_guard<std::mutex> leaseLock(leaseMutex_);
      leased_ = std::move(leased);
    }
    for (auto& sibling : siblings_) sibling->Start(pollMs);
  }
  {
    std::lock_guard<std::mutex> lock(threadMutex_);
    stopping_ = false;
    woken_ = true;
  }
  thread_ = std::thread([this, pollMs] {
    std::unique_lock<std::mutex> lock(threadMutex_);
    while (!stopping_) {
      woken_ = false;
      lock.unlock();
      try {
        RunDueJobsNow();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "job worker: %s\n", e.what());
      }
      lock.lock();
      wake_.wait_for(lock, std::chrono::milliseconds(pollMs), [this] { return stopping_ || woken_; });
    }
  });
}

void TJobWorker::Stop() {
  {
    std::lock_guard<std::mutex> lock(threadMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  {
    std::lock_guard<std::mutex> lock(siblingsMutex_);
    for (auto& sibling : siblings_) sibling->Stop();
  }
  if (thread_.joinable()) thread_.join();
}

void TJobWorker::SetLease(int seconds) {
  StopLease();
  leaseSeconds_ = seconds;
  {
    std::lock_guard<std::mutex> lock(leaseMutex_);
    leaseStopping_ = false;
    if (leased_.empty()) leased_ = {id_};
  }
  store_->RenewLease(id_, seconds);
  leaseThread_ = std::thread([this, seconds] {
    // Rounds at a steady pace, a third of the lease apart whatever a round
    // took: a slow round is followed at once by the next renewal.
    const auto period = std::chrono::milliseconds(seconds * 1000 / 3);
    auto next = std::chrono::steady_clock::now() + period;
    std::unique_lock<std::mutex> lock(leaseMutex_);
    while (!leaseWake_.wait_until(lock, next, [this] { return leaseStopping_; })) {
      const std::vector<std::string> leased = leased_;
      lock.unlock();
      next = std::max(next + period, std::chrono::steady_clock::now());
      try {
        // Its own workers' leases first, then the others' that ran out.
        store_->RenewLeases(leased, seconds);
        if (int released = store_->ReleaseExpiredLeases()) {
          std::fprintf(stderr, "job worker: %d job(s) of a worker that stopped were put back in the queue\n",
                       released);
          Wake();
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "job worker: lease: %s\n", e.what());
      }
      lock.lock();
    }
  });
}

void TJobWorker::StopLease() {
  {
    std::lock_guard<std::mutex> lock(leaseMutex_);
    leaseStopping_ = true;
  }
  leaseWake_.notify_all();
  if (leaseThread_.joinable()) leaseThread_.join();
}

void TJobWorker::Wake() {
  {
    std::lock_guard<std::mutex> lock(threadMutex_);
    woken_ = true;
  }
  wake_.notify_all();
  std::lock_guard<std::mutex> lock(siblingsMutex_);
  for (auto& sibling : siblings_) sibling->Wake();
}

}  // namespace qz
