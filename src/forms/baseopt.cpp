#include "forms/baseopt.h"

#include "platform/net/socketconnection.h"

namespace qz {

static void RegisterBaseOptProps(TClassInfo& ci) {
  TClassBuilder<TfrmBaseOpt>(ci).Factory();
}

QZ_IMPLEMENT_CLASS(TfrmBaseOpt, TfrmBaseGene, RegisterBaseOptProps)

TfrmBaseOpt::TfrmBaseOpt(TComponent* owner) : TfrmBaseGene(owner) {}

void TfrmBaseOpt::ConfigureConnection(TSocketConnection* Connection) {
  TfrmBaseGene::ConfigureConnection(Connection);
  if (Connection) Connection->SetServerName(kJobServerName);
}

}  // namespace qz
