// The per-call object of one recovery run: the host's callback and context,
// and the two offset maps of the DBX scan. The driver, both scanners, the
// message report and the output naming are operations on it; they are
// defined in the layer each belongs to.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "classlib/CString.h"
#include "engine/Driver.h"
#include "engine/OffsetMap.h"
#include "zervo/zervo.h"

class CFile64Ex;
class CException;

class RecoverySession {
public:
  RecoverySession(EventCallback hostCallback, void *hostContext)
      : callback(hostCallback), context(hostContext) {}
  virtual ~RecoverySession() = default;

  RecoverySession(const RecoverySession &) = delete;
  RecoverySession &operator=(const RecoverySession &) = delete;

  // Sends one event when the session has a callback; returns its answer
  // (0 without a callback).
  int32_t Send(int32_t code, const void *data) const {
    return callback ? callback(code, data, context) : 0;
  }

  // engine/RecoverFile.cpp: one whole run on the source path.
  int32_t RecoverFile(const CString &source, uint32_t reserved1,
                      uint32_t reserved2, const CString &outputFolder);

  // engine/Reporting.cpp: the six report lines of one message.
  void ReportMessage(uint32_t number, const CString &subject, uint32_t size);

  // dbx/ScanDbx.cpp and mbx/ScanMbx.cpp: the scanners, 1 when they found a
  // message.
  int32_t ScanDbx(CFile64Ex &reader, const CString &outputFolder);
  int32_t ScanMbx(CFile64Ex &reader, const CString &outputFolder);

  // output/OutputNaming.cpp: the subject of a message file and the path of
  // its output file.
  CString GetSubject(const CString &path, uint32_t number);
  CString MakeOutputPath(const CString &folder, const CString &subject,
                         uint32_t number);
  BOOL CanCreateFile(const CString &path);
  // MakeUniquePath(path), its search started where the last one for the
  // same path ended (namesTaken).
  CString UniquePath(const CString &path);

  EventCallback callback;
  void *context;
  // The block layout of the DBX scan (the internal driver's option).
  BlockLayout layout = BlockLayout::Engine;
  // Whether the scans may take their fast paths (the driver's option).
  bool fastPaths = true;
  // Which positions of a scan get the cancel query and the progress event.
  EventPolicy events = EventPolicy::EveryPosition;
  // Per path that MakeOutputPath searched a free name for: the number of
  // the name it found (0 for the path itself). That name and those before
  // it stay taken while the run only adds files to the output folder, so
  // the next search for the path starts there instead of at the path.
  std::unordered_map<std::string, uint32_t> namesTaken;
  // Members are destroyed in reverse order: chainHeads first.
  OffsetMap visitedBlocks;
  OffsetMap chainHeads;
};

// Loads string `formatId`, formats it printf-style and sends it as `code`.
void ReportFormatted(const RecoverySession &session, int32_t code,
                     UINT formatId, ...);

// String `textId` with "%1" replaced by the exception's own message text, or
// by "No error message is available." when it has none.
CString BuildErrorText(UINT textId, const CException *exception);
