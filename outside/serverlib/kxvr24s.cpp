// KXVR24S.so: the program's server-side library, loaded by the condition
// form into its own process. Its one export hands out a controller the
// caller owns and frees before unloading the library.
#include "serverlib/svrcontroller.h"

extern "C" __attribute__((visibility("default"))) qz::TSvrController* GetSvrController() {
  return new qz::TKXVR24SController();
}
