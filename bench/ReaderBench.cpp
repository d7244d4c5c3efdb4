// The cached reader under the scanners' access pattern: at every byte
// position of a 256 MiB file, seek one byte forward, ask the position, read
// 20 bytes; against a plain copy of the same 20 bytes from memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "io/CFile64Ex.h"

namespace {

constexpr uint64_t kFileSize = uint64_t{256} << 20;
constexpr UINT kReadSize = 20;
constexpr int64_t kPositions = static_cast<int64_t>(kFileSize - kReadSize);

// The source file and the same bytes in memory, made once per run and
// removed at exit.
class Source {
public:
  static const Source &Get() {
    static const Source source;
    return source;
  }

  const std::string &Path() const { return m_path; }
  const uint8_t *Bytes() const { return m_bytes.get(); }

private:
  Source() : m_bytes(new uint8_t[kFileSize]) {
    for (uint64_t i = 0; i < kFileSize; ++i)
      m_bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    const auto stamp =
        std::chrono::steady_clock::now().time_since_epoch().count();
    m_path = (std::filesystem::temp_directory_path() /
              ("zervo-bench-" + std::to_string(stamp) + ".dbx"))
                 .string();
    CFile64 file;
    if (!file.Open(m_path.c_str(), CFile64::modeCreate | CFile64::modeWrite)) {
      std::fprintf(stderr, "cannot create %s\n", m_path.c_str());
      std::exit(1);
    }
    constexpr UINT kChunk = 1 << 20;
    for (uint64_t at = 0; at < kFileSize; at += kChunk)
      file.Write(m_bytes.get() + at, kChunk);
    file.Close();
  }
  ~Source() {
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
  }

  std::unique_ptr<uint8_t[]> m_bytes;
  std::string m_path;
};

// The scanners' pattern: seek one byte forward, ask the position, read 20
// bytes; the position wraps to 0 at `window`. Through a CFile64Ex& the
// calls are devirtualised and inlined; through a CFile64* whose target the
// compiler cannot see, they are virtual calls.
template <class Reader> void Scan(benchmark::State &state, uint64_t window) {
  const Source &source = Source::Get();
  CFile64Ex file(4096);
  if (!file.Open(source.Path().c_str(), 0x8020)) {
    state.SkipWithError("cannot open the source");
    return;
  }
  Reader *reader = &file;
  benchmark::DoNotOptimize(reader);
  uint8_t bytes[kReadSize];
  uint64_t position = 0;
  uint64_t delivered = 0;
  for (auto _ : state) {
    const uint64_t next = position + 1 < window ? position + 1 : 0;
    reader->Seek(static_cast<int64_t>(next), CFile64::begin);
    position = reader->GetPosition();
    delivered += reader->Read(bytes, kReadSize);
    benchmark::DoNotOptimize(bytes);
  }
  if (delivered != static_cast<uint64_t>(state.iterations()) * kReadSize ||
      std::memcmp(bytes, source.Bytes() + position, kReadSize) != 0)
    state.SkipWithError("the reader delivered wrong bytes");
  state.SetItemsProcessed(state.iterations());
}

// One pass over the whole file: a refill (8 or 9 reads of a sector) every
// 4096 positions.
void ScanSeekForwardRead20(benchmark::State &state) {
  Scan<CFile64Ex>(state, kFileSize - kReadSize + 1);
}

void ScanSeekForwardRead20ThroughBase(benchmark::State &state) {
  Scan<CFile64>(state, kFileSize - kReadSize + 1);
}

// Positions that stay inside one cache buffer: the inline path alone.
void ScanSeekForwardRead20InCache(benchmark::State &state) {
  Scan<CFile64Ex>(state, 4096 - kReadSize);
}

void MemcpyRead20(benchmark::State &state) {
  const uint8_t *memory = Source::Get().Bytes();
  uint8_t bytes[kReadSize];
  uint64_t position = 0;
  for (auto _ : state) {
    ++position;
    std::memcpy(bytes, memory + position, kReadSize);
    benchmark::DoNotOptimize(bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// One iteration per position of the file.
BENCHMARK(MemcpyRead20)->Iterations(kPositions)->Unit(benchmark::kNanosecond);
BENCHMARK(ScanSeekForwardRead20)
    ->Iterations(kPositions)
    ->Unit(benchmark::kNanosecond);
BENCHMARK(ScanSeekForwardRead20ThroughBase)
    ->Iterations(kPositions)
    ->Unit(benchmark::kNanosecond);
BENCHMARK(ScanSeekForwardRead20InCache)
    ->Iterations(kPositions)
    ->Unit(benchmark::kNanosecond);

const bool kRatios =
    zervo::bench::ReportRatio("ScanSeekForwardRead20", "MemcpyRead20") &&
    zervo::bench::ReportRatio("ScanSeekForwardRead20ThroughBase",
                              "MemcpyRead20") &&
    zervo::bench::ReportRatio("ScanSeekForwardRead20InCache", "MemcpyRead20");

} // namespace
