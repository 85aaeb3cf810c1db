// The job server daemon's test clock (jobserverd --clock T --clock-speed F):
// the worker's time starts at a given instant and runs at a multiple of real
// time, so that tests and demonstrations see periodic jobs run across days
// and changes of the clock without waiting for them. Offered only to a
// daemon that listens on loopback.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace qz {

struct TJobServerOptions;

// "yyyy-mm-ddThh:mm[:ss]Z" (UTC) as seconds since 1970; false when the text
// is not one.
bool ParseUtcInstant(const std::string& text, int64_t& instant);
// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackAddress(const std::string& address);
// Checks and reads the options' clock texts into clockStart and
// clockFactor. Answers an error text for the user, empty when they are good.
std::string ReadClockOptions(TJobServerOptions& options);
// A clock that reads `start` now and then runs `speed` times as fast as the
// machine's monotonic clock.
std::function<int64_t()> MakeTestClock(int64_t start, double speed);

}  // namespace qz
