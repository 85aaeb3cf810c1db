// Class records of a library that is unloaded: its records hold its code
// (registration functions, factories, property accessors), so the runtime
// forgets them before that code goes.
#pragma once

namespace qz {

// Forgets the records made by the code of the module that holds the
// address (they are kept, never freed, since their closures' code goes).
// A library calls it as it is unloaded (from the destructor of one of its
// statics, which runs before the runtime's own statics go at exit), after
// the host has freed every object of its classes.
void UnregisterClassesOf(const void* addressInModule);

}  // namespace qz
