/*
 * Loads a composite control's built-in description onto the control, after registering every class
 * such a description may name.
 */
#include "controls/controltexts.h"

#include "controls/controlsinit.h"
#include "platform/ui/controls.h"
#include "platform/ui/font.h"
#include "platform/ui/formreader.h"
#include "platform/ui/strings.h"

namespace qz {

void LoadControlDescription(TComponent& control, std::string_view className) {
  // The comma expression runs once, on the first call, as the language guarantees for static
  // locals.
  static const bool registered = (RegisterClasses({TFont::StaticClass(), TStrings::StaticClass()}),
                                  InitUiControlClasses(), RegisterControlClasses(), true);
  (void)registered;
  LoadBuiltInForm(control, className, ControlTable(className));
}

}  // namespace qz
