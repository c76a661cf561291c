#pragma once
// A console reporter that also keeps one time per benchmark for the summary lines a benchmark
// prints after its run. With --benchmark_repetitions the figure is the median of the
// repetitions (never the standard deviation or the coefficient of variation, which arrive as
// further aggregates); without repetitions it is the one run's time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bench {

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string& name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name != "median") continue;
        ms[name] = r.GetAdjustedRealTime();
        from_median_.insert(name);
      } else if (!from_median_.count(name)) {
        ms[name] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Time per iteration in the benchmark's unit, by function name.
  std::map<std::string, double> ms;

 private:
  std::set<std::string> from_median_;
};

// The first line a child process reports on the pipe's read end `fd` (without its LF; what came
// when it closed the pipe first), the read end closed afterwards.
inline std::string ReadReportLine(int fd) {
  char buf[128] = {};
  size_t got = 0;
  while (got + 1 < sizeof buf) {
    const ssize_t n = ::read(fd, buf + got, sizeof buf - 1 - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (std::memchr(buf, '\n', got)) break;
  }
  ::close(fd);
  std::string line(buf, got);
  return line.substr(0, line.find('\n'));
}

// One line per benchmark with a time budget: its time and the share of the budget it takes.
struct Budget {
  const char* name;
  double ms;
};
inline void PrintBudgets(const SummaryReporter& rep, std::initializer_list<Budget> budgets) {
  for (const Budget& b : budgets) {
    const auto it = rep.ms.find(b.name);
    if (it == rep.ms.end()) continue;
    std::printf("%s: %.1f ms of %.0f ms (%.0f %%)\n", b.name, it->second, b.ms, 100 * it->second / b.ms);
  }
}

}  // namespace bench
