// Shared by the benchmarks: pairs of benchmarks whose ratio the report ends
// with, so a cost is read against a baseline measured in the same run.
#pragma once

#include <string>
#include <vector>

namespace zervo::bench {

// Writes an MBX source to `path`: a 60-byte file header, then one record
// per message, back to back.
void WriteMbxSource(const std::string &path,
                    const std::vector<std::string> &messages);

// After all runs, prints the real time per iteration of `measured` divided
// by that of `baseline` (benchmark function names). Returns true, so that
// it can initialise a namespace-scope variable.
bool ReportRatio(const char *measured, const char *baseline);

} // namespace zervo::bench
