// The form descriptions built into the library: each form class's layout
// (the .qzf file beside its code), checked against the class records and
// made into data by a build step.
#pragma once
#include <string_view>

namespace qz {

class TComponent;

// The description of a form class by its name; empty when it has none.
std::string_view FormText(std::string_view className);

// Builds the class records of every class a description may name (the
// runtime's controls, ours and the forms), so that they are found by name:
// the build check and the forms read the same set.
void RegisterDescribedClasses();

// Builds the components that the description of `className` names onto
// `form` (an instance of that class or of a descendant). Each description is
// parsed once per process. A fault the build check could not see (a value a
// setter refuses) is raised as std::logic_error.
void LoadFormDescription(TComponent& form, std::string_view className);

}  // namespace qz
