// QZFAKES.so: a server-side library for the worker's tests. What a run does
// is chosen by the first option value of the request (the run array's
// element 3, element 1 of it):
//   "ok"       reports progress, writes KXVR24.pdf and run.json listing it
//              and a file that is not there
//   "quiet"    writes run.json with no outputs and no progress
//   "record"   writes the run array as JSON into array.json and lists it
//   "stall"    reports odd progress (140, a word with stray bytes), then raises
//   "raise"    raises, with a reason in the error slot
//   "throwint" raises something that is not an exception
//   "error"    writes run.json with an error text
//   "printfail" writes KXVR24.pdf, then fails as a print without a printer
//              does: run.json lists the file with the error, and it raises
//   "escape"   lists an output outside the job's folder
//   "none"     returns without writing run.json
//   "hold"     runs on while the file "hold" is in the report folder (at
//              most two minutes), then as "quiet": a run a daemon is killed in
//   "nap"      waits a second, then as "quiet": an equal job of the benchmark
// Every run appends its job number to order.log in the report folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "contracts/svrcontract.h"
#include "jobserver/varjson.h"
#include "platform/sys/codepage.h"

namespace {

void (*g_proc)(void*, int, const char*) = nullptr;
void* g_ctx = nullptr;

void Progress(int percent, const char* stage) {
  if (g_proc) g_proc(g_ctx, percent, stage);
}

std::string ReportDir() {
  const char* env = std::getenv("QZ_REPORT_DIR");
  return std::string(env ? env : "/tmp/qz_reports") + "/";
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class TFakeController : public qz::TSvrController {
 public:
  std::u16string GetErrorText() override { return error_; }
  void Run(const qz::Variant& params) override {
    const std::string job = qz::VariantToUtf8(params[0]);
    const qz::Variant& options = params[3];
    const std::string command = qz::VariantToUtf8(options[options.LowBound()]);
    const std::string dir = ReportDir() + job + "/";
    ::mkdir(ReportDir().c_str(), 0700);
    ::mkdir(dir.c_str(), 0700);
    std::ofstream(ReportDir() + "order.log", std::ios::app) << job << "\n";
    auto runJson = [&](const std::string& outputs, const std::string& error) {
      WriteFile(dir + "run.json", "{\"job\": \"" + job + "\", \"outputs\": [" + outputs +
                                      "], \"rows\": 1, \"pages\": 1, \"printed\": \"\", \"slips\": [], "
                                      "\"error\": \"" +
                                      error + "\"}");
    };
    if (command == "ok") {
      Progress(10, "query");
      Progress(10, "query");
      Progress(60, "layout");
      Progress(90, "write");
      WriteFile(dir + "KXVR24.pdf", "%PDF-1.4\n");
      Progress(100, "done");
      runJson("\"KXVR24.pdf\", \"KXVR24.html\"", "");
    } else if (command == "quiet") {
      runJson("", "");
    } else if (command == "record") {
      WriteFile(dir + "array.json", qz::VariantToJson(params));
      runJson("\"array.json\"", "");
    } else if (command == "stall") {
      Progress(140, "lay\x01out\xff");
      throw std::runtime_error("fake: stalled");
    } else if (command == "raise") {
      error_ = u"没有这张表";
      throw std::runtime_error("fake: the query failed");
    } else if (command == "throwint") {
      throw 42;
    } else if (command == "error") {
      runJson("", "打印机不存在");
    } else if (command == "printfail") {
      WriteFile(dir + "KXVR24.pdf", "%PDF-1.4\n");
      runJson("\"KXVR24.pdf\"", "no default printer");
      error_ = u"no default printer";
      throw std::runtime_error("no default printer");
    } else if (command == "escape") {
      WriteFile(dir + "KXVR24.pdf", "%PDF-1.4\n");
      runJson("\"KXVR24.pdf\", \"../order.log\"", "");
    } else if (command == "hold") {
      for (int i = 0; i < 12000 && ::access((ReportDir() + "hold").c_str(), F_OK) == 0; ++i) ::usleep(10000);
      runJson("", "");
    } else if (command == "nap") {
      ::usleep(1000000);
      runJson("", "");
    } else if (command != "none") {
      throw std::runtime_error("fake: unknown command " + command);
    }
  }

 private:
  std::u16string error_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) qz::TSvrController* GetSvrController() {
  return new TFakeController();
}

extern "C" __attribute__((visibility("default"))) void SetProgressProc(void (*proc)(void*, int, const char*),
                                                                       void* ctx) {
  g_proc = proc;
  g_ctx = ctx;
}
