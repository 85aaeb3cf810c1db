// TPersistent: objects that can be assigned from one another and that
// publish properties (fonts, string lists, components).
#pragma once
#include <stdexcept>
#include <string>

#include "platform/ui/classinfo.h"

namespace qz {

// Raised by Assign for classes that cannot copy each other, and by other
// operations the class model refuses.
class EConvertObjError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TPersistent : public TObject {
  QZ_CLASS(TPersistent)
 public:
  // Copies Source's state; raises EConvertObjError when neither side knows
  // the other's class ("Cannot assign a TFoo to a TBar").
  virtual void Assign(const TPersistent* source);

 protected:
  // Lets the destination do the copy when the source does not know it.
  virtual bool AssignTo(TPersistent* dest) const;
};

}  // namespace qz
