// Shared test code (see TestSupport.h).
#include "support/TestSupport.h"

#include "driver/Driver.h"
#include "driver/ZervoEntry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace zt {

// The name combines a clock-seeded random number with a process-wide counter. The loop retries
// with a new name whenever create_directory returns false, for example because the name already
// exists.
TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::mt19937_64 rng(static_cast<uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count()));
  // Taken once, so that tests which point the temporary folder elsewhere
  // for the engine do not move the test folders.
  static const fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path p = base / ("zervo-test-" + std::to_string(rng() % 1000000000) +
                         "-" + std::to_string(counter++));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      m_path = p.string();
      return;
    }
  }
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

std::string TempDir::operator/(const std::string &name) const {
  return (fs::path(m_path) / name).string();
}

// Binary mode stops newline translation, so the file holds exactly `bytes`; trunc drops any
// earlier contents.
void WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Yields an empty string when nothing can be read, so a missing file and an empty one look the
// same.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string &path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// A folder that cannot be opened yields an empty list, because the error_code makes the iterator
// start at its end. Sorting makes the result comparable regardless of the file system's order.
std::vector<std::string> ListFolder(const std::string &folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The default "UNKNOWN_CODE" is also the marker that WatchEvent uses to reject codes not listed
// here.
const char *EventName(int32_t code) {
  switch (code) {
  case EVENT_PROGRESS:
    return "PROGRESS";
  case EVENT_TEMP_OPEN_FAILED:
    return "TEMP_OPEN_FAILED";
  case EVENT_FILE_ERROR:
    return "FILE_ERROR";
  case EVENT_UNKNOWN_ERROR:
    return "UNKNOWN_ERROR";
  case EVENT_START:
    return "START";
  case EVENT_LOG:
    return "LOG";
  case EVENT_COLUMN_TITLE:
    return "COLUMN_TITLE";
  case EVENT_CANCEL_QUERY:
    return "CANCEL_QUERY";
  case EVENT_ERROR_TEXT:
    return "ERROR_TEXT";
  case EVENT_COLUMN_COUNT:
    return "COLUMN_COUNT";
  case EVENT_SHARE_VIOLATION:
    return "SHARE_VIOLATION";
  default:
    return "UNKNOWN_CODE";
  }
}

// The payload is decoded by code: one unsigned byte for progress, an int32 for the column count,
// and no data expected for the three query and error codes. Every other code is read as a C
// string, and a null pointer is recorded as "<null>".
int32_t ZERVO_CALL Recorder::Callback(int32_t code, const void *data,
                                      void *context) {
  auto *self = static_cast<Recorder *>(context);
  Event e{code, {}};
  switch (code) {
  case EVENT_PROGRESS:
    e.text = std::to_string(*static_cast<const uint8_t *>(data));
    break;
  case EVENT_COLUMN_COUNT:
    e.text = std::to_string(*static_cast<const int32_t *>(data));
    break;
  case EVENT_CANCEL_QUERY:
  case EVENT_FILE_ERROR:
  case EVENT_UNKNOWN_ERROR:
    if (data != nullptr)
      e.text = "<unexpected data>";
    break;
  default:
    e.text = data ? static_cast<const char *>(data) : "<null>";
  }
  // The event is recorded before the cancel function is asked, so that function sees the query as
  // the last entry of `events`.
  self->events.push_back(e);
  if (code == EVENT_CANCEL_QUERY && self->cancel)
    return self->cancel(*self);
  return 0;
}

std::vector<std::string> Recorder::Lines() const {
  std::vector<std::string> lines;
  for (const Event &e : events)
    lines.push_back(std::string(EventName(e.code)) +
                    (e.text.empty() ? "" : " " + e.text));
  return lines;
}

std::vector<std::string> Recorder::Summary() const {
  std::vector<std::string> lines;
  // Starts at events.size(), an index no event has, so when there is no progress event, none
  // matches `lastProgress`.
  size_t lastProgress = events.size();
  for (size_t i = events.size(); i-- > 0;)
    if (events[i].code == EVENT_PROGRESS) {
      lastProgress = i;
      break;
    }
  bool firstProgress = true;
  for (size_t i = 0; i < events.size(); ++i) {
    const Event &e = events[i];
    if (e.code == EVENT_CANCEL_QUERY)
      continue;
    // Keeps only the first progress event and the last one; a run with a single progress event
    // keeps that one, since it is both.
    if (e.code == EVENT_PROGRESS && !firstProgress && i != lastProgress)
      continue;
    if (e.code == EVENT_PROGRESS)
      firstProgress = false;
    lines.push_back(std::string(EventName(e.code)) +
                    (e.text.empty() ? "" : " " + e.text));
  }
  return lines;
}

std::vector<std::string> Recorder::Texts(int32_t code) const {
  std::vector<std::string> texts;
  for (const Event &e : events)
    if (e.code == code)
      texts.push_back(e.text);
  return texts;
}

std::vector<int> Recorder::Progress() const {
  std::vector<int> values;
  for (const Event &e : events)
    if (e.code == EVENT_PROGRESS)
      values.push_back(std::stoi(e.text));
  return values;
}

// The block is zeroed first so that padding and any fields not set here are zero before
// scrambling. Then every byte is XORed with ZERVO_SCRAMBLE_BYTE. The block holds the raw pointers,
// so `source`, `outputFolder` and `context` must outlive its use.
std::vector<unsigned char> ScrambledParams(const char *source,
                                           const char *outputFolder,
                                           EventCallback callback,
                                           void *context, uint32_t reserved1,
                                           uint32_t reserved2) {
  RecoveryParams params;
  std::memset(&params, 0, sizeof(params));
  params.sourcePath = source;
  params.reserved1 = reserved1;
  params.reserved2 = reserved2;
  params.outputFolder = outputFolder;
  params.callback = callback;
  params.context = context;
  std::vector<unsigned char> block(sizeof(params));
  std::memcpy(block.data(), &params, sizeof(params));
  for (unsigned char &b : block)
    b ^= ZERVO_SCRAMBLE_BYTE;
  return block;
}

// With a null recorder, both the callback and the context are null.
int32_t Recover(const char *source, const char *outputFolder,
                Recorder *recorder, uint32_t reserved1, uint32_t reserved2) {
  std::vector<unsigned char> block = ScrambledParams(
      source, outputFolder, recorder ? &Recorder::Callback : nullptr, recorder,
      reserved1, reserved2);
  return ZervoRecover(block.data());
}

// The high nibble comes first, in lower-case digits, so each byte becomes two characters.
std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::vector<std::string> RunResult::Names() const {
  std::vector<std::string> names;
  for (const auto &f : files)
    names.push_back(f.first);
  return names;
}

// The first file with that name wins; a missing file gives "", the same as an empty file.
std::string RunResult::Bytes(const std::string &name) const {
  for (const auto &f : files)
    if (f.first == name)
      return f.second;
  return {};
}

namespace {

// With `options`, the run goes through the internal driver (RunRecovery); without them, it goes
// through the public entry. The output is read before `dir` is removed at return, so `run.folder`
// and `run.source` name paths that no longer exist.
RunResult RecoverIn(const std::string &bytes, const std::string &name,
                    std::function<int32_t(const Recorder &)> cancel,
                    std::function<void(const std::string &)> before,
                    const RunOptions *options) {
  TempDir dir;
  RunResult run;
  run.folder = dir.path();
  std::string source = dir / name;
  run.source = source;
  std::string out = dir / "out";
  fs::create_directory(out);
  WriteFile(source, bytes);
  if (before)
    before(source);
  // Set before the run because Callback reads `cancel` on every cancel query.
  run.recorder.cancel = std::move(cancel);
  if (options)
    run.result = RunRecovery(source.c_str(), out.c_str(), &Recorder::Callback,
                             &run.recorder, *options);
  else
    run.result = Recover(source.c_str(), out.c_str(), &run.recorder);
  for (const std::string &file : ListFolder(out))
    run.files.emplace_back(file, ReadFile((fs::path(out) / file).string()));
  return run;
}

} // namespace

RunResult RecoverBytes(const std::string &bytes, const std::string &name,
                       std::function<int32_t(const Recorder &)> cancel,
                       std::function<void(const std::string &)> before) {
  return RecoverIn(bytes, name, std::move(cancel), std::move(before), nullptr);
}

RunResult RecoverBytesLive(const std::string &bytes, bool live,
                           const std::string &name) {
  RunOptions options;
  options.layout = live ? BlockLayout::Live : BlockLayout::Engine;
  return RecoverIn(bytes, name, {}, {}, &options);
}

RunResult RecoverBytesWith(const std::string &bytes, const std::string &name,
                           const RunOptions &options,
                           std::function<int32_t(const Recorder &)> cancel,
                           std::function<void(const std::string &)> before) {
  return RecoverIn(bytes, name, std::move(cancel), std::move(before), &options);
}

namespace {

// putenv keeps the pointer it is given: the strings live in a list, whose
// nodes never move.
void PutEnv(const std::string &assignment) {
  // Each call adds a string that is never freed, because the environment keeps pointing at it.
  static std::list<std::string> keep;
  keep.push_back(assignment);
  putenv(const_cast<char *>(keep.back().c_str()));
}

} // namespace

// Remembers whether the variable existed and its old value before replacing it.
ScopedEnv::ScopedEnv(const char *name, const char *value) : m_name(name) {
  const char *old = std::getenv(name);
  m_had = old != nullptr;
  if (old)
    m_old = old;
  PutEnv(m_name + "=" + value);
}

// When the variable did not exist before, this sets it to an empty value, so it is present but
// empty afterwards.
ScopedEnv::~ScopedEnv() { PutEnv(m_name + "=" + (m_had ? m_old : "")); }

} // namespace zt
