// The form descriptions built into the library: each form class's layout
// (the .qzf file beside its code), checked against the class records and
// made into tables by the build (mkformtexts, mkformtables).
#pragma once
#include <string_view>

namespace qz {

class TComponent;
struct TFormDesc;

// The description of a form class by its name; none when it has none.
TFormDesc FormTable(std::string_view className);

// Builds the class records of every class a description may name (the
// runtime's controls, ours and the forms), so that they are found by name:
// the build check and the forms read the same set.
void RegisterDescribedClasses();

// Builds the components that the description of `className` names onto
// `form` (an instance of that class or of a descendant), each name in it
// looked up once per process. A fault the build check could not see (a value a
// setter refuses) is raised as std::logic_error.
void LoadFormDescription(TComponent& form, std::string_view className);

}  // namespace qz
