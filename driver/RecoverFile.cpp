// The recovery driver: opens the source through the cached reader,
// announces the run and the host's two result columns, chooses the scanner
// (by the source's extension unless the run's options name one), turns every
// failure into an error event and ends every run with progress 100.
#include "driver/RecoverFile.h"

#include "classlib/CException.h"
#include "dbx/ScanDbx.h"
#include "io/CFile64Ex.h"
#include "io/PathNames.h"
#include "mbx/ScanMbx.h"
#include "resources/StringIds.h"
#include "scanall/ScanAll.h"
#include "session/Guard.h"
#include "session/RecoverySession.h"

namespace {

// Open flags of the source: read, others may read but not write.
constexpr UINT kSourceOpenFlags = CFile64::typeBinary | CFile64::shareDenyWrite;

} // namespace

int32_t RecoverFile(RecoverySession &session, const CString &source, uint32_t,
                    uint32_t, const CString &outputFolder) {
  CFile64Ex reader(4096);
  reader.ReportUnreadableTo(session.options.unreadable);
  CFileException openError(CFileException::none, -1, nullptr);
  int32_t result = 0;

  uint8_t progress = 0;
  session.Send(EVENT_PROGRESS, &progress);

  Guarded(
      [&] {
        session.Send(EVENT_START, source.GetString());
        if (reader.Open(source, kSourceOpenFlags, &openError)) {
          const int32_t columnCount = 2;
          session.Send(EVENT_COLUMN_COUNT, &columnCount);
          session.Send(EVENT_COLUMN_TITLE, "Message No.");
          session.Send(EVENT_COLUMN_TITLE, "Subject");
          const SourceScan scan = session.options.scan;
          if (scan == SourceScan::All)
            result = ScanAll(session, reader, outputFolder);
          else if (scan == SourceScan::Mbx ||
                   (scan == SourceScan::ByName &&
                    GetFileExtension(source).CompareNoCase(".mbx") == 0))
            result = ScanMbx(session, reader, outputFolder);
          else
            result = ScanDbx(session, reader, outputFolder);
          reader.Close();
        } else {
          session.Send(
              EVENT_ERROR_TEXT,
              BuildErrorText(IDS_ERROR_OPEN_SOURCE, &openError).GetString());
          if (openError.m_cause == CFileException::sharingViolation)
            ReportFormatted(session, EVENT_SHARE_VIOLATION, IDS_SHARE_VIOLATION,
                            openError.m_strFileName.GetString());
        }
      },
      [&](const CException *e) { SendGeneralError(session, e); },
      [&] { SendUnknownError(session); });

  progress = 100;
  session.Send(EVENT_PROGRESS, &progress);
  return result;
}
