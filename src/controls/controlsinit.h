// Module init of the input components: builds the class records of the
// lookup buttons, labelled and glyph controls, so forms, language files
// and schemes find them and their published properties by name.
#pragma once

namespace qz {

void RegisterControlClasses();

}  // namespace qz
