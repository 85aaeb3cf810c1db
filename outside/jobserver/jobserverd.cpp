// jobserverd: the job server as a daemon on the socket protocol.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dates/periodicplan.h"
#include "jobserver/dmprinttally.h"
#include "jobserver/jobdbplace.h"
#include "jobserver/jobserverclock.h"
#include "jobserver/jobserverconfig.h"
#include "jobserver/jobserverdaemon.h"
#include "jobserver/jobservermetrics.h"
#include "jobserver/outbox.h"
#include "platform/sys/eventlog.h"
#include "platform/sys/servicenotify.h"

namespace {

// Seconds from one "yyyy-mm-dd hh:nn:ss" to another, as text ("2s"); empty when either is missing.
std::string Duration(const std::string& from, const std::string& to) {
  auto seconds = [](const std::string& t) -> long long {
    int y, mo, d, h, mi, s;
    if (std::sscanf(t.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return -1;
    tm parts{};
    parts.tm_year = y - 1900;
    parts.tm_mon = mo - 1;
    parts.tm_mday = d;
    parts.tm_hour = h;
    parts.tm_min = mi;
    parts.tm_sec = s;
    return static_cast<long long>(timegm(&parts));
  };
  const long long a = seconds(from), b = seconds(to);
  return a < 0 || b < 0 ? std::string() : std::to_string(b - a) + "s";
}

// The settings file first (--config, else /etc/qz/jobserverd.conf), then the
// command line, the secrets and the log file. An exit status when the run
// ends here (an error, --help, --check), nothing to go on.
std::optional<int> ReadSettings(int argc, char** argv, qz::TJobServerOptions& options, qz::TEventLog& log) {
  const qz::TProgramArgs given = qz::ProgramArgs("jobserverd", qz::JobServerConfigKeys(),
                                                 std::vector<std::string>(argv + 1, argv + argc));
  std::string error =
      given.error.empty() ? given.Where(qz::ParseJobServerOptions(given.args, options)) : given.error;
  if (!error.empty()) {
    std::fprintf(stderr, "jobserverd: %s\nTry 'jobserverd --help'.\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(qz::JobServerUsage().c_str(), stdout);
    return 0;
  }
  if (std::string secrets = qz::ApplyJobServerSecrets(options, !given.checkOnly); !secrets.empty()) {
    std::fprintf(stderr, "jobserverd: %s\n", given.Where(secrets).c_str());
    return 2;
  }
  if (!options.logFile.empty() && !given.checkOnly) {
    if (std::string why = log.SetFile(options.logFile); !why.empty()) {
      std::fprintf(stderr, "jobserverd: %s\n", why.c_str());
      return 1;
    }
  }
  if (given.checkOnly) {
    if (!qz::TTimeZone::Load(options.timeZone)) {
      std::fprintf(stderr, "jobserverd: %s\n",
                   given.Where("unknown time zone '" + options.timeZone + "'").c_str());
      return 2;
    }
    std::printf("jobserverd: the settings of %s are good\n", given.configFile.c_str());
    return 0;
  }
  return std::nullopt;
}

// The job database, the libraries' folder and the company database the
// libraries find (set before any thread); the password tasks end the run
// here (their exit status).
std::optional<int> PlaceData(qz::TJobServerOptions& options) {
  if (!options.store.empty()) options.db = options.store;
  if (options.db.empty()) options.db = qz::DefaultJobServerDb();
  if (options.db.empty()) {
    std::fprintf(stderr, "jobserverd: %s\n", qz::kNoJobDatabasePlace);
    return 2;
  }
  if (!options.setPasswordUser.empty()) return qz::SetPasswordFromInput(options.db, options.setPasswordUser);
  if (options.initAdmin) return qz::InitAdminFrom(options.db, options.adminPasswordFile);
  if (options.libDir.empty()) options.libDir = qz::DefaultJobLibDir();
#ifdef QZ_JOBSERVER_SAMPLE_DB
  if (options.data.empty()) options.data = QZ_JOBSERVER_SAMPLE_DB;
#endif
  const char* erpDb = std::getenv("QZ_ERP_DB");
  if ((!erpDb || !*erpDb) && !options.data.empty()) setenv("QZ_ERP_DB", options.data.c_str(), 1);
  return std::nullopt;
}

// --list-periodic and --outbox: a list and the exit status; nothing when
// neither is asked.
std::optional<int> ListAndEnd(const qz::TJobServerOptions& options, const qz::TTimeZone& zone) {
  if (!options.listPeriodic && !options.listOutbox) return std::nullopt;
  try {
    if (options.listPeriodic) {
      qz::TJobWorker lister(std::make_shared<qz::TJobStore>(options.db), options.libDir);
      lister.SetTimeZone(zone);
      const std::vector<std::string> lines = lister.NextPeriodicRuns();
      for (const std::string& line : lines) std::printf("%s\n", line.c_str());
      if (lines.empty()) std::printf("jobserverd: no periodic jobs in %s\n", options.db.c_str());
      return 0;
    }
    // The notifications in the job store, as erpshell --outbox shows them.
    if (options.db.find("://") == std::string::npos && !std::filesystem::exists(options.db))
      throw std::runtime_error("no job database at " + options.db);
    qz::TJobStore listed(options.db);
    std::fputs(qz::FormatOutbox(qz::OutboxOf(listed, "")).c_str(), stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "jobserverd: %s\n", e.what());
    return 1;
  }
}

// Each ended job into the metrics, the event log and the output.
void SayJobEnded(const qz::TJobRecord& job, qz::TJobServerMetrics* metrics, qz::TEventLog& log) {
  if (metrics) metrics->JobEnded(job);
  qz::TEventLog::Fields fields = {{"job", job.jobNo},
                                  {"user", job.creator},
                                  {"programme", job.programme},
                                  {"status", job.status},
                                  {"duration", Duration(job.startTime, job.endTime)}};
  if (!job.errorText.empty()) fields.emplace_back("error", job.errorText);
  log.Write(job.status == qz::kJobFinished ? "info" : "warning", "job-ended", fields);
  // Texts from clients and libraries (an error naming a program id with a
  // line break) must not forge lines of the log.
  std::printf("jobserverd: job %s %s%s%s\n", qz::LogText(job.jobNo).c_str(), job.status.c_str(),
              job.errorText.empty() ? "" : ": ", qz::LogText(job.errorText).c_str());
  for (const std::string& path : job.outputs) std::printf("jobserverd:   %s\n", qz::LogText(path).c_str());
  std::fflush(stdout);
}

// The worker as the options set it up (not started yet).
std::shared_ptr<qz::TJobWorker> MakeWorker(const std::shared_ptr<qz::TJobStore>& store,
                                           const qz::TJobServerOptions& options, const qz::TTimeZone& zone,
                                           qz::TJobServerMetrics* metrics, qz::TEventLog& log) {
  auto worker = std::make_shared<qz::TJobWorker>(store, options.libDir);
  worker->SetTimeZone(zone);
  qz::TRunLimitTable limits;
  limits.defaults = {options.timeLimit, options.cpuLimit, options.memoryLimit};
  limits.ParsePrograms(options.programLimits);
  worker->SetRunLimits(limits);
  if (!options.programs.empty()) worker->SetPrograms(qz::SplitProgramList(options.programs));
  const unsigned processors = std::thread::hardware_concurrency();
  worker->SetWorkers(options.workers > 0 ? options.workers
                     : processors > 0    ? static_cast<int>(processors)
                                         : 1);
  worker->SetRetentionDays(options.keepDays);
  if (!options.clock.empty()) {
    worker->SetInstantClock(qz::MakeTestClock(options.clockStart, options.clockFactor));
    std::printf("jobserverd: test clock from %s UTC at %g times real time\n",
                qz::WallText(options.clockStart).c_str(), options.clockFactor);
  }
  // A shared store: other daemons' claims are judged by their leases.
  if (!store->IsFile()) worker->SetLease(options.leaseSeconds);
  if (int n = store->IsFile() ? worker->RecoverInterrupted() : 0)
    std::printf("jobserverd: %d job(s) found running from before were marked INTERRUPTED\n", n);
  worker->SetOnJobDone([metrics, &log](const qz::TJobRecord& job) { SayJobEnded(job, metrics, log); });
  return worker;
}

// What serves, where, and the worker's setting.
void SayServing(const qz::TJobServerOptions& options, const qz::TDispatchServer& server,
                const qz::TJobStore& store, const qz::TJobWorker* worker) {
  std::printf("jobserverd: serving %s on %s:%d%s, database %s\n", qz::kPrintTallyProgId,
              options.listen.c_str(), server.Port(), server.TlsConfigured() ? " over TLS" : "",
              store.Describe().c_str());
  if (worker)
    std::printf("jobserverd: worker running libraries from %s, company database %s; %d run(s) at once\n",
                options.libDir.c_str(),
                std::getenv("QZ_ERP_DB") ? std::getenv("QZ_ERP_DB") : "(QZ_ERP_DB not set)",
                worker->Workers());
  else
    std::printf("jobserverd: no worker (--no-worker): jobs wait\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  qz::TEventLog& log = qz::TEventLog::Process();
  log.SetProgram("jobserverd");
  qz::TJobServerOptions options;
  if (std::optional<int> ended = ReadSettings(argc, argv, options, log)) return *ended;
  if (std::optional<int> ended = PlaceData(options)) return *ended;

  // Blocked before any thread starts, so every thread inherits the mask and
  // only sigwait below sees the stop signals.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A client that goes away mid-reply must not end the server.
  signal(SIGPIPE, SIG_IGN);

  std::optional<qz::TTimeZone> zone = qz::TTimeZone::Load(options.timeZone);
  if (!zone) {
    std::fprintf(stderr, "jobserverd: unknown time zone '%s'\n", options.timeZone.c_str());
    return 2;
  }
  if (std::optional<int> ended = ListAndEnd(options, *zone)) return *ended;
  std::shared_ptr<qz::TJobStore> store;
  std::shared_ptr<qz::TJobWorker> worker;
  std::unique_ptr<qz::TDispatchServer> server;
  std::unique_ptr<qz::TJobServerMetrics> metrics;
  try {
    store = std::make_shared<qz::TJobStore>(options.db);
    if (!options.admins.empty()) {
      qz::TJobStoreSettings settings = store->Settings();
      settings.admins += (settings.admins.empty() ? "" : ",") + options.admins;
      store->SetSettings(settings);
    }
    if (options.metricsPort >= 0) metrics = std::make_unique<qz::TJobServerMetrics>(store);
    if (!options.noWorker) worker = MakeWorker(store, options, *zone, metrics.get(), log);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "jobserverd: %s\n", e.what());
    return 1;
  }
  try {
    server = qz::MakeJobDispatchServer(store, worker, options);
    if (metrics) metrics->Watch(*server);
    server->Start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "jobserverd: %s\n", e.what());
    if (options.port > 0 && options.port < 1024)
      std::fprintf(stderr, "jobserverd: ports below 1024 need privileges; choose another with --port\n");
    return 1;
  }
  SayServing(options, *server, *store, worker.get());
  int metricsPort = -1;
  if (metrics) {
    std::string why;
    metricsPort = metrics->Start("127.0.0.1", options.metricsPort, why);
    if (metricsPort < 0) {
      std::fprintf(stderr, "jobserverd: %s\n", why.c_str());
      server->Stop();
      return 1;
    }
  }
  log.Info("started", {{"address", options.listen},
                       {"port", std::to_string(server->Port())},
                       {"tls", server->TlsConfigured() ? "yes" : "no"},
                       {"store", store->Describe()},
                       {"worker", worker ? options.libDir : "none"}});
  if (worker) worker->Start(options.pollMs);
  if (metrics) {
    // Said once the health check answers ready, so whoever reads it may ask at once.
    metrics->SetReady(true);
    std::printf("jobserverd: health and metrics on http://127.0.0.1:%d/health and /metrics\n", metricsPort);
    std::fflush(stdout);
  }
  qz::NotifyServiceManager("READY=1");

  int sig = 0;
  sigwait(&stopSignals, &sig);
  qz::NotifyServiceManager("STOPPING=1");
  if (metrics) metrics->Stop();
  server->Stop();
  if (worker) worker->Stop();
  std::printf("jobserverd: stopped (signal %d)\n", sig);
  log.Info("stopped", {{"signal", std::to_string(sig)}});
  return 0;
}
