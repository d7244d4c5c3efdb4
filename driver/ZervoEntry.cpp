// The exported entry: decodes the host's scrambled parameter block, runs
// one recovery on a fresh session and returns 0 or 1. Nothing is raised
// past this function.
#include <cstring>
#include <memory>

#include "classlib/CException.h"
#include "driver/Driver.h"
#include "driver/RecoverFile.h"
#include "driver/ZervoEntry.h"
#include "session/RecoverySession.h"

namespace {

// Reads a little-endian unsigned value of sizeof(T) bytes at `p`.
template <class T> T ReadLE(const unsigned char *p) {
  T value = 0;
  for (size_t i = sizeof(T); i-- > 0;)
    value = static_cast<T>((value << 8) | p[i]);
  return value;
}

struct DecodedParams {
  const char *sourcePath;
  uint32_t reserved1;
  uint32_t reserved2;
  const char *outputFolder;
  EventCallback callback;
  void *context;
};

// Unscrambles a private copy of the block and reads its fields.
DecodedParams Decode(const void *params) {
  unsigned char block[sizeof(RecoveryParams)];
  std::memcpy(block, params, sizeof(block));
  for (unsigned char &b : block)
    b ^= ZERVO_SCRAMBLE_BYTE;

  DecodedParams p;
  p.sourcePath = reinterpret_cast<const char *>(
      ReadLE<uintptr_t>(block + offsetof(RecoveryParams, sourcePath)));
  p.reserved1 = ReadLE<uint32_t>(block + offsetof(RecoveryParams, reserved1));
  p.reserved2 = ReadLE<uint32_t>(block + offsetof(RecoveryParams, reserved2));
  p.outputFolder = reinterpret_cast<const char *>(
      ReadLE<uintptr_t>(block + offsetof(RecoveryParams, outputFolder)));
  p.callback = reinterpret_cast<EventCallback>(
      ReadLE<uintptr_t>(block + offsetof(RecoveryParams, callback)));
  p.context = reinterpret_cast<void *>(
      ReadLE<uintptr_t>(block + offsetof(RecoveryParams, context)));
  return p;
}

} // namespace

extern "C" int32_t ZERVO_CALL ZervoRecover(const void *params) {
  if (params == nullptr)
    return 0;
  // The driver turns every failure of the run into events. What can fail
  // before its guard (allocating the session and the two path strings) ends
  // the call here with 0 and no event.
  try {
    const DecodedParams p = Decode(params);
    RunOptions options;
    options.reserved1 = p.reserved1;
    options.reserved2 = p.reserved2;
    return RunRecovery(p.sourcePath, p.outputFolder, p.callback, p.context,
                       options);
  } catch (...) {
  }
  return 0;
}

int32_t RunRecovery(const char *sourcePath, const char *outputFolder,
                    EventCallback callback, void *context,
                    const RunOptions &options) {
  try {
    auto session =
        std::make_unique<RecoverySession>(callback, context, options);
    const CString output(outputFolder);
    const CString source(sourcePath);
    int32_t result = RecoverFile(*session, source, options.reserved1,
                                 options.reserved2, output);
    return result == 1 ? 1 : 0;
  } catch (CException *e) {
    e->Delete();
  } catch (...) {
  }
  return 0;
}
