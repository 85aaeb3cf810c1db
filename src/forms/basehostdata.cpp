// Data the host pushes into the form, the form's keyboard, its pages and help.
#include "forms/basegene.h"

namespace qz {

void TfrmBaseGene::ReceiveHostData(const Variant& Data) {
  HostData = Data;
}

void TfrmBaseGene::InitSystemPage() {}
bool TfrmBaseGene::ApplyHostValues(const Variant&) {
  return false;
}
bool TfrmBaseGene::HandleHostCommand(int) {
  return true;
}

}  // namespace qz
