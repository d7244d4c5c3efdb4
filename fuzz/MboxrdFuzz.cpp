// libFuzzer target: mboxrd escaping. Up to four messages, each handed to
// the encoder in pieces of sizes the input picks, with a From_ line made of
// a sender and a time from the input, are read back by the reader: each
// message comes back as it was given (one line end added after a last line
// that lacks one) behind the From_ line as written.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "HostChecks.h"
#include "write/Mboxrd.h"

using namespace fuzzcheck;
using namespace zervo::write;

namespace {

// The times a From_ line is written for: the dates the host reads (years
// 1900 to 9999, in seconds since 1970) and the clock's.
constexpr int64_t kEarliest = -2209075200LL; // 1900-01-01T00:00:00Z
constexpr int64_t kLatest = 253402387199LL;  // 10000-01-01T23:59:59Z

struct Given {
  std::string fromLine;
  std::string bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::string mbox;
  MboxrdEncoder encoder([&mbox](const char *bytes, size_t count) {
    mbox.append(bytes, count);
    return true;
  });

  std::vector<Given> given;
  const int count = input.ConsumeIntegralInRange(1, 4);
  for (int m = 0; m < count && input.remaining_bytes() > 0; ++m) {
    const std::string sender = input.ConsumeRandomLengthString(64);
    const int64_t time = input.ConsumeIntegralInRange(kEarliest, kLatest);
    const size_t piece = input.ConsumeIntegralInRange<size_t>(1, 64);
    const std::string message = input.ConsumeRandomLengthString(4096);
    // A message without a line end takes the From_ line's, either one.
    const bool crlfFromLine = input.ConsumeBool();
    const std::string lineEnd(message.find('\n') != std::string::npos
                                  ? MessageLineEnd(message)
                              : crlfFromLine ? "\r\n"
                                             : "\n");
    Given g{MboxFromLine(sender, time, lineEnd), message};
    Require(encoder.Begin(g.fromLine), "Begin failed", message);
    for (size_t at = 0; at < message.size(); at += piece)
      Require(encoder.Add(message.data() + at,
                          std::min(piece, message.size() - at)),
              "Add failed", message);
    Require(encoder.End(), "End failed", message);
    // The one change: a line end after a last line without one.
    if (!g.bytes.empty() && g.bytes.back() != '\n')
      g.bytes += lineEnd;
    g.fromLine.resize(g.fromLine.size() - lineEnd.size());
    given.push_back(std::move(g));
  }

  MboxrdReader reader(mbox);
  MboxMessage read;
  for (const Given &g : given) {
    Require(reader.Next(read), "a message is missing", mbox);
    Require(read.fromLine == g.fromLine, "another From_ line", mbox);
    Require(read.bytes == g.bytes, "another message", mbox);
  }
  Require(!reader.Next(read), "a message more", mbox);
  return 0;
}
