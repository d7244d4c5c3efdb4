// The command-line host's extraction against the floor of the file system:
// the host (recovery::RunHost, in this process) recovering an MBX source of 1
// KiB messages with distinct subjects into a new folder, and a plain loop that
// creates, writes and closes as many new files of the same bytes in a new
// folder (open, write, close; nothing else).
//
//   zervo_bench --benchmark_filter=HostExtraction
//   ZERVO_BENCH_MESSAGES=30000   messages per source (default 30000)
//   ZERVO_BENCH_ROUNDS=5         rounds (default 5)
//
// One round runs the host and the loop once each; the ratio host speed /
// loop speed is taken per round and the report gives the median, so that
// load from other programs, which moves both figures of a round alike,
// cancels out, and the messages per second of the best run of each. The
// host's time is its whole run: making the folder, the scan, the rows it
// prints (into a string), every message file. Every run writes into a new
// folder, removed only after the last run (see ExtractBench.cpp: on ext4
// without a journal, inodes freed in the last minute make later creates
// slower, which would charge one run for the files of the one before).
#include <atomic>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "recovery/Recovery.h"

namespace fs = std::filesystem;

namespace {

// A run nothing interrupts.
std::atomic<int> kNoCancel{0};

constexpr size_t kMessageSize = 1024;

uint64_t FromEnvironment(const char *name, uint64_t otherwise) {
  const char *text = std::getenv(name);
  const long long value = text != nullptr ? std::atoll(text) : 0;
  return value > 0 ? uint64_t(value) : otherwise;
}

// The messages: 1 KiB each, a subject of their own.
std::vector<std::string> Messages(uint64_t count) {
  std::vector<std::string> messages;
  messages.reserve(count);
  for (uint64_t k = 1; k <= count; ++k) {
    std::string text = "From: bench@example.com\r\nSubject: Message " +
                       std::to_string(k) + "\r\n\r\n";
    while (text.size() < kMessageSize)
      text += std::string(std::min<size_t>(62, kMessageSize - 2 - text.size()),
                          'x') +
              "\r\n";
    text.resize(kMessageSize);
    messages.push_back(std::move(text));
  }
  return messages;
}

uint64_t FilesIn(const fs::path &folder) {
  uint64_t files = 0;
  for (const auto &entry : fs::directory_iterator(folder)) {
    (void)entry;
    ++files;
  }
  return files;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// Seconds of one host run into the new folder `output`; false in
// `complete` unless every message was written.
double HostRun(const std::string &source, const fs::path &output,
               uint64_t count, bool &complete) {
  std::ostringstream out, err;
  HostOptions options;
  options.sources = {source};
  options.outputFolder = output.string();
  const auto start = std::chrono::steady_clock::now();
  const int status = recovery::RunHost(options, out, err, kNoCancel);
  const double seconds = Since(start);
  complete = status == kAllWritten && FilesIn(output) == count;
  return seconds;
}

// Seconds of the plain loop writing `messages` into the new folder
// `output`; false in `complete` when a call failed.
double LoopRun(const std::vector<std::string> &messages, const fs::path &output,
               bool &complete) {
  complete = true;
  const auto start = std::chrono::steady_clock::now();
  fs::create_directory(output);
  const std::string folder = output.string() + "/";
  for (size_t k = 0; k < messages.size(); ++k) {
    const std::string path =
        folder + "Message " + std::to_string(k + 1) + ".eml";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
      complete = false;
      continue;
    }
    const std::string &text = messages[k];
    if (::write(fd, text.data(), text.size()) != ssize_t(text.size()))
      complete = false;
    if (::close(fd) != 0)
      complete = false;
  }
  return Since(start);
}

void HostExtraction(benchmark::State &state) {
  const uint64_t count = FromEnvironment("ZERVO_BENCH_MESSAGES", 30000);
  const uint64_t rounds = FromEnvironment("ZERVO_BENCH_ROUNDS", 5);
  const fs::path folder =
      fs::temp_directory_path() /
      ("zervo-host-bench-" +
       std::to_string(
           std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(folder);
  const std::vector<std::string> messages = Messages(count);
  const std::string source = (folder / "source.mbx").string();
  zervo::bench::WriteMbxSource(source, messages);

  double bestHost = 1e30, bestLoop = 1e30;
  std::vector<double> ratios; // host speed / loop speed, per round
  for (auto _ : state) {
    for (uint64_t round = 0; round < rounds; ++round) {
      bool hostComplete = false, loopComplete = false;
      const double host =
          HostRun(source, folder / ("host" + std::to_string(round)), count,
                  hostComplete);
      const double loop = LoopRun(
          messages, folder / ("loop" + std::to_string(round)), loopComplete);
      if (!hostComplete || !loopComplete) {
        state.SkipWithError(!hostComplete
                                ? "the host did not write every message"
                                : "the loop could not write a file");
        fs::remove_all(folder);
        return;
      }
      bestHost = std::min(bestHost, host);
      bestLoop = std::min(bestLoop, loop);
      ratios.push_back(loop / host);
    }
  }
  fs::remove_all(folder);
  std::sort(ratios.begin(), ratios.end());
  const double median = ratios[ratios.size() / 2];
  std::printf("host extraction of %llu messages of 1 KiB: host %.0f "
              "messages/s, plain create-write-close loop %.0f files/s (best "
              "of %llu), host speed / loop speed %.2f (median of the rounds; "
              "from %.2f to %.2f)\n",
              static_cast<unsigned long long>(count), double(count) / bestHost,
              double(count) / bestLoop, static_cast<unsigned long long>(rounds),
              median, ratios.front(), ratios.back());
  std::fflush(stdout);
  state.counters["host_per_s"] = double(count) / bestHost;
  state.counters["loop_per_s"] = double(count) / bestLoop;
  state.counters["host_over_loop_speed"] = median;
}
BENCHMARK(HostExtraction)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
