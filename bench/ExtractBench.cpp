// Extraction: the cost of the per-message sequence (temporary file, subject,
// name search with its create test, copy, delete), over MBX sources of
// back-to-back records of 2 KiB messages, through the public entry with a
// callback that does nothing.
//
//   zervo_bench --benchmark_filter=Extraction
//   ZERVO_BENCH_MESSAGES=1000    messages per source (default 1000)
//
// One source gives every message its own subject, the other gives all of
// them one subject, so that every name after the first is a numbered one.
// The report gives messages per second of each and the ratio of their
// times. Every run writes into a new output folder (on the machine's own
// file system, under the system's temporary folder), removed only after
// the last run: on an ext4 file system without a journal, inodes freed in
// the last minute are passed over one by one when a file is created, so
// folders emptied between runs would make each run pay for the files of
// the runs before it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "driver/ZervoEntry.h"
#include "zervo/zervo.h"

namespace fs = std::filesystem;

namespace {

int32_t ZERVO_CALL NoOp(int32_t, const void *, void *) { return 0; }

// An MBX source of `count` records of 2 KiB messages.
void WriteSource(const std::string &path, uint64_t count, bool oneSubject) {
  std::vector<std::string> messages;
  for (uint64_t k = 1; k <= count; ++k) {
    std::string text = "From: bench@example.com\r\nSubject: " +
                       (oneSubject ? std::string("Same subject")
                                   : "Message " + std::to_string(k)) +
                       "\r\n\r\n";
    while (text.size() < 2048)
      text +=
          std::string(std::min<size_t>(62, 2046 - text.size()), 'x') + "\r\n";
    text.resize(2048);
    messages.push_back(std::move(text));
  }
  zervo::bench::WriteMbxSource(path, messages);
}

// Seconds of one run of the entry; false in `complete` when not every
// message was written.
double RunOnce(const std::string &source, const fs::path &output,
               uint64_t count, bool &complete) {
  fs::create_directories(output);
  RecoveryParams params;
  std::memset(&params, 0, sizeof(params));
  const std::string folder = output.string();
  params.sourcePath = source.c_str();
  params.outputFolder = folder.c_str();
  params.callback = &NoOp;
  unsigned char block[sizeof(params)];
  std::memcpy(block, &params, sizeof(params));
  for (unsigned char &b : block)
    b ^= ZERVO_SCRAMBLE_BYTE;
  const auto start = std::chrono::steady_clock::now();
  ZervoRecover(block);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  uint64_t files = 0;
  for (const auto &entry : fs::directory_iterator(output)) {
    (void)entry;
    ++files;
  }
  complete = files == count;
  return seconds;
}

void Extraction(benchmark::State &state) {
  const char *text = std::getenv("ZERVO_BENCH_MESSAGES");
  const uint64_t count = text != nullptr && std::atoll(text) > 0
                             ? uint64_t(std::atoll(text))
                             : 1000;
  const fs::path folder =
      fs::temp_directory_path() /
      ("zervo-extract-bench-" +
       std::to_string(
           std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(folder);
  const std::string distinct = (folder / "distinct.mbx").string();
  const std::string same = (folder / "same.mbx").string();
  WriteSource(distinct, count, false);
  WriteSource(same, count, true);
  double best[2] = {1e30, 1e30};
  for (auto _ : state) {
    for (int round = 0; round < 3; ++round)
      for (int i = 0; i < 2; ++i) {
        bool complete = false;
        const double s = RunOnce(
            i == 0 ? distinct : same,
            folder / ("out" + std::to_string(round * 2 + i)), count, complete);
        if (!complete) {
          state.SkipWithError("a message was not written");
          fs::remove_all(folder);
          return;
        }
        best[i] = std::min(best[i], s);
      }
  }
  fs::remove_all(folder);
  std::printf("extraction of %llu messages of 2 KiB (best of 3): distinct "
              "subjects %.0f messages/s, one subject %.0f messages/s, "
              "time ratio %.2f\n",
              static_cast<unsigned long long>(count), double(count) / best[0],
              double(count) / best[1], best[1] / best[0]);
  std::fflush(stdout);
  state.counters["distinct_per_s"] = double(count) / best[0];
  state.counters["same_per_s"] = double(count) / best[1];
  state.counters["same_over_distinct"] = best[1] / best[0];
}
BENCHMARK(Extraction)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
