// Module init of the standard controls and graphics classes, and the
// indexed items of collections that dotted property paths walk into.
#pragma once
#include <string_view>

#include "platform/ui/classinfo.h"

namespace qz {

// Names every control class of this module, so they can be found and
// created by name; each record is built on its first look-up.
void InitUiControlClasses();

// Item N of an object's indexed collection named Name ("Items" or
// "Columns", compared without regard to case): a list view's column or
// item, a tree view's node in flat order, a status bar's panel, a menu's
// item. nullptr when the object has no such collection or N is out of range.
TObject* IndexedItem(TObject* obj, std::string_view name, int index);

}  // namespace qz
