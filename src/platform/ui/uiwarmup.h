// What the first form of a process would otherwise pay for when the user
// asks for it, begun early on a thread of its own: the code-page tables of
// the process's code page, and the font configuration with the design
// fonts' files (through a font map of that thread's own; the
// configuration, its caches and the files are then read for the whole
// process). Nothing the forms see changes: they find the work done, or do
// it themselves as before when they come first.
#pragma once

namespace qz {

// Starts the work once per process (later calls do nothing).
void StartUiWarmUp();
// Waits until it is done (the end of the process waits too).
void WaitUiWarmUp();

}  // namespace qz
