#include "forms/baseopt.h"

#include "platform/net/socketconnection.h"

namespace qz {

static void RegisterBaseOptProps(TClassInfo& ci) {
  TClassBuilder<TfrmBaseOpt>(ci).Factory();
}

QZ_IMPLEMENT_CLASS(TfrmBaseOpt, TfrmBaseGene, RegisterBaseOptProps)

TfrmBaseOpt::TfrmBaseOpt(TComponent* owner) : TfrmBaseGene(owner) {}

void TfrmBaseOpt::InitProgramSettings() {
  TfrmBaseGene::InitProgramSettings();
  // The run date and the periodic page's dates are date fields too (put in
  // front of the print date).
  SetDateFields("edDate,meStartDate,meEndDate");
  // The environment grows to 12 with the option form's own elements 10 to
  // 12; until they are filled it stays at the condition form's 9.
  ServiceFlags = 4;  // the lookup window, date picker and phrase list
}

void TfrmBaseOpt::ConfigureConnection(TSocketConnection* Connection) {
  TfrmBaseGene::ConfigureConnection(Connection);
  if (Connection) Connection->SetServerName(kJobServerName);
}

}  // namespace qz
