// The texts that the engine sends about messages and errors.
#include <cstdarg>
#include <cstring>
#include <memory>

#include "classlib/CException.h"
#include "resources/StringIds.h"
#include "session/Guard.h"
#include "session/RecoverySession.h"

void RecoverySession::ReportMessage(uint32_t number, const CString &subject,
                                    uint32_t size) {
  CString line;
  if (callback) {
    line.FormatId(IDS_REPORT_START, static_cast<unsigned>(number));
    Send(EVENT_LOG, line.GetString());
  }
  if (callback)
    Send(EVENT_LOG, "Collect detailed information ...");
  if (callback) {
    line = CString("Message subject: ") + subject;
    Send(EVENT_LOG, line.GetString());
  }
  if (callback) {
    line.FormatId(IDS_REPORT_SIZE, static_cast<unsigned long>(size));
    Send(EVENT_LOG, line.GetString());
  }
  if (callback) {
    line.FormatId(IDS_REPORT_FINISH, static_cast<unsigned>(number));
    Send(EVENT_LOG, line.GetString());
  }
  if (callback)
    Send(EVENT_LOG, "-");
}

void ReportFormatted(const RecoverySession &session, int32_t code,
                     UINT formatId, ...) {
  CString format;
  format.LoadString(formatId);
  CString text;
  va_list args;
  va_start(args, formatId);
  text.FormatV(format, args);
  va_end(args);
  session.Send(code, text.GetString());
}

CString BuildErrorText(UINT textId, const CException *exception) {
  constexpr UINT kBufferSize = 4096;
  std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  buffer[0] = '\0';
  if (exception == nullptr ||
      !exception->GetErrorMessage(buffer.get(), kBufferSize)) {
    CString none;
    none.LoadString(AFX_IDP_NO_ERROR_AVAILABLE);
    CopyErrorText(buffer.get(), kBufferSize, none);
    buffer[kBufferSize - 1] = '\0';
  }
  CString result;
  AfxFormatString1(result, textId, buffer.get());
  return result;
}

void SendGeneralError(const RecoverySession &session, const CException *e) {
  session.Send(EVENT_ERROR_TEXT,
               BuildErrorText(IDS_ERROR_GENERAL, e).GetString());
}

void SendUnknownError(const RecoverySession &session) {
  CString text;
  text.LoadString(IDS_ERROR_UNKNOWN);
  session.Send(EVENT_ERROR_TEXT, text.GetString());
}
