// The whole DBX scan and the whole MBX scan through the public entry, with a
// callback that does nothing, against the floor that the event protocol
// sets: a loop that only makes the two callback calls per byte (a cancel
// query before each position, a progress event after it).
//
//   zervo_bench --benchmark_filter=WholeScans    the scan benchmarks only
//   ZERVO_BENCH_MIB=64                           source size (default 256)
//   ZERVO_BENCH_ROUNDS=3                         rounds (default 5)
//
// One round runs the floor, the DBX scan and the MBX scan in turn; the
// ratios are taken per round and the report gives their median, so that
// load from other programs, which moves every figure of a round alike,
// cancels out. Every figure is given twice: from the wall clock, and from
// the thread's processor time, which leaves out the time the thread waited
// for a processor on a busy machine. A scan's time includes opening the
// source, writing its messages and everything else the entry does.
//
// The sources are random bytes with one message in every MiB: a DBX chain
// of three blocks in the engine's 20-byte layout (a head block of 528 bytes,
// the others out of order behind it) and an MBX record.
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

#include "engine/ZervoEntry.h"
#include "zervo/zervo.h"

namespace fs = std::filesystem;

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
    bytes[at + static_cast<size_t>(i)] =
        static_cast<uint8_t>(value >> (8 * i));
}

void PutText(std::vector<uint8_t> &bytes, size_t at, const std::string &text) {
  std::memcpy(bytes.data() + at, text.data(), text.size());
}

std::string MessageText(const char *kind, uint64_t number, size_t size) {
  std::string text = "From: bench@example.com\r\nSubject: " +
                     std::string(kind) + " " + std::to_string(number) +
                     "\r\n\r\n";
  while (text.size() < size)
    text += std::string(std::min<size_t>(70, size - text.size()), 'm') +
            "\r\n";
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
  const auto at = [&](size_t q) { return static_cast<uint32_t>(slotStart + q); };
  PutDbxBlock(slot, slotStart, head, 528, at(second), shift, text.substr(0, 508));
  PutDbxBlock(slot, slotStart, second, 1020, at(third), shift,
              text.substr(508, 1000));
  PutDbxBlock(slot, slotStart, third, 1020, 0, shift, text.substr(1508));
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
  const std::string &Output() const { return m_output; }

private:
  Sources() : m_size(EnvNumber("ZERVO_BENCH_MIB", 256) * kMiB) {
    const auto stamp =
        std::chrono::steady_clock::now().time_since_epoch().count();
    m_folder = fs::temp_directory_path() /
               ("zervo-scan-bench-" + std::to_string(stamp));
    fs::create_directories(m_folder / "out");
    m_dbx = (m_folder / "source.dbx").string();
    m_mbx = (m_folder / "source.mbx").string();
    m_output = (m_folder / "out").string();
    Write(m_dbx, [](std::vector<uint8_t> &slot, uint64_t start, uint64_t n,
                    std::mt19937_64 &random) {
      PlaceDbxMessage(slot, start, n, random);
    });
    Write(m_mbx, [](std::vector<uint8_t> &slot, uint64_t, uint64_t n,
                    std::mt19937_64 &random) {
      PlaceMbxMessage(slot, n, random);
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
  std::string m_output;
};

int32_t ZERVO_CALL NoOpCallback(int32_t, const void *, void *) { return 0; }

// Read anew at every call, so the compiler can neither see the target nor
// drop a call.
EventCallback volatile g_floorCallback = &NoOpCallback;

// The floor: a cancel query before each of `positions` positions and a
// progress event after it, through the callback pointer, and nothing else.
void FloorLoop(uint64_t positions) {
  uint8_t progress = 0;
  for (uint64_t p = 0; p < positions; ++p) {
    if (g_floorCallback(EVENT_CANCEL_QUERY, nullptr, nullptr) != 0)
      break;
    g_floorCallback(EVENT_PROGRESS, &progress, nullptr);
  }
}

// One run of the entry; the number of files it left in `output`, which is
// emptied afterwards.
uint64_t RunEntry(const std::string &source, const std::string &output,
                  int32_t &result) {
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
  result = ZervoRecover(block);

  uint64_t files = 0;
  for (const auto &entry : fs::directory_iterator(output)) {
    ++files;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
  return files;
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
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                        start)
              .count(),
          cpu};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One figure per round: rates in MB/s (10^6 bytes), and ratios of a scan's
// time to the floor's time in the same round.
struct Figures {
  std::vector<double> floorRate, dbxRate, mbxRate, dbxRatio, mbxRatio;

  void Add(double megabytes, double floor, double dbx, double mbx) {
    floorRate.push_back(megabytes / floor);
    dbxRate.push_back(megabytes / dbx);
    mbxRate.push_back(megabytes / mbx);
    dbxRatio.push_back(dbx / floor);
    mbxRatio.push_back(mbx / floor);
  }
  void Print(const char *label, size_t i) const {
    std::printf("  %-12s floor %7.1f  DBX %7.1f  x%-5.2f  MBX %7.1f  x%.2f\n",
                label, floorRate[i], dbxRate[i], dbxRatio[i], mbxRate[i],
                mbxRatio[i]);
  }
  // One figure each: the median of the rounds'.
  Figures Medians() const {
    Figures m;
    m.floorRate = {Median(floorRate)};
    m.dbxRate = {Median(dbxRate)};
    m.mbxRate = {Median(mbxRate)};
    m.dbxRatio = {Median(dbxRatio)};
    m.mbxRatio = {Median(mbxRatio)};
    return m;
  }
};

void WholeScans(benchmark::State &state) {
  const Sources &sources = Sources::Get();
  const uint64_t size = sources.Size();
  const uint64_t rounds = EnvNumber("ZERVO_BENCH_ROUNDS", 5);
  const double megabytes = double(size) / 1e6;

  Figures wall, cpu;
  for (auto _ : state) {
    std::printf("whole scans of %llu MiB, %llu rounds; MB/s (10^6 bytes/s) "
                "and the time of each scan over the floor's\n",
                static_cast<unsigned long long>(size / kMiB),
                static_cast<unsigned long long>(rounds));
    for (uint64_t round = 0; round < rounds; ++round) {
      const Timing floor = Measure([&] { FloorLoop(size); });
      uint64_t dbxFiles = 0, mbxFiles = 0;
      int32_t dbxResult = 0, mbxResult = 0;
      const Timing dbx = Measure([&] {
        dbxFiles = RunEntry(sources.Dbx(), sources.Output(), dbxResult);
      });
      const Timing mbx = Measure([&] {
        mbxFiles = RunEntry(sources.Mbx(), sources.Output(), mbxResult);
      });
      if (dbxResult != 1 || mbxResult != 1 || dbxFiles < sources.Messages() ||
          mbxFiles < sources.Messages()) {
        state.SkipWithError("a scan missed messages of the source");
        return;
      }
      wall.Add(megabytes, floor.wall, dbx.wall, mbx.wall);
      cpu.Add(megabytes, floor.cpu, dbx.cpu, mbx.cpu);
      const std::string label = "round " + std::to_string(round + 1);
      wall.Print((label + " wall").c_str(), round);
      cpu.Print((label + " cpu").c_str(), round);
    }
  }
  const Figures wallMedians = wall.Medians(), cpuMedians = cpu.Medians();
  wallMedians.Print("median wall", 0);
  cpuMedians.Print("median cpu", 0);
  std::fflush(stdout);
  state.counters["floor_MBps"] = wallMedians.floorRate[0];
  state.counters["dbx_MBps"] = wallMedians.dbxRate[0];
  state.counters["mbx_MBps"] = wallMedians.mbxRate[0];
  state.counters["dbx_ratio"] = wallMedians.dbxRatio[0];
  state.counters["mbx_ratio"] = wallMedians.mbxRatio[0];
  state.counters["dbx_ratio_cpu"] = cpuMedians.dbxRatio[0];
  state.counters["mbx_ratio_cpu"] = cpuMedians.mbxRatio[0];
}

// The rounds are timed inside the one iteration.
BENCHMARK(WholeScans)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
