// The form's services: the host's counter, validator and lookup services,
// system settings, rights, lookups and the program's server-side library.
#include "forms/basegene.h"

namespace qz {

void TfrmBaseGene::FillPhrase(TControl*) {}
bool TfrmBaseGene::RunServerLibrary(const Variant&, const Variant&, const Variant&, const Variant&,
                                    const Variant&, const Variant&, const Variant&, const Variant&,
                                    const Variant&, const Variant&, const Variant&) {
  return false;
}
void TfrmBaseGene::ShowLookup(const Variant&, const Variant&, const Variant&, const Variant&, const Variant&,
                              const Variant&) {}
void TfrmBaseGene::AfterApplyRights() {}

}  // namespace qz
