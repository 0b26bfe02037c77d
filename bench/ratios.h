// Ratios between benchmarks of one run. Each program registers its
// benchmarks and the ratios it owes, runs them, and prints one markdown
// table row per ratio: what is compared, the measured ratio, the goal and
// whether the run met it. scripts/bench.sh gathers the rows of every
// program into one table.
//
// A benchmark's time is its CPU time per iteration (the machine is shared,
// so time spent descheduled is left out), the least over the repetitions:
// what others on the machine do (their use of the caches and of memory)
// only ever adds to a measurement, so the fastest repetition is the one
// least disturbed. Numerator and denominator are taken alike.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace murel::bench {

class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type == Run::RT_Aggregate) continue;
      // A benchmark that times only part of its work reports that part's
      // nanoseconds as the counter "ns".
      const auto own = r.counters.find("ns");
      const double ns =
          own != r.counters.end()
              ? own->second.value
              : r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e9;
      for (const auto& [key, counter] : r.counters)
        counters_[r.run_name.str()][key] = counter.value;
      const auto [it, first] = ns_.emplace(r.run_name.str(), ns);
      if (!first && ns < it->second) it->second = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Nanoseconds per iteration, or a negative value for a benchmark that
  // did not run (filtered out or failed).
  double ns(const std::string& name) const {
    const auto it = ns_.find(name);
    return it == ns_.end() ? -1 : it->second;
  }
  // A counter of the benchmark's last repetition, or -1.
  double counter(const std::string& name, const std::string& key) const {
    const auto it = counters_.find(name);
    if (it == counters_.end()) return -1;
    const auto c = it->second.find(key);
    return c == it->second.end() ? -1 : c->second;
  }

 private:
  std::map<std::string, double> ns_;
  std::map<std::string, std::map<std::string, double>> counters_;
};

// measured = time(numerator) / time(denominator); the goal is met when it
// is at most (at_most) or at least (!at_most) the limit.
struct Ratio {
  std::string goal;
  std::string what;
  std::string numerator;
  std::string denominator;
  bool at_most;
  double limit;
  bool has_limit = true;  // false: reported, with no goal
};

class Ratios {
 public:
  void add(Ratio r) { ratios_.push_back(std::move(r)); }
  // A row of its own, printed after the ratios (a check or a count that
  // belongs with them).
  void note(std::string row) { notes_.push_back(std::move(row)); }
  // Rows made from the run's results, printed last.
  void rows_from(std::function<std::vector<std::string>(const Collector&)> make) {
    makers_.push_back(std::move(make));
  }

  // Runs every registered benchmark and prints the rows; the exit code is
  // 0 whether or not the goals were met (the table says so).
  int run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    std::printf("\n");
    for (const Ratio& r : ratios_) {
      const double n = collector.ns(r.numerator), d = collector.ns(r.denominator);
      if (n < 0 || d <= 0) continue;
      const double value = n / d;
      if (!r.has_limit) {
        std::printf("| %s | %s | %.3g | none | reported |\n", r.goal.c_str(), r.what.c_str(),
                    value);
        continue;
      }
      const bool met = r.at_most ? value <= r.limit : value >= r.limit;
      std::printf("| %s | %s | %.3g | %s %g | %s |\n", r.goal.c_str(), r.what.c_str(), value,
                  r.at_most ? "<=" : ">=", r.limit, met ? "yes" : "no");
    }
    for (const std::string& row : notes_) std::printf("%s\n", row.c_str());
    for (const auto& make : makers_) {
      for (const std::string& row : make(collector)) std::printf("%s\n", row.c_str());
    }
    std::fflush(stdout);
    return 0;
  }

 private:
  std::vector<Ratio> ratios_;
  std::vector<std::string> notes_;
  std::vector<std::function<std::vector<std::string>(const Collector&)>> makers_;
};

}  // namespace murel::bench
