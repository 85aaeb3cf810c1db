#include "forms/formclasses.h"

#include "forms/kxvr24cf.h"
#include "language/langcommon.h"

namespace qz {

void RegisterFormClasses() {
  RegisterLanguageClasses();
  RegisterClasses({TQZForm::StaticClass(), TfrmBaseGene::StaticClass(), TfrmBaseOpt::StaticClass(),
                   TfrmKXVR24::StaticClass()});
}

}  // namespace qz
