/*
 * Assign succeeds only when the source's AssignTo accepts the destination; this base AssignTo
 * refuses, so without overrides Assign throws EConvertObjError.
 */
#include "platform/ui/persistent.h"

namespace qz {

QZ_IMPLEMENT_CLASS(TPersistent, TObject, nullptr)

void TPersistent::Assign(const TPersistent* source) {
  if (source && source->AssignTo(this)) return;
  throw EConvertObjError("Cannot assign a " + (source ? source->ClassName() : std::string("nil")) + " to a " +
                         ClassName());
}

bool TPersistent::AssignTo(TPersistent* dest) const {
  return false;
}

}  // namespace qz
