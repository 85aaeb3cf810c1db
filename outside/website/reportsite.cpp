// reportsite: the web report site stand-in. Serves /Server/ReportView.aspx
// from the report folder on 127.0.0.1 (or the address given).
//   reportsite [--bind ADDRESS] [--port N] [--reports DIR] [--port-file FILE]
// Port 0 (the default) takes a free port; the port is printed as
// "reportsite: listening on http://ADDRESS:PORT" and written to --port-file.
#include <httplib.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "platform/sys/servicenotify.h"
#include "website/reportview.h"

namespace {
httplib::Server* server = nullptr;
void Stop(int) {
  if (server) server->stop();
}
}  // namespace

int main(int argc, char** argv) {
  std::string bind = "127.0.0.1", reports, portFile;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--bind" && more) bind = argv[++i];
    else if (a == "--port" && more) port = std::atoi(argv[++i]);
    else if (a == "--reports" && more) reports = argv[++i];
    else if (a == "--port-file" && more) portFile = argv[++i];
    else {
      std::cerr << "usage: reportsite [--bind ADDRESS] [--port N] [--reports DIR] [--port-file FILE]\n";
      return 2;
    }
  }
  if (reports.empty()) {
    const char* env = std::getenv("QZ_REPORT_DIR");
    reports = env && *env ? env : "/tmp/qz_reports";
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
  svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.status == 404 && res.body.empty())
      res.set_content("<!DOCTYPE html><html><body><h1>Not found</h1></body></html>\n", "text/html; charset=utf-8");
  });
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
  return svr.listen_after_bind() ? 0 : 1;
}
