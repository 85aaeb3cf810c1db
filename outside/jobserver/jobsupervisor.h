// One run of a server-side library in a process of its own: the job
// runner (qz-jobrunner) is started without a shell, loads the library and
// runs the job there, and reports its progress and result on a pipe. The
// caller's thread supervises it: a wall-clock limit (the child is ended
// when it passes), a CPU-time and a memory (address space) limit the runner
// sets on itself before it loads the library, and an end asked for from
// outside (a cancelled job). Whatever the child does (crash, hang, exit,
// eat memory), the caller gets an outcome in words and carries on.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qz {

struct TRunLimits {
  int wallSeconds = 3600;  // from start to end
  int cpuSeconds = 3600;   // processor time the child may use
  long memoryMb = 4096;    // the child's address space
};

// Limits for every program and for some programs alone; read from the
// daemon's settings ("PROG:WALL:CPU:MB", several separated by commas).
struct TRunLimitTable {
  TRunLimits defaults;
  std::map<std::string, TRunLimits> programs;
  const TRunLimits& For(const std::string& programme) const;
  // Adds the per-program limits of `text`; answers an error text, empty when good.
  std::string ParsePrograms(const std::string& text);
};

struct TRunRequest {
  std::string runner;   // the runner program
  std::string library;  // the server-side library it loads
  std::string jobNo;
  std::string runArrayJson;  // the run array, as JSON
  std::string logFile;       // the child's standard output and error; empty: discarded
  TRunLimits limits;
};

struct TRunOutcome {
  // The library's Run returned or raised and the runner said so; `error`
  // is then the library's error text (empty: it succeeded).
  bool completed = false;
  // Why the run failed, in words: the library's error when completed,
  // else how the child ended ("the run was ended by signal 11
  // (Segmentation fault)", "the run passed its time limit of 5 s", ...).
  std::string error;
  bool cancelled = false;  // ended because the caller asked
  int exitStatus = -1;     // the child's exit status, -1 when a signal ended it
  int signal = 0;          // the signal that ended it
};

// Runs the request and waits for its end. progress(percent, stage) is
// called with what the library reports; stopAsked() every tickMs: true ends
// the child (the outcome is then cancelled).
TRunOutcome RunSupervised(const TRunRequest& request,
                          const std::function<void(int, const std::string&)>& progress,
                          const std::function<bool()>& stopAsked, int tickMs = 200);

// The items of a list separated by commas, blanks around them dropped.
std::vector<std::string> SplitProgramList(const std::string& text);

// The runner program: $QZ_JOBRUNNER, else qz-jobrunner beside the program
// or module this code is linked into, else beside the running program,
// else the build's own.
std::string DefaultJobRunner();

}  // namespace qz
