// Shared test code: temporary folders, files, and runs of the public entry
// with a callback that records every event as one line of a transcript.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/Driver.h"
#include "zervo/zervo.h"

namespace zt {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return m_path; }
  // path() + separator + name
  std::string operator/(const std::string &name) const;

private:
  std::string m_path;
};

void WriteFile(const std::string &path, const std::string &bytes);
std::string ReadFile(const std::string &path);
bool FileExists(const std::string &path);
// The names of the files in a folder, sorted.
std::vector<std::string> ListFolder(const std::string &folder);

// One recorded event.
struct Event {
  int32_t code;
  std::string text; // the text, or the decimal value for progress and count
};

// Records every event; answers cancel queries through `cancel` when set.
class Recorder {
public:
  std::vector<Event> events;
  std::function<int32_t(const Recorder &)> cancel;

  static int32_t ZERVO_CALL Callback(int32_t code, const void *data,
                                     void *context);

  // One line per event: "NAME text", e.g. "PROGRESS 0", "START a.dbx".
  std::vector<std::string> Lines() const;
  // Lines without the per-byte CANCEL_QUERY and PROGRESS events, except the
  // first and last progress event of the run.
  std::vector<std::string> Summary() const;
  std::vector<std::string> Texts(int32_t code) const;
  std::vector<int> Progress() const;
};

const char *EventName(int32_t code);

// Scrambles a parameter block and calls the entry.
int32_t Recover(const char *source, const char *outputFolder,
                Recorder *recorder, uint32_t reserved1 = 0,
                uint32_t reserved2 = 0);

// Builds the scrambled block without calling the entry.
std::vector<unsigned char> ScrambledParams(const char *source,
                                           const char *outputFolder,
                                           EventCallback callback,
                                           void *context, uint32_t reserved1,
                                           uint32_t reserved2);

std::string Hex(const std::string &bytes);

// One whole run of the entry over a source made of `bytes`, in a fresh
// temporary folder: the source is written as `name` and the output goes to
// a folder "out" beside it.
struct RunResult {
  int32_t result = -1;
  Recorder recorder;
  // Output files by name, with their bytes.
  std::vector<std::pair<std::string, std::string>> files;
  std::string folder; // the temporary folder (gone after the call)
  std::string source; // the source path as given to the entry

  std::vector<std::string> Names() const;
  // The bytes of output file `name` ("" when missing).
  std::string Bytes(const std::string &name) const;
};

RunResult
RecoverBytes(const std::string &bytes, const std::string &name = "folder.dbx",
             std::function<int32_t(const Recorder &)> cancel = {},
             std::function<void(const std::string &source)> before = {});

// The same through the internal driver with a block layout of choice.
RunResult RecoverBytesLive(const std::string &bytes, bool live,
                           const std::string &name = "folder.dbx");

// The same through the internal driver with options of choice; `cancel`
// answers the cancel queries.
RunResult
RecoverBytesWith(const std::string &bytes, const std::string &name,
                 const RunOptions &options,
                 std::function<int32_t(const Recorder &)> cancel = {},
                 std::function<void(const std::string &)> before = {});

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
  ScopedEnv(const char *name, const char *value);
  ~ScopedEnv();

private:
  std::string m_name;
  std::string m_old;
  bool m_had;
};

} // namespace zt
