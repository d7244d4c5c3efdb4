// A host that runs a list of recoveries through the engine's exported entry
// and writes, per case, a transcript of every event and the output files.
// Built natively with the entry linked in, and for 32-bit Windows with the
// entry taken from ZERVO.dll by ordinal 1: the two runs must leave the
// same transcripts and the same files.
//
//   zervo_dllhost OUTPUT-ROOT CASE...
// Each CASE is a source path, relative to the working folder so that the
// texts the engine sends are the same on both platforms; its output goes to
// OUTPUT-ROOT/<case>.out/ and its transcript to OUTPUT-ROOT/<case>.events.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "DllEntry.h"
#include "zervo/zervo.h"

namespace {

struct Transcript {
  FILE *file;
  uint64_t cancelQueries = 0;
  uint64_t progressEvents = 0;
  uint64_t progressSum = 0; // folds every per-byte progress value in
  int lastProgress = -1;
};

// The per-byte events are folded into counts and a checksum, so a
// transcript stays small; every other event is one line.
int32_t ZERVO_CALL Record(int32_t code, const void *data, void *context) {
  Transcript &t = *static_cast<Transcript *>(context);
  switch (code) {
  case EVENT_CANCEL_QUERY:
    ++t.cancelQueries;
    return 0;
  case EVENT_PROGRESS: {
    const int value = *static_cast<const uint8_t *>(data);
    ++t.progressEvents;
    t.progressSum = t.progressSum * 31 + uint64_t(value);
    if (value != t.lastProgress)
      std::fprintf(t.file, "progress %d\n", value);
    t.lastProgress = value;
    return 0;
  }
  case EVENT_COLUMN_COUNT:
    std::fprintf(t.file, "%d %d\n", code, *static_cast<const int32_t *>(data));
    return 0;
  case EVENT_FILE_ERROR:
  case EVENT_UNKNOWN_ERROR:
    std::fprintf(t.file, "%d\n", code);
    return 0;
  default:
    std::fprintf(t.file, "%d %s\n", code,
                 data ? static_cast<const char *>(data) : "(null)");
    return 0;
  }
}

std::string SafeName(const std::string &path) {
  std::string name = path;
  for (char &c : name)
    if (c == '/' || c == '\\' || c == ':')
      c = '_';
  return name;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zervo_dllhost OUTPUT-ROOT CASE...\n");
    return 2;
  }
  ZervoRecoverFn recover = LoadZervoEntry();
  if (recover == nullptr) {
    std::fprintf(stderr, "zervo_dllhost: cannot load the entry\n");
    return 3;
  }
  // Everything after this line is the engine's doing, not the loader's.
  std::printf("ready\n");
  std::fflush(stdout);

  int failures = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string source = argv[i];
    const std::string base = std::string(argv[1]) + "/" + SafeName(source);
    const std::string output = base + ".out";
    Transcript t;
    t.file = std::fopen((base + ".events").c_str(), "wb");
    if (t.file == nullptr || !MakeFolder(output.c_str())) {
      std::fprintf(stderr, "zervo_dllhost: cannot write under %s\n", argv[1]);
      return 3;
    }
    RecoveryParams params;
    std::memset(&params, 0, sizeof(params));
    params.sourcePath = source.c_str();
    params.outputFolder = output.c_str();
    params.callback = &Record;
    params.context = &t;
    unsigned char block[sizeof(params)];
    std::memcpy(block, &params, sizeof(params));
    for (unsigned char &b : block)
      b ^= ZERVO_SCRAMBLE_BYTE;
    const int32_t result = recover(block);
    std::fprintf(t.file,
                 "result %d\ncancel queries %llu\nprogress events %llu "
                 "checksum %llu\n",
                 result, static_cast<unsigned long long>(t.cancelQueries),
                 static_cast<unsigned long long>(t.progressEvents),
                 static_cast<unsigned long long>(t.progressSum));
    std::fclose(t.file);
    if (result != 0 && result != 1)
      ++failures;
    std::printf("%s: result %d\n", source.c_str(), result);
  }
  return failures == 0 ? 0 : 1;
}
