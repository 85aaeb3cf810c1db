// Server-side libraries that misbehave, one per build of this file:
//   QZ_BAD_CRASH  writes through a null pointer
//   QZ_BAD_LOOP   computes for ever
//   QZ_BAD_HOG    allocates and touches memory without end
// Each first appends its job number to order.log in the report folder and
// reports a little progress, so a test sees that the run had begun.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "contracts/svrcontract.h"
#include "jobserver/varjson.h"
#include "platform/sys/codepage.h"

namespace {

void (*g_proc)(void*, int, const char*) = nullptr;
void* g_ctx = nullptr;

#if defined(QZ_BAD_CRASH)
// A real null write, also in a sanitizer build (which would report and exit
// instead of letting the process meet the signal).
__attribute__((no_sanitize("undefined"))) void WriteThroughNull() {
  volatile int* nothing = nullptr;
  *nothing = 1;
}
#endif

class TBadController : public qz::TSvrController {
 public:
  std::u16string GetErrorText() override { return {}; }
  void Run(const qz::Variant& params) override {
    const char* env = std::getenv("QZ_REPORT_DIR");
    const std::string dir = std::string(env ? env : "/tmp/qz_reports") + "/";
    ::mkdir(dir.c_str(), 0700);
    std::ofstream(dir + "order.log", std::ios::app) << qz::VariantToUtf8(params[0]) << "\n";
    if (g_proc) g_proc(g_ctx, 5, "begin");
#if defined(QZ_BAD_CRASH)
    WriteThroughNull();
#elif defined(QZ_BAD_LOOP)
    volatile unsigned long long n = 0;
    for (;;) n = n + 1;
#elif defined(QZ_BAD_HOG)
    std::vector<char*> blocks;
    for (;;) {
      char* block = new char[16 << 20];
      std::memset(block, 1, 16 << 20);
      blocks.push_back(block);
    }
#endif
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) qz::TSvrController* GetSvrController() {
  return new TBadController();
}

extern "C" __attribute__((visibility("default"))) void SetProgressProc(void (*proc)(void*, int, const char*),
                                                                       void* ctx) {
  g_proc = proc;
  g_ctx = ctx;
}
