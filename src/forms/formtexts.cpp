/*
 * Reads a built-in description onto a form. Every class a description may name is registered
 * before the first read, and FormTable supplies the class's table.
 */
#include "forms/formtexts.h"

#include "controls/controlsinit.h"
#include "forms/formclasses.h"
#include "platform/ui/controls.h"
#include "platform/ui/font.h"
#include "platform/ui/formreader.h"
#include "platform/ui/strings.h"

namespace qz {

void RegisterDescribedClasses() {
  RegisterClasses({TFont::StaticClass(), TStrings::StaticClass()});
  InitUiControlClasses();
  RegisterControlClasses();
  RegisterFormClasses();
}

void LoadFormDescription(TComponent& form, std::string_view className) {
  // The function-local static runs RegisterDescribedClasses once per process, on the first load.
  static const bool registered = (RegisterDescribedClasses(), true);
  (void)registered;
  LoadBuiltInForm(form, className, FormTable(className));
}

}  // namespace qz
