#include "forms/kxvr24cf.h"

namespace qz {

static void RegisterKXVR24Props(TClassInfo& ci) {
  TClassBuilder<TfrmKXVR24>(ci).Factory();
}

QZ_IMPLEMENT_CLASS(TfrmKXVR24, TfrmBaseOpt, RegisterKXVR24Props)

TfrmKXVR24::TfrmKXVR24(TComponent* owner) : TfrmBaseOpt(owner) {
  SetName("frmKXVR24");
}

}  // namespace qz
