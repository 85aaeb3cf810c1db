// The library's start-up block: runs when the shell loads KXVR24C.so.
#include <dlfcn.h>

#include "controls/controlsinit.h"
#include "forms/formclasses.h"
#include "forms/kxvr24cf.h"
#include "platform/sys/system.h"
#include "platform/ui/buttons.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/mask.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/uiwarmup.h"
#include "plugin/dllrpctrller.h"
#include "plugin/serverwarmup.h"
#include "services/quorvaneini.h"

namespace {

__attribute__((constructor)) void KXVR24CStartup() {
  using namespace qz;
  // Fonts, code-page tables and the in-process job server get ready while
  // the shell goes on to Execute.
  StartUiWarmUp(TWarmUpCaller::LibraryStartUp);
  {
    // The loading thread is the one that runs the forms: its block of this
    // library's thread-local variables is made now, while the loader's lock
    // is held anyway (the first use of one makes it, and registers its
    // clean-up, under that lock).
    TSettingsReadScope loadingThreadsBlock;
  }
  StartServerWarmUp();
  // The class records live in this library and are listed in the shared
  // runtime by name, so the library stays loaded once it has been loaded.
  const std::string self = GetModuleFileNameOf(reinterpret_cast<const void*>(&KXVR24CStartup));
  if (!self.empty()) dlopen(self.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  InitDLLRPCtrllerUnit();
  // The class-library classes the forms are built from, then ours.
  RegisterClasses({TForm::StaticClass(), TBitBtn::StaticClass(), TSpeedButton::StaticClass(),
                   TPanel::StaticClass(), TSplitter::StaticClass(), TMaskEdit::StaticClass(),
                   TPageControl::StaticClass(), TTabSheet::StaticClass()});
  RegisterControlClasses();
  RegisterFormClasses();
  frmBaseGeneClass = &NewFormOfClass<TfrmKXVR24>;
  // The loading thread builds the forms next: the memory a form is built in
  // (about a megabyte) is made resident now, not a page at a time while the
  // user waits for the form.
  PrefaultHeap(size_t(3) << 19);
}

}  // namespace
