// The in-process job server made ready while the shell goes on to Execute:
// its module loaded and its store opened on a thread of their own, when the
// client configuration names the server on this machine (127.0.0.1, which
// the forms serve in process). A server elsewhere is left alone: nothing is
// reached and nobody logs in before a form asks. The first form finds the
// work done, waits for what is still under way, or does it itself (and
// reports its errors) when the warm-up did not get that far.
#pragma once

namespace qz {

// Starts the work once per process (later calls do nothing).
void StartServerWarmUp();

}  // namespace qz
