// The whole scans against the floor that the event protocol sets: a loop
// that only makes the two callback calls per byte (a cancel query before
// each position, a progress event after it), with a callback that does
// nothing.
//
//   zervo_bench --benchmark_filter=WholeScans    the scan benchmarks only
//   zervo_bench --benchmark_filter=LibraryScans  libzervo.so's entry against
//                                                the floor in a library
//   ZERVO_BENCH_MIB=64                           source size (default 256)
//   ZERVO_BENCH_ROUNDS=3                         rounds (default 5)
//   ZERVO_BENCH_SCAN=live zervo_bench --benchmark_filter=OneScan
//                                                one run of one scan
//   ZERVO_BENCH_PLAIN=1                          ... without the fast paths
//
// The scans: the entry's DBX scan (engine layout) and MBX scan, the
// driver's DBX scan in the live layout, and the same three under the
// thinned events of the command-line host. One round runs the floor (by
// blocks of 128 KiB, as the scans run their loop, and in one call; see
// ByBlocks) and every scan in turn; the ratios are taken per round and the
// report gives their median, so that load from other programs, which moves
// every figure of a round alike, cancels out. Ratios are given from the
// wall clock and from the thread's processor time, which leaves out the
// time the thread waited for a processor on a busy machine. A scan's time
// includes opening the source, writing its messages and everything else
// the driver does.
//
// The sources are random bytes with one message in every MiB: a DBX chain
// of three blocks in the engine's 20-byte layout (a head block of 528 bytes,
// the others out of order behind it), a chain of two blocks in the live
// layout, and an MBX record.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <time.h>

#ifdef ZERVO_LIBRARY_PATH
#include <dlfcn.h>
#endif

#include "driver/Driver.h"
#include "driver/ZervoEntry.h"
#include "zervo/zervo.h"

namespace fs = std::filesystem;

#ifdef ZERVO_LIBRARY_PATH
// bench/floor: the floor loop in a shared library.
extern "C" void ZervoBenchFloor(uint64_t positions, EventCallback callback);
#endif

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// One message is placed in every slot of the source.
constexpr uint64_t kSlotSize = kMiB;

uint64_t EnvNumber(const char *name, uint64_t fallback) {
  const char *text = std::getenv(name);
  if (text == nullptr || *text == '\0')
    return fallback;
  const uint64_t value = std::strtoull(text, nullptr, 10);
  return value != 0 ? value : fallback;
}

void PutLE32(std::vector<uint8_t> &bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void PutText(std::vector<uint8_t> &bytes, size_t at, const std::string &text) {
  std::memcpy(bytes.data() + at, text.data(), text.size());
}

std::string MessageText(const char *kind, uint64_t number, size_t size) {
  std::string text =
      "From: bench@example.com\r\nSubject: " + std::string(kind) + " " +
      std::to_string(number) + "\r\n\r\n";
  while (text.size() < size)
    text += std::string(std::min<size_t>(70, size - text.size()), 'm') + "\r\n";
  return text;
}

// A DBX block header in the engine's 20-byte layout at `q`, its stored
// offsets being positions plus `shift`, and its data behind it.
void PutDbxBlock(std::vector<uint8_t> &slot, uint64_t slotStart, size_t q,
                 uint32_t blockSize, uint32_t nextPosition, uint32_t shift,
                 const std::string &data) {
  const uint32_t position = static_cast<uint32_t>(slotStart + q);
  PutLE32(slot, q, position + shift);
  PutLE32(slot, q + 4, static_cast<uint32_t>(data.size()));
  PutLE32(slot, q + 8, blockSize);
  PutLE32(slot, q + 12, nextPosition != 0 ? nextPosition + shift : 0);
  PutLE32(slot, q + 16, 0);
  PutText(slot, q + 20, data);
}

// One DBX message in the slot: a head block of 528 bytes and two later
// blocks of 1020, placed out of order, with a shift of the slot's own.
void PlaceDbxMessage(std::vector<uint8_t> &slot, uint64_t slotStart,
                     uint64_t number, std::mt19937_64 &random) {
  const std::string text = MessageText("DBX", number, 2400);
  const size_t head = random() % 0x10000;
  const size_t second = 0x40000 + random() % 0x10000;
  const size_t third = 0x20000 + random() % 0x10000;
  const uint32_t shift = static_cast<uint32_t>(number * 0x1000 + 0x200);
  const auto at = [&](size_t q) {
    return static_cast<uint32_t>(slotStart + q);
  };
  PutDbxBlock(slot, slotStart, head, 528, at(second), shift,
              text.substr(0, 508));
  PutDbxBlock(slot, slotStart, second, 1020, at(third), shift,
              text.substr(508, 1000));
  PutDbxBlock(slot, slotStart, third, 1020, 0, shift, text.substr(1508));
}

// One DBX message in the live block layout: a full first block of 0x200
// text bytes and a second block with the rest, placed out of order.
void PlaceLiveMessage(std::vector<uint8_t> &slot, uint64_t slotStart,
                      uint64_t number, std::mt19937_64 &random) {
  const std::string text = MessageText("Live", number, 700);
  const size_t head = random() % 0x10000;
  const size_t second = 0x20000 + random() % 0x10000;
  const uint32_t shift = static_cast<uint32_t>(number * 0x1000 + 0x300);
  const auto at = [&](size_t q) {
    return static_cast<uint32_t>(slotStart + q);
  };
  const auto block = [&](size_t q, uint32_t next, const std::string &data) {
    PutLE32(slot, q, at(q) + shift);
    PutLE32(slot, q + 4, 0x200);
    PutLE32(slot, q + 8, static_cast<uint32_t>(data.size()));
    PutLE32(slot, q + 12, next != 0 ? next + shift : 0);
    PutText(slot, q + 16, data);
  };
  block(head, at(second), text.substr(0, 0x200));
  block(second, 0, text.substr(0x200));
}

// One MBX record in the slot: marker, record length (a multiple of 16),
// data length, message.
void PlaceMbxMessage(std::vector<uint8_t> &slot, uint64_t number,
                     std::mt19937_64 &random) {
  const std::string text = MessageText("MBX", number, 2400);
  const size_t at = random() % 0x10000;
  const uint32_t record =
      static_cast<uint32_t>((16 + text.size() + 15) / 16 * 16);
  PutLE32(slot, at, 0x7F007F00u);
  PutLE32(slot, at + 4, 0);
  PutLE32(slot, at + 8, record);
  PutLE32(slot, at + 12, static_cast<uint32_t>(text.size()));
  PutText(slot, at + 16, text);
}

// The two sources and the output folder in a fresh temporary folder, made
// on first use and removed at exit.
class Sources {
public:
  static const Sources &Get() {
    static const Sources sources;
    return sources;
  }

  uint64_t Size() const { return m_size; }
  uint64_t Messages() const { return m_size / kSlotSize; }
  const std::string &Dbx() const { return m_dbx; }
  const std::string &Mbx() const { return m_mbx; }
  const std::string &Live() const { return m_live; }
  // A new, empty output folder for each run; all are removed at the end.
  // Files of earlier runs are not removed in between: on an ext4 file
  // system without a journal, inodes freed in the last minute are passed
  // over one by one when a file is created, so each run would pay for the
  // files of the runs before it.
  std::string Output() const {
    const fs::path folder = m_folder / ("out" + std::to_string(m_runs++));
    fs::create_directories(folder);
    return folder.string();
  }

private:
  Sources() : m_size(EnvNumber("ZERVO_BENCH_MIB", 256) * kMiB) {
    const auto stamp =
        std::chrono::steady_clock::now().time_since_epoch().count();
    m_folder = fs::temp_directory_path() /
               ("zervo-scan-bench-" + std::to_string(stamp));
    fs::create_directories(m_folder);
    m_dbx = (m_folder / "source.dbx").string();
    m_mbx = (m_folder / "source.mbx").string();
    m_live = (m_folder / "live.dbx").string();
    Write(m_dbx, [](std::vector<uint8_t> &slot, uint64_t start, uint64_t n,
                    std::mt19937_64 &random) {
      PlaceDbxMessage(slot, start, n, random);
    });
    Write(m_mbx,
          [](std::vector<uint8_t> &slot, uint64_t, uint64_t n,
             std::mt19937_64 &random) { PlaceMbxMessage(slot, n, random); });
    Write(m_live, [](std::vector<uint8_t> &slot, uint64_t start, uint64_t n,
                     std::mt19937_64 &random) {
      PlaceLiveMessage(slot, start, n, random);
    });
  }
  ~Sources() {
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  // Random bytes, slot by slot, with one message placed in each.
  template <class Place> void Write(const std::string &path, Place place) {
    std::mt19937_64 random(20240601);
    std::vector<uint8_t> slot(kSlotSize);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (uint64_t start = 0; start < m_size; start += kSlotSize) {
      for (size_t i = 0; i < kSlotSize; i += 8) {
        const uint64_t word = random();
        std::memcpy(slot.data() + i, &word, 8);
      }
      place(slot, start, start / kSlotSize + 1, random);
      out.write(reinterpret_cast<const char *>(slot.data()),
                static_cast<std::streamsize>(slot.size()));
    }
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      std::exit(1);
    }
  }

  uint64_t m_size;
  fs::path m_folder;
  std::string m_dbx;
  std::string m_mbx;
  std::string m_live;
  mutable uint64_t m_runs = 0;
};

int32_t ZERVO_CALL NoOpCallback(int32_t, const void *, void *) { return 0; }

// Read anew at every call, so the compiler can neither see the target nor
// drop a call.
EventCallback volatile g_floorCallback = &NoOpCallback;

// The floor: a cancel query before each of `positions` positions and a
// progress event after it, through the callback pointer, and nothing else.
// Out of line, so that its instructions can be counted apart, and its loop
// on a 64-byte boundary as the engine's event loop is (bench/CMakeLists.txt).
__attribute__((noinline, aligned(64))) void FloorLoop(uint64_t positions) {
  uint8_t progress = 0;
  for (uint64_t p = 0; p < positions; ++p) {
    if (g_floorCallback(EVENT_CANCEL_QUERY, nullptr, nullptr) != 0)
      break;
    g_floorCallback(EVENT_PROGRESS, &progress, nullptr);
  }
}

// One run of the entry, or of the internal driver with `options` when they
// are given; the number of files it left in `output`.
uint64_t RunScan(const std::string &source, const std::string &output,
                 const RunOptions *options, int32_t &result,
                 ZervoRecoverFn entry = &ZervoRecover) {
  if (options != nullptr) {
    result = RunRecovery(source.c_str(), output.c_str(), &NoOpCallback, nullptr,
                         *options);
  } else {
    RecoveryParams params;
    std::memset(&params, 0, sizeof(params));
    params.sourcePath = source.c_str();
    params.outputFolder = output.c_str();
    params.callback = &NoOpCallback;
    params.context = nullptr;
    unsigned char block[sizeof(params)];
    std::memcpy(block, &params, sizeof(params));
    for (unsigned char &b : block)
      b ^= ZERVO_SCRAMBLE_BYTE;
    result = entry(block);
  }

  uint64_t files = 0;
  for (const auto &file : fs::directory_iterator(output)) {
    (void)file;
    ++files;
  }
  return files;
}

// One run of the entry over `source`, with `entry` (the program's or a
// library's); false when it missed messages of the source.
bool RunEntry(ZervoRecoverFn entry, const std::string &source) {
  const Sources &sources = Sources::Get();
  int32_t result = 0;
  const uint64_t files =
      RunScan(source, sources.Output(), nullptr, result, entry);
  return result == 1 && files >= sources.Messages();
}

// The scans measured: the entry's DBX and MBX scans, the driver's DBX scan
// in the live layout, and the three as the command-line host runs them
// (thinned events).
struct ScanCase {
  const char *name;
  const std::string &(Sources::*source)() const;
  bool driver; // through RunRecovery with `options`, else the entry
  RunOptions options;
};

RunOptions Options(BlockLayout layout, EventPolicy events) {
  RunOptions options;
  options.layout = layout;
  options.events = events;
  return options;
}

const std::vector<ScanCase> &ScanCases() {
  static const std::vector<ScanCase> cases = {
      {"dbx", &Sources::Dbx, false, RunOptions()},
      {"live", &Sources::Live, true,
       Options(BlockLayout::Live, EventPolicy::EveryPosition)},
      {"mbx", &Sources::Mbx, false, RunOptions()},
      {"host-dbx", &Sources::Dbx, true,
       Options(BlockLayout::Engine, EventPolicy::Thinned)},
      {"host-live", &Sources::Live, true,
       Options(BlockLayout::Live, EventPolicy::Thinned)},
      {"host-mbx", &Sources::Mbx, true,
       Options(BlockLayout::Engine, EventPolicy::Thinned)},
  };
  return cases;
}

// One run of a scan case; false when it missed messages of the source.
bool RunCase(const ScanCase &c) {
  const Sources &sources = Sources::Get();
  int32_t result = 0;
  const uint64_t files = RunScan((sources.*c.source)(), sources.Output(),
                                 c.driver ? &c.options : nullptr, result);
  return result == 1 && files >= sources.Messages();
}

// The calling thread's processor time in seconds: time the thread waited
// for a processor taken by other programs is not in it.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct Timing {
  double wall; // seconds
  double cpu;  // seconds of this thread's processor time
};

template <class F> Timing Measure(F f) {
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ThreadSeconds();
  f();
  const double cpu = ThreadSeconds() - cpuStart;
  return {
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count(),
      cpu};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A floor loop called once per 128 KiB (the reader's read-ahead block) of
// `positions`, as a scan runs its loop: up to the end of a buffer, a
// candidate or a change of the progress value, then again. On this machine
// a loop of calls into another module that has been left and entered again
// runs several percent slower than the first run of it after another long
// loop, which is the speed a floor run in one call gets; the floor by
// blocks walks as the scans do.
template <class Loop> void ByBlocks(uint64_t positions, Loop loop) {
  constexpr uint64_t kBlock = 128 * 1024;
  for (uint64_t p = 0; p < positions; p += kBlock)
    loop(std::min(kBlock, positions - p));
}

void WholeScans(benchmark::State &state) {
  const Sources &sources = Sources::Get();
  const uint64_t size = sources.Size();
  const uint64_t rounds = EnvNumber("ZERVO_BENCH_ROUNDS", 5);
  const double megabytes = double(size) / 1e6;
  const std::vector<ScanCase> &cases = ScanCases();

  // Per case: the rates (MB/s, 10^6 bytes) and the ratios of its time to
  // the floor's by blocks in the same round, from the wall clock and the
  // thread's processor time, and to the floor's in one call.
  std::vector<double> floorWall, floorCpu, oneCallWall;
  std::vector<std::vector<double>> rate(cases.size()), ratio(cases.size()),
      ratioCpu(cases.size()), ratioOneCall(cases.size());
  for (auto _ : state) {
    std::printf("whole scans of %llu MiB, %llu rounds; MB/s (10^6 bytes/s) "
                "and the time of each scan over the floor's by blocks\n",
                static_cast<unsigned long long>(size / kMiB),
                static_cast<unsigned long long>(rounds));
    for (uint64_t round = 0; round < rounds; ++round) {
      const Timing oneCall = Measure([&] { FloorLoop(size); });
      const Timing floor = Measure([&] { ByBlocks(size, FloorLoop); });
      floorWall.push_back(megabytes / floor.wall);
      floorCpu.push_back(megabytes / floor.cpu);
      oneCallWall.push_back(megabytes / oneCall.wall);
      std::printf("  round %llu  floor %7.1f (one call %7.1f)",
                  static_cast<unsigned long long>(round + 1), floorWall.back(),
                  oneCallWall.back());
      for (size_t i = 0; i < cases.size(); ++i) {
        bool complete = false;
        const Timing t = Measure([&] { complete = RunCase(cases[i]); });
        if (!complete) {
          state.SkipWithError("a scan missed messages of the source");
          return;
        }
        rate[i].push_back(megabytes / t.wall);
        ratio[i].push_back(t.wall / floor.wall);
        ratioCpu[i].push_back(t.cpu / floor.cpu);
        ratioOneCall[i].push_back(t.wall / oneCall.wall);
        std::printf("  %s %.1f x%.3f", cases[i].name, rate[i].back(),
                    ratio[i].back());
      }
      std::printf("\n");
    }
  }
  std::printf("medians: floor by blocks %.1f MB/s (cpu %.1f), in one call "
              "%.1f\n",
              Median(floorWall), Median(floorCpu), Median(oneCallWall));
  state.counters["floor_MBps"] = Median(floorWall);
  for (size_t i = 0; i < cases.size(); ++i) {
    std::printf("  %-10s %8.1f MB/s  time/floor %.3f (cpu %.3f), "
                "in one call %.3f\n",
                cases[i].name, Median(rate[i]), Median(ratio[i]),
                Median(ratioCpu[i]), Median(ratioOneCall[i]));
    state.counters[std::string(cases[i].name) + "_ratio"] = Median(ratio[i]);
  }
  std::fflush(stdout);
}

// The rounds are timed inside the one iteration.
BENCHMARK(WholeScans)->Iterations(1)->Unit(benchmark::kSecond);

#ifdef ZERVO_LIBRARY_PATH

// libzervo.so's entry, loaded as a program that uses the library loads it;
// null when it cannot be loaded.
ZervoRecoverFn LibraryEntry() {
  static const ZervoRecoverFn entry = [] {
    void *library = dlopen(ZERVO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      std::fprintf(stderr, "%s\n", dlerror());
      return ZervoRecoverFn{};
    }
    return reinterpret_cast<ZervoRecoverFn>(dlsym(library, "ZervoRecover"));
  }();
  return entry;
}

// The entry of libzervo.so against the floor loop compiled into a shared
// library of its own (bench/floor), both calling back the no-op callback of
// this program through a pointer: the floor that a program calling the
// library sees, run by blocks (see ByBlocks) and in one call. Each round
// runs both floors before and after each scan (floors, DBX, floors, MBX,
// floors) and compares a scan with the mean of the floors beside it, since
// what ran just before moves a run of these loops by several percent.
// Medians over the rounds.
void LibraryScans(benchmark::State &state) {
  const ZervoRecoverFn entry = LibraryEntry();
  if (entry == nullptr) {
    state.SkipWithError("libzervo.so cannot be loaded");
    return;
  }
  const Sources &sources = Sources::Get();
  const uint64_t size = sources.Size();
  const uint64_t rounds = EnvNumber("ZERVO_BENCH_ROUNDS", 5);
  const double megabytes = double(size) / 1e6;
  struct Case {
    const char *name;
    const std::string &source;
  };
  const Case cases[] = {{"dbx", sources.Dbx()}, {"mbx", sources.Mbx()}};
  struct Floors {
    Timing oneCall, byBlocks;
  };
  const auto libraryFloors = [&] {
    Floors floors;
    floors.oneCall = Measure([&] { ZervoBenchFloor(size, &NoOpCallback); });
    floors.byBlocks = Measure([&] {
      ByBlocks(size, [](uint64_t n) { ZervoBenchFloor(n, &NoOpCallback); });
    });
    return floors;
  };
  const auto mean = [](const Timing &a, const Timing &b) {
    return Timing{(a.wall + b.wall) / 2, (a.cpu + b.cpu) / 2};
  };
  std::vector<double> oneCallWall, byBlocksWall, programFloorWall,
      libraryOverProgram;
  std::vector<std::vector<double>> rate(2), ratio(2), ratioCpu(2),
      ratioOneCall(2);
  for (auto _ : state) {
    std::printf("libzervo.so's entry over %llu MiB against the library "
                "floor, %llu rounds; MB/s, and time / mean of the library "
                "floors before and after, by blocks and in one call\n",
                static_cast<unsigned long long>(size / kMiB),
                static_cast<unsigned long long>(rounds));
    for (uint64_t round = 0; round < rounds; ++round) {
      const Timing programFloor = Measure([&] { FloorLoop(size); });
      programFloorWall.push_back(megabytes / programFloor.wall);
      Floors before = libraryFloors();
      oneCallWall.push_back(megabytes / before.oneCall.wall);
      byBlocksWall.push_back(megabytes / before.byBlocks.wall);
      libraryOverProgram.push_back(before.oneCall.wall / programFloor.wall);
      std::printf("  round %llu  program's floor %.1f  library floor "
                  "%.1f by blocks, %.1f in one call\n",
                  static_cast<unsigned long long>(round + 1),
                  programFloorWall.back(), byBlocksWall.back(),
                  oneCallWall.back());
      for (size_t i = 0; i < 2; ++i) {
        bool complete = false;
        const Timing t =
            Measure([&] { complete = RunEntry(entry, cases[i].source); });
        if (!complete) {
          state.SkipWithError("a scan missed messages of the source");
          return;
        }
        const Floors after = libraryFloors();
        const Timing byBlocks = mean(before.byBlocks, after.byBlocks);
        const Timing oneCall = mean(before.oneCall, after.oneCall);
        rate[i].push_back(megabytes / t.wall);
        ratio[i].push_back(t.wall / byBlocks.wall);
        ratioCpu[i].push_back(t.cpu / byBlocks.cpu);
        ratioOneCall[i].push_back(t.wall / oneCall.wall);
        std::printf("    %s %.1f  x%.3f by blocks  x%.3f in one call  "
                    "(floors after: %.1f, %.1f)\n",
                    cases[i].name, rate[i].back(), ratio[i].back(),
                    ratioOneCall[i].back(), megabytes / after.byBlocks.wall,
                    megabytes / after.oneCall.wall);
        before = after;
      }
    }
  }
  std::printf("medians: library floor %.1f MB/s by blocks, %.1f in one "
              "call; the program's floor %.1f MB/s (library in one call / "
              "program %.3f)\n",
              Median(byBlocksWall), Median(oneCallWall),
              Median(programFloorWall), Median(libraryOverProgram));
  for (size_t i = 0; i < 2; ++i) {
    std::printf("  %-10s %8.1f MB/s  time/library floor by blocks %.3f "
                "(cpu %.3f), in one call %.3f\n",
                cases[i].name, Median(rate[i]), Median(ratio[i]),
                Median(ratioCpu[i]), Median(ratioOneCall[i]));
    state.counters[std::string("lib-") + cases[i].name + "_ratio"] =
        Median(ratio[i]);
    state.counters[std::string("lib-") + cases[i].name + "_ratio_one_call"] =
        Median(ratioOneCall[i]);
  }
  std::fflush(stdout);
}
BENCHMARK(LibraryScans)->Iterations(1)->Unit(benchmark::kSecond);

#endif

// One run of the case that ZERVO_BENCH_SCAN names ("floor" for the floor
// loop), for counting instructions (scripts/instructions-per-byte).
void OneScan(benchmark::State &state) {
  const char *name = std::getenv("ZERVO_BENCH_SCAN");
  const std::string wanted = name != nullptr ? name : "dbx";
  const uint64_t size = Sources::Get().Size();
  for (auto _ : state) {
    if (wanted == "floor") {
      FloorLoop(size);
      continue;
    }
    bool found = false;
    for (ScanCase c : ScanCases())
      if (wanted == c.name) {
        found = true;
        if (EnvNumber("ZERVO_BENCH_PLAIN", 0) != 0) {
          c.driver = true;
          c.options.fastPaths = false;
        }
        if (!RunCase(c))
          state.SkipWithError("the scan missed messages of the source");
      }
    if (!found)
      state.SkipWithError("ZERVO_BENCH_SCAN names no scan");
  }
}
BENCHMARK(OneScan)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
