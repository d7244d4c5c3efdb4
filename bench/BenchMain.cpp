// The benchmark program's entry: runs the selected benchmarks with the
// console report, then prints the ratios that the benchmarks asked for.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport.h"

namespace zervo::bench {
namespace {

std::vector<std::pair<std::string, std::string>> &Ratios() {
  static std::vector<std::pair<std::string, std::string>> ratios;
  return ratios;
}

// The console report, keeping each benchmark's real time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        m_nanoseconds[run.run_name.function_name] =
            run.GetAdjustedRealTime() *
            (1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit));
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    for (const auto &[measured, baseline] : Ratios()) {
      const auto m = m_nanoseconds.find(measured);
      const auto b = m_nanoseconds.find(baseline);
      if (m == m_nanoseconds.end() || b == m_nanoseconds.end() ||
          b->second <= 0)
        continue;
      std::printf("%s: %.3f ns, %s: %.3f ns, ratio %.2f\n", measured.c_str(),
                  m->second, baseline.c_str(), b->second,
                  m->second / b->second);
    }
  }

private:
  std::map<std::string, double> m_nanoseconds;
};

} // namespace

bool ReportRatio(const char *measured, const char *baseline) {
  Ratios().emplace_back(measured, baseline);
  return true;
}

} // namespace zervo::bench

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  zervo::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
