// The inner layouts of the composite controls: each one's description (the
// .qzf file beside its code), built into the library as tables (by
// mkformtables). The forms' build step checks them against the class
// records with the forms'.
#pragma once
#include <string_view>

namespace qz {

class TComponent;
struct TFormDesc;

// The description of a control class by its name; none when it has none.
TFormDesc ControlTable(std::string_view className);

// Builds the inner controls that the description of `className` names onto
// `control` (an instance of that class): the class records of every class
// a description may name are built first. A fault is raised as
// std::logic_error.
void LoadControlDescription(TComponent& control, std::string_view className);

}  // namespace qz
