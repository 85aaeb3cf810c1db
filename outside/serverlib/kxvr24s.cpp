// KXVR24S.so: the program's server-side library, loaded by the condition
// form into its own process or by the job server's worker. Its export hands
// out a controller the caller owns and frees before unloading the library;
// the second export lets the caller follow a run's progress.
#include "serverlib/svrcontroller.h"

extern "C" __attribute__((visibility("default"))) qz::TSvrController* GetSvrController() {
  return new qz::TKXVR24SController();
}

extern "C" __attribute__((visibility("default"))) void SetProgressProc(void (*proc)(void* ctx, int percent,
                                                                                   const char* stage),
                                                                      void* ctx) {
  qz::SetReportProgress(proc, ctx);
}
