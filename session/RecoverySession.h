// The per-call object of one recovery run: the host's callback and context
// and the run's options, which every scan uses. The driver,
// the scanners and the output sequence are operations on it, each in its
// own layer above this one; the message report is here.
#pragma once

#include <cstdint>

#include "classlib/CString.h"
#include "session/RunOptions.h"
#include "zervo/zervo.h"

class CException;

class RecoverySession {
public:
  RecoverySession(EventCallback hostCallback, void *hostContext,
                  const RunOptions &runOptions = RunOptions())
      : callback(hostCallback), context(hostContext), options(runOptions) {}
  virtual ~RecoverySession() = default;

  RecoverySession(const RecoverySession &) = delete;
  RecoverySession &operator=(const RecoverySession &) = delete;

  // Sends one event when the session has a callback; returns its answer
  // (0 without a callback).
  int32_t Send(int32_t code, const void *data) const {
    return callback ? callback(code, data, context) : 0;
  }

  // session/Reporting.cpp: the six report lines of one message.
  void ReportMessage(uint32_t number, const CString &subject, uint32_t size);

  EventCallback callback;
  void *context;
  const RunOptions options;
};

// Loads string `formatId`, formats it printf-style and sends it as `code`.
void ReportFormatted(const RecoverySession &session, int32_t code,
                     UINT formatId, ...);

// String `textId` with "%1" replaced by the exception's own message text, or
// by "No error message is available." when it has none.
CString BuildErrorText(UINT textId, const CException *exception);
