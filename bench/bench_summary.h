// The console report of a benchmark program plus a summary line per pair:
// the measure, its baseline from the same run, the ratio and the target.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qzbench {

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions the fastest counts: the others met a busier machine.
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      const std::string name = r.benchmark_name();
      auto it = cpu_.find(name);
      if (it == cpu_.end() || r.GetAdjustedCPUTime() < it->second) cpu_[name] = r.GetAdjustedCPUTime();
      all_[name].push_back(r.GetAdjustedCPUTime());
    }
  }
  // CPU time of one benchmark in its report unit; negative when it did not run.
  double Cpu(const std::string& name) const {
    auto it = cpu_.find(name);
    return it == cpu_.end() ? -1 : it->second;
  }
  // The median CPU time of its repetitions (the mean of the middle two of
  // an even count); negative when it did not run.
  double Median(const std::string& name) const {
    auto it = all_.find(name);
    if (it == all_.end() || it->second.empty()) return -1;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  // Prints the pair; the target is the highest ratio that meets it.
  void PrintRatio(const std::string& name, const std::string& baseline, double target,
                  const char* unit = "ms") const {
    double a = Cpu(name), b = Cpu(baseline);
    if (a < 0 || b <= 0) return;
    const double ratio = a / b;
    std::printf("%-34s %10.3f %s  %-30s %10.3f %s  ratio %6.2f  (target <= %.2f: %s)\n", name.c_str(), a,
                unit, baseline.c_str(), b, unit, ratio, target, ratio <= target ? "met" : "NOT met");
  }

 private:
  std::map<std::string, double> cpu_;
  std::map<std::string, std::vector<double>> all_;
};

// Starts the library with the repetitions of all benchmarks run in a mixed
// order, so that a ratio compares like with like on a machine whose speed
// drifts, and with a shortest time per repetition; flags on the command line
// come after these and override them. False when an argument is unknown.
inline bool InitializeInterleaved(int argc, char** argv, const char* minTime) {
  static std::string interleave = "--benchmark_enable_random_interleaving=true", shortest;
  static std::vector<char*> args;
  shortest = std::string("--benchmark_min_time=") + minTime;
  args.assign(argv, argv + argc);
  args.insert(args.begin() + 1, {interleave.data(), shortest.data()});
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

}  // namespace qzbench
