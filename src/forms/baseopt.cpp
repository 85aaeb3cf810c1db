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
  // The run date and the periodic page's dates are date fields too.
  DateFields = "edDate,meStartDate,meEndDate," + DateFields;
  EnvironmentCount = 12;
  ServiceFlags = 4;  // the lookup window, date picker and phrase list
}

void TfrmBaseOpt::ConfigureConnection(TSocketConnection* Connection) {
  TfrmBaseGene::ConfigureConnection(Connection);
  if (Connection) Connection->SetServerName(kJobServerName);
}

}  // namespace qz
