// The in-process job server made ready while the shell goes on to Execute:
// its module loaded and its store opened on a thread of its own, when the
// client configuration names the server on this machine (127.0.0.1, which
// the forms serve in process). A server elsewhere is left alone: nothing is
// reached and nobody logs in before a form asks. The first form finds the
// work done, waits for what is still under way, or does it itself (and
// reports its errors) when the warm-up did not get that far.
//
// The controller owns the warm-up: it starts with the first controller of
// the process (GetController, the host's first call) and is joined when
// that controller is freed, so it never outlives what it reads.
#pragma once
#include <thread>

namespace qz {

class TServerWarmUp {
 public:
  // Starts the work when no warm-up of this process started it before.
  TServerWarmUp();
  ~TServerWarmUp();  // joins
  TServerWarmUp(const TServerWarmUp&) = delete;
  TServerWarmUp& operator=(const TServerWarmUp&) = delete;

 private:
  std::thread thread_;
};

}  // namespace qz
