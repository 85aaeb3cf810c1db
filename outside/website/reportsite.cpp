// reportsite: the web report site stand-in. Serves /Server/ReportView.aspx
// from the report folder on 127.0.0.1 (or the address given).
//   reportsite [--bind ADDRESS] [--port N] [--reports DIR] [--port-file FILE]
//              [--metrics-port N] [--config FILE] [--check-config]
// With --metrics-port, GET /metrics on http://127.0.0.1:N answers the
// site's figures in the scrape format (requests by status code, their
// durations) and GET /health "ready".
// The settings file (--config, else /etc/qz/reportsite.conf when it exists)
// holds the same options as "key = value" lines; the command line wins.
// Port 0 (the default) takes a free port; the port is printed as
// "reportsite: listening on http://ADDRESS:PORT" and written to --port-file.
#include <httplib.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include <thread>

#include "platform/sys/configfile.h"
#include "platform/sys/metrics.h"
#include "platform/sys/servicenotify.h"
#include "website/reportview.h"

namespace {
httplib::Server* server = nullptr;
httplib::Server* metricsServer = nullptr;
void Stop(int) {
  if (server) server->stop();
  if (metricsServer) metricsServer->stop();
}
// When the request on this thread began, on the monotonic clock.
thread_local std::chrono::steady_clock::time_point requestBegan;
}  // namespace

int main(int argc, char** argv) {
  qz::TProgramArgs given = qz::ProgramArgs("reportsite", {{"bind"}, {"port"}, {"reports"}, {"port-file"}, {"metrics-port"}},
                                           std::vector<std::string>(argv + 1, argv + argc));
  if (!given.error.empty()) {
    std::cerr << "reportsite: " << given.error << "\n";
    return 2;
  }
  std::vector<char*> args = given.Argv(argv[0]);
  argc = int(args.size()) - 1;
  argv = args.data();
  std::string bind = "127.0.0.1", reports, portFile;
  int port = 0, metricsPort = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--bind" && more) bind = argv[++i];
    else if ((a == "--port" || a == "--metrics-port") && more) {
      char* end = nullptr;
      const long p = std::strtol(argv[++i], &end, 10);
      if (!*argv[i] || *end || p < 0 || p > 65535) {
        std::cerr << "reportsite: " << given.Where("option " + a + " needs a number from 0 to 65535, not '" + argv[i] + "'")
                  << "\n";
        return 2;
      }
      (a == "--port" ? port : metricsPort) = int(p);
    }
    else if (a == "--reports" && more) reports = argv[++i];
    else if (a == "--port-file" && more) portFile = argv[++i];
    else {
      std::cerr << "usage: reportsite [--bind ADDRESS] [--port N] [--reports DIR] [--port-file FILE] [--metrics-port N]"
                   " [--config FILE]"
                   " [--check-config]\n";
      return 2;
    }
  }
  if (reports.empty()) {
    const char* env = std::getenv("QZ_REPORT_DIR");
    reports = env && *env ? env : "/tmp/qz_reports";
  }
  if (given.checkOnly) {
    std::cout << "reportsite: the settings of " << given.configFile << " are good" << std::endl;
    return 0;
  }
  // The layouts are looked for beside the reports, as KXVR24S keeps them.
  setenv("QZ_REPORT_DIR", reports.c_str(), 1);

  httplib::Server svr;
  server = &svr;
  svr.Get("/Server/ReportView.aspx", [&](const httplib::Request& req, httplib::Response& res) {
    qz::TSiteQuery query(req.params.begin(), req.params.end());
    // The multimap is ordered by key; the order of the keys does not matter here.
    const qz::TSiteAnswer a = qz::AnswerReportView(query, reports);
    res.status = a.status;
    if (!a.fileName.empty()) res.set_header("Content-Disposition", "attachment; filename=\"" + a.fileName + "\"");
    res.set_content(a.body, a.contentType.c_str());
  });
  // The figures: every request's status code and duration.
  qz::TMetrics metrics;
  metrics.Describe("qz_reportsite_requests_total", qz::TMetrics::TKind::Counter, "Requests answered, by status code");
  metrics.Describe("qz_reportsite_request_duration_seconds", qz::TMetrics::TKind::Histogram,
                   "How long requests took to answer");
  svr.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    requestBegan = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  svr.set_logger([&metrics](const httplib::Request&, const httplib::Response& res) {
    metrics.Add("qz_reportsite_requests_total", qz::TMetrics::Label("code", std::to_string(res.status)));
    metrics.Observe("qz_reportsite_request_duration_seconds", "",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - requestBegan).count());
  });
  httplib::Server metricsSvr;
  std::thread metricsThread;
  if (metricsPort >= 0) {
    metricsSvr.Get("/metrics", [&metrics](const httplib::Request&, httplib::Response& res) {
      res.set_content(metrics.Text(), "text/plain; version=0.0.4; charset=utf-8");
    });
    metricsSvr.Get("/health", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ready\n", "text/plain; charset=utf-8");
    });
    const int m = metricsPort ? (metricsSvr.bind_to_port("127.0.0.1", metricsPort) ? metricsPort : -1)
                              : metricsSvr.bind_to_any_port("127.0.0.1");
    if (m <= 0) {
      std::cerr << "reportsite: cannot listen on 127.0.0.1:" << metricsPort << " for the metrics\n";
      return 1;
    }
    metricsServer = &metricsSvr;
    metricsThread = std::thread([&metricsSvr] { metricsSvr.listen_after_bind(); });
    std::cout << "reportsite: health and metrics on http://127.0.0.1:" << m << "/health and /metrics" << std::endl;
  }
  svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.status == 404 && res.body.empty())
      res.set_content("<!DOCTYPE html><html><body><h1>Not found</h1></body></html>\n", "text/html; charset=utf-8");
  });
  // Stops the metrics' server and joins its thread, whatever way main ends.
  struct TJoin {
    httplib::Server& svr;
    std::thread& thread;
    ~TJoin() {
      svr.stop();
      if (thread.joinable()) thread.join();
    }
  } joinMetrics{metricsSvr, metricsThread};
  const int bound = port ? (svr.bind_to_port(bind.c_str(), port) ? port : -1) : svr.bind_to_any_port(bind.c_str());
  if (bound <= 0) {
    std::cerr << "reportsite: cannot listen on " << bind << ":" << port << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  if (!portFile.empty()) {
    std::ofstream(portFile + ".part") << bound << "\n";
    std::rename((portFile + ".part").c_str(), portFile.c_str());
  }
  std::cout << "reportsite: listening on http://" << bind << ":" << bound << std::endl;
  std::signal(SIGTERM, Stop);
  std::signal(SIGINT, Stop);
  // Bound: connections wait in the backlog until the loop below takes them.
  qz::NotifyServiceManager("READY=1");
  const bool served = svr.listen_after_bind();
  metricsServer = nullptr;
  return served ? 0 : 1;
}
