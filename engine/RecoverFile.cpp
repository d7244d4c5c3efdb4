// The recovery driver: opens the source through the cached reader,
// announces the run and the host's two result columns, chooses the scanner
// by the source's extension, turns every failure into an error event and
// ends every run with progress 100.
#include "classlib/CException.h"
#include "engine/Guard.h"
#include "engine/RecoverySession.h"
#include "io/CFile64Ex.h"
#include "output/PathNames.h"
#include "resources/StringIds.h"

namespace {

// Open flags of the source: read, others may read but not write.
constexpr UINT kSourceOpenFlags = CFile64::typeBinary | CFile64::shareDenyWrite;

} // namespace

int32_t RecoverySession::RecoverFile(const CString &source, uint32_t,
                                     uint32_t, const CString &outputFolder) {
  CFile64Ex reader(4096);
  CFileException openError(CFileException::none, -1, nullptr);
  int32_t result = 0;

  uint8_t progress = 0;
  Send(EVENT_PROGRESS, &progress);

  Guarded(
      [&] {
        Send(EVENT_START, source.GetString());
        if (reader.Open(source, kSourceOpenFlags, &openError)) {
          const int32_t columnCount = 2;
          Send(EVENT_COLUMN_COUNT, &columnCount);
          Send(EVENT_COLUMN_TITLE, "Message No.");
          Send(EVENT_COLUMN_TITLE, "Subject");
          if (GetFileExtension(source).CompareNoCase(".mbx") == 0)
            result = ScanMbx(reader, outputFolder);
          else
            result = ScanDbx(reader, outputFolder);
          reader.Close();
        } else {
          Send(EVENT_ERROR_TEXT,
               BuildErrorText(IDS_ERROR_OPEN_SOURCE, &openError).GetString());
          if (openError.m_cause == CFileException::sharingViolation)
            ReportFormatted(*this, EVENT_SHARE_VIOLATION, IDS_SHARE_VIOLATION,
                            openError.m_strFileName.GetString());
        }
      },
      [&](const CException *e) { SendGeneralError(*this, e); },
      [&] { SendUnknownError(*this); });

  progress = 100;
  Send(EVENT_PROGRESS, &progress);
  return result;
}
