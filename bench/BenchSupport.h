// Shared by the benchmarks: pairs of benchmarks whose ratio the report ends
// with, so a cost is read against a baseline measured in the same run.
#pragma once

namespace zervo::bench {

// After all runs, prints the real time per iteration of `measured` divided
// by that of `baseline` (benchmark function names). Returns true, so that
// it can initialise a namespace-scope variable.
bool ReportRatio(const char *measured, const char *baseline);

} // namespace zervo::bench
