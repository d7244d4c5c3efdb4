// The host over a disk image against the speed of reading it: the host
// (recovery::RunHost, in this process) recovering an image of random bytes with
// real folders laid in, every scan in one walk, and a plain loop that reads the
// same file with 1 MiB reads, both over the page cache.
//
//   zervo_bench --benchmark_filter=ImageScan
//   ZERVO_BENCH_IMAGE_MIB=1024   image size in MiB (default 1024)
//   ZERVO_BENCH_ROUNDS=5         rounds (default 5)
//
// One round runs the loop and the host once each over the image (read once
// beforehand, so both find it cached); the ratio host speed / read speed is
// taken per round and the report gives the median. The image holds the
// example folders of examples/ at odd offsets, so the host also writes
// their messages (into a new folder per round, removed at the end).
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
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "recovery/Recovery.h"

namespace fs = std::filesystem;

namespace {

// A run nothing interrupts.
std::atomic<int> kNoCancel{0};

uint64_t FromEnvironment(const char *name, uint64_t otherwise) {
  const char *text = std::getenv(name);
  const long long value = text != nullptr ? std::atoll(text) : 0;
  return value > 0 ? uint64_t(value) : otherwise;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

std::string ReadWhole(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Random bytes, with each example folder laid in at an odd offset in every
// quarter of the image.
void WriteImage(const fs::path &path, uint64_t bytes) {
  const fs::path examples = fs::path(ZERVO_SOURCE_DIR) / "examples";
  const std::string dbx = ReadWhole(examples / "damaged.dbx");
  const std::string mbx = ReadWhole(examples / "damaged.mbx");
  std::mt19937_64 random(2026);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<uint64_t> block(1 << 17); // 1 MiB
  const uint64_t quarter = bytes / 4;
  for (uint64_t at = 0; at < bytes;) {
    for (uint64_t &word : block)
      word = random();
    std::string piece(reinterpret_cast<const char *>(block.data()),
                      block.size() * sizeof(uint64_t));
    piece.resize(std::min<uint64_t>(piece.size(), bytes - at));
    // An example folder at 12,345 bytes into each quarter.
    const uint64_t into = at % quarter;
    if (into <= 12345 && 12345 + dbx.size() + mbx.size() < piece.size()) {
      piece.replace(12345, dbx.size(), dbx);
      piece.replace(12345 + dbx.size() + 333, mbx.size(), mbx);
    }
    out.write(piece.data(), std::streamsize(piece.size()));
    at += piece.size();
  }
}

// Seconds of reading the whole file with 1 MiB reads.
double ReadLoop(const fs::path &path) {
  std::vector<char> buffer(1 << 20);
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  uint64_t sum = 0;
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
    sum += static_cast<unsigned char>(buffer[size_t(n) - 1]);
  ::close(fd);
  benchmark::DoNotOptimize(sum);
  return Since(start);
}

// Seconds of one host run over the image into the new folder `output`.
double HostRun(const fs::path &image, const fs::path &output, int &status) {
  std::ostringstream out, err;
  HostOptions options;
  options.sources = {image.string()};
  options.outputFolder = output.string();
  const auto start = std::chrono::steady_clock::now();
  status = recovery::RunHost(options, out, err, kNoCancel);
  return Since(start);
}

void ImageScan(benchmark::State &state) {
  const uint64_t mib = FromEnvironment("ZERVO_BENCH_IMAGE_MIB", 1024);
  const uint64_t rounds = FromEnvironment("ZERVO_BENCH_ROUNDS", 5);
  const fs::path folder =
      fs::temp_directory_path() /
      ("zervo-image-bench-" +
       std::to_string(
           std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(folder);
  const fs::path image = folder / "disk.img";
  WriteImage(image, mib << 20);
  ReadLoop(image); // into the page cache

  std::vector<double> ratios; // host speed / read speed, per round
  double bestHost = 1e30, bestRead = 1e30;
  for (auto _ : state) {
    for (uint64_t round = 0; round < rounds; ++round) {
      const double read = ReadLoop(image);
      int status = -1;
      const double host =
          HostRun(image, folder / ("out" + std::to_string(round)), status);
      // The laid-in folders hold a damaged message and a cut record: every
      // message written, some not whole.
      if (status != kAllWritten && status != kNotWhole) {
        state.SkipWithError("the host did not recover the laid-in folders");
        fs::remove_all(folder);
        return;
      }
      bestHost = std::min(bestHost, host);
      bestRead = std::min(bestRead, read);
      ratios.push_back(read / host);
    }
  }
  fs::remove_all(folder);
  std::sort(ratios.begin(), ratios.end());
  const double median = ratios[ratios.size() / 2];
  const double bytes = double(mib << 20);
  std::printf("image of %llu MiB, every scan in one walk: host %.0f MB/s, "
              "1 MiB read loop %.0f MB/s (best of %llu), host speed / read "
              "speed %.2f (median of the rounds; from %.2f to %.2f)\n",
              static_cast<unsigned long long>(mib), bytes / bestHost / 1e6,
              bytes / bestRead / 1e6, static_cast<unsigned long long>(rounds),
              median, ratios.front(), ratios.back());
  std::fflush(stdout);
  state.counters["host_over_read_speed"] = median;
}
BENCHMARK(ImageScan)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
