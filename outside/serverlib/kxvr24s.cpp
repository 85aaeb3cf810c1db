// KXVR24S.so: the program's server-side library, loaded by the condition
// form into its own process or by the job server's worker. Its export hands
// out a controller the caller owns and frees before unloading the library;
// the others let the caller follow a run's progress, page by page while the
// report is written, and stop it.
#include "serverlib/svrcontroller.h"

extern "C" __attribute__((visibility("default"))) qz::TSvrController* GetSvrController() {
  return new qz::TKXVR24SController();
}

extern "C" __attribute__((visibility("default"))) void SetProgressProc(void (*proc)(void* ctx, int percent,
                                                                                    const char* stage),
                                                                       void* ctx) {
  qz::SetReportProgress(proc, ctx);
}

extern "C" __attribute__((visibility("default"))) void SetPageProgressProc(
    void (*proc)(void* ctx, int written, int count), void* ctx) {
  qz::SetReportPagesProgress(proc, ctx);
}

extern "C" __attribute__((visibility("default"))) void CancelReport() {
  qz::CancelReport();
}
