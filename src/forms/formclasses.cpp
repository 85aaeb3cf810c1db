/*
 * Registers the class records of the forms, of TPeriodicPage and of TDateRuleEditor, so that a
 * form's description can create each of them by class name. RegisterLanguageClasses adds the
 * records of the language components first.
 */
#include "forms/formclasses.h"

#include "forms/dateruleeditor.h"
#include "forms/genecondition.h"
#include "forms/kxvr24cf.h"
#include "forms/notifycf.h"
#include "forms/periodicpage.h"
#include "forms/runningwincf.h"
#include "language/langcommon.h"

namespace qz {

void RegisterFormClasses() {
  RegisterLanguageClasses();
  RegisterClasses({TQZForm::StaticClass(), TfrmBaseGene::StaticClass(), TfrmBaseOpt::StaticClass(),
                   TfrmBaseRpt::StaticClass(), TfrmKXVR24::StaticClass(), TfrmRunningWinC::StaticClass(),
                   TfrmGeneCondition::StaticClass(), TPeriodicPage::StaticClass(),
                   TDateRuleEditor::StaticClass(), TfrmNotify::StaticClass(), TfrmPortalUser::StaticClass()});
}

}  // namespace qz
