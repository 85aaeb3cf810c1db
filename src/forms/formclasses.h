// Builds the class records of the forms (and of the language components
// they own), so they are found by name and their published parts are known.
#pragma once

namespace qz {

void RegisterFormClasses();

}  // namespace qz
