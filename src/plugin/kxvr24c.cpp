// The library's start-up block: runs when a host loads KXVR24C.so. It only
// lists the library's class records in the shared runtime; everything else
// waits for the host's first call (GetController, Execute), so that loading
// the library starts no thread, reads no file and changes nothing of the
// process the host does not know about.
#include "controls/controlsinit.h"
#include "forms/formclasses.h"
#include "forms/kxvr24cf.h"
#include "platform/ui/buttons.h"
#include "platform/ui/classunload.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/mask.h"
#include "platform/ui/pagecontrol.h"
#include "plugin/dllrpctrller.h"

namespace {

// The runtime forgets the class records made by this library's code before
// that code goes. A static's destructor, not an unload block: it runs when
// the library is unloaded, and at exit before the runtime's own statics go
// (they were made before it).
struct TClassRecordsOfThisLibrary {
  ~TClassRecordsOfThisLibrary();
};

__attribute__((constructor)) void KXVR24CStartup() {
  using namespace qz;
  InitDLLRPCtrllerUnit();
  // The class-library classes the forms are built from, then ours.
  RegisterClasses({TForm::StaticClass(), TBitBtn::StaticClass(), TSpeedButton::StaticClass(),
                   TPanel::StaticClass(), TSplitter::StaticClass(), TMaskEdit::StaticClass(),
                   TPageControl::StaticClass(), TTabSheet::StaticClass()});
  RegisterControlClasses();
  RegisterFormClasses();
  frmBaseGeneClass = &NewFormOfClass<TfrmKXVR24>;
  static TClassRecordsOfThisLibrary records;
}

TClassRecordsOfThisLibrary::~TClassRecordsOfThisLibrary() {
  qz::UnregisterClassesOf(reinterpret_cast<const void*>(&KXVR24CStartup));
}

}  // namespace
