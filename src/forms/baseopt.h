// TfrmBaseOpt: the base of every form that hands a job to the job server.
// So far it names the job server on the connection, asks for the lookup
// service and adds its date fields; the generation modes, the periodic page,
// notification, the submit, its environment elements and the rights come
// with the option form's own work.
#pragma once
#include "forms/basegene.h"

namespace qz {

class TfrmBaseOpt : public TfrmBaseGene {
  QZ_CLASS(TfrmBaseOpt)
 public:
  explicit TfrmBaseOpt(TComponent* owner);

  // The job server every option form talks to.
  static constexpr const char* kJobServerName = "PrintTallyS.dmPrintTally";

  void InitProgramSettings() override;
  void ConfigureConnection(TSocketConnection* Connection) override;
};

}  // namespace qz
