// One checked recovery per fuzz input (see FuzzRun.h).
#include "FuzzRun.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/win32.h"
#include "zervo/zervo.h"

namespace fs = std::filesystem;

namespace {

// What one run may write in all, temporary and output files together. An
// MBX record may claim up to 4 GiB and a DBX chain many blocks of up to
// 1 MiB, written as zeros past the end of the source as the formats ask;
// past this budget writes fail as on a full disk (the platform's fault
// seam), which ends the scan through its error path, so an input costs
// time in the engine's logic rather than in the disk.
constexpr uint64_t kWriteBudget = 1u << 20;

// The process's own folder under TMPDIR: the source, the output folder
// "out" and the engine's temporary folder "tmp". Made on first use; it
// outlives the process, since libFuzzer ends without running exit
// handlers, so scripts/fuzz points TMPDIR at a folder it removes.
struct Folders {
  fs::path root;
  fs::path out;
  fs::path temp;
};

const Folders &TheFolders() {
  static const Folders folders = [] {
    std::string pattern =
        (fs::temp_directory_path() / "zervo-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("zervo fuzz: mkdtemp");
      std::abort();
    }
    Folders f{pattern, fs::path(pattern) / "out", fs::path(pattern) / "tmp"};
    fs::create_directory(f.out);
    fs::create_directory(f.temp);
    setenv("TMPDIR", f.temp.c_str(), 1);
    return f;
  }();
  return folders;
}

[[noreturn]] void Broken(const std::string &what) {
  std::fprintf(stderr, "zervo fuzz: %s\n", what.c_str());
  std::abort();
}

struct RunState {
  int32_t lastCode = -1;
  int lastProgress = -1;
  size_t textBytes = 0; // keeps the reads of the texts from being dropped
};

// Checks each event against the public header: its code is known and its
// data is what the code promises (texts are read in full, so a dangling or
// unterminated one shows under the address sanitizer).
int32_t ZERVO_CALL OnEvent(int32_t code, const void *data, void *context) {
  auto *state = static_cast<RunState *>(context);
  switch (code) {
  case EVENT_PROGRESS: {
    if (data == nullptr)
      Broken("progress without a value");
    const uint8_t percent = *static_cast<const uint8_t *>(data);
    if (percent > 100)
      Broken("progress " + std::to_string(percent));
    state->lastProgress = percent;
    break;
  }
  case EVENT_COLUMN_COUNT:
    if (data == nullptr || *static_cast<const int32_t *>(data) != 2)
      Broken("column count other than 2");
    break;
  case EVENT_CANCEL_QUERY:
  case EVENT_FILE_ERROR:
  case EVENT_UNKNOWN_ERROR:
    if (data != nullptr)
      Broken("data with event " + std::to_string(code));
    break;
  case EVENT_TEMP_OPEN_FAILED:
  case EVENT_START:
  case EVENT_LOG:
  case EVENT_COLUMN_TITLE:
  case EVENT_ERROR_TEXT:
  case EVENT_SHARE_VIOLATION:
    if (data == nullptr)
      Broken("no text with event " + std::to_string(code));
    state->textBytes += std::strlen(static_cast<const char *>(data));
    break;
  default:
    Broken("unknown event code " + std::to_string(code));
  }
  state->lastCode = code;
  return 0;
}

bool EndsWith(const std::string &s, const char *tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

} // namespace

void FuzzOneRecovery(const uint8_t *data, size_t size, const char *extension,
                     const RunOptions &options) {
  const Folders &folders = TheFolders();
  const fs::path source = folders.root / (std::string("input") + extension);
  // A new file each time: rewriting one in place costs a flush on some
  // file systems.
  std::error_code ec;
  fs::remove(source, ec);
  {
    std::ofstream file(source, std::ios::binary);
    file.write(reinterpret_cast<const char *>(data),
               static_cast<std::streamsize>(size));
    if (!file)
      Broken("cannot write the source");
  }

  zervo::platform::ClearInjectedFaults();
  zervo::platform::InjectDiskFull(folders.root.c_str(), kWriteBudget);
  RunState state;
  const int32_t result = RunRecovery(source.c_str(), folders.out.c_str(),
                                     &OnEvent, &state, options);
  zervo::platform::ClearInjectedFaults();

  if (result != 0 && result != 1)
    Broken("result " + std::to_string(result));
  if (state.lastCode != EVENT_PROGRESS || state.lastProgress != 100)
    Broken("the last event is not progress 100");
  for (const auto &entry : fs::directory_iterator(folders.temp))
    Broken("left in the temporary folder: " + entry.path().filename().string());
  for (const auto &entry : fs::directory_iterator(folders.root)) {
    const fs::path &p = entry.path();
    if (p != source && p != folders.out && p != folders.temp)
      Broken("written beside the source: " + p.filename().string());
  }
  std::vector<fs::path> written;
  for (const auto &entry : fs::directory_iterator(folders.out)) {
    const std::string name = entry.path().filename().string();
    if (!EndsWith(name, ".eml") || !entry.is_regular_file())
      Broken("in the output folder: " + name);
    written.push_back(entry.path());
  }
  for (const fs::path &p : written)
    fs::remove(p, ec);
}
