// The texts that the engine sends: the string table, the message report,
// and the error texts built from caught exceptions.
#include <gtest/gtest.h>

#include "classlib/CException.h"
#include "resources/StringIds.h"
#include "session/RecoverySession.h"
#include "support/TestSupport.h"
#include "values/CZERVOException.h"

namespace {

// Each row gives a resource id and the exact text it must load; %u, %lu, %s and %1 stay as they
// are for the formatting done later.
TEST(StringTable, HoldsEveryEngineTextByteForByte) {
  struct Row {
    unsigned id;
    const char *text;
  } const rows[] = {
      {5, "Start processing email (No.%u) ..."},
      {6, "Finish processing email (No.%u)."},
      {7, "Email size: %lu"},
      {8, "Email %lu"},
      {9, "Error 1: Cannot open the file to be repaired. %1"},
      {10, "Error 2: General error. %1"},
      {11, "Error 3: Unknown error."},
      {12, "Error 4: Cannot create temporary file."},
      {14, "Error 6: Cannot create message file."},
      {15, "Share violation when opening the source file '%s'.\nPlease close "
           "any other applications accessing the file and try again."},
      {0xF006, "an unnamed file"},
      {0xF020, "No error message is available."},
      {0xF021, "An unsupported operation was attempted."},
      {0xF023, "Out of memory."},
      {0xF1A0, "No error occurred."},
      {0xF1A9, "Seek failed on %1"},
      {0xF1AE, "An attempt was made to access %1 past its end."},
  };
  for (const Row &row : rows) {
    CString text;
    // LoadString returns false for an id that has no string.
    EXPECT_TRUE(text.LoadString(row.id)) << row.id;
    EXPECT_STREQ(text, row.text) << row.id;
  }
  CString missing;
  // Id 13 lies between 12 and 14 yet has no entry, so loading it fails.
  EXPECT_FALSE(missing.LoadString(13));
}

TEST(ReportMessage, SendsSixLinesInOrder) {
  zt::Recorder recorder;
  RecoverySession session(&zt::Recorder::Callback, &recorder);
  // The number fills %u in the first and fifth lines, the size fills %lu, and the subject is
  // passed through unchanged, slash included.
  session.ReportMessage(7, "Re: a/b", 1234);
  EXPECT_EQ(recorder.Lines(),
            (std::vector<std::string>{
                "LOG Start processing email (No.7) ...",
                "LOG Collect detailed information ...",
                "LOG Message subject: Re: a/b", "LOG Email size: 1234",
                "LOG Finish processing email (No.7).", "LOG -"}));
}

TEST(ReportMessage, WithoutCallbackSendsNothing) {
  RecoverySession session(nullptr, nullptr);
  // With a null callback and context, ReportMessage must skip sending.
  session.ReportMessage(1, "x", 1); // must not crash
}

TEST(ReportFormatted, FormatsShareViolationWithThePath) {
  zt::Recorder recorder;
  RecoverySession session(&zt::Recorder::Callback, &recorder);
  // The path fills the %s of the share-violation text and arrives as a single event with the given
  // code.
  ReportFormatted(session, EVENT_SHARE_VIOLATION, IDS_SHARE_VIOLATION,
                  "C:\\mail\\Inbox.dbx");
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0].code, EVENT_SHARE_VIOLATION);
  EXPECT_EQ(recorder.events[0].text,
            "Share violation when opening the source file "
            "'C:\\mail\\Inbox.dbx'.\nPlease close any other applications "
            "accessing the file and try again.");
}

TEST(BuildErrorText, InsertsTheExceptionsOwnText) {
  // The exception's file name fills %1; without a name, the second row shows an unnamed file used
  // in its place.
  CFileException named(CFileException::fileNotFound, 2, "C:\\x.dbx");
  CFileException unnamed(CFileException::badSeek, 131, nullptr);
  CMemoryException memory(FALSE);
  CNotSupportedException notSupported;
  // Exceptions that have no text of their own fall back to No error message is available.
  CZERVOException own(5);
  struct Row {
    UINT id;
    const CException *e;
    const char *expected;
  } const rows[] = {
      {IDS_ERROR_OPEN_SOURCE, &named,
       "Error 1: Cannot open the file to be repaired. C:\\x.dbx was not "
       "found."},
      {IDS_ERROR_GENERAL, &unnamed,
       "Error 2: General error. Seek failed on an unnamed file"},
      {IDS_ERROR_GENERAL, &memory, "Error 2: General error. Out of memory."},
      {IDS_ERROR_GENERAL, &notSupported,
       "Error 2: General error. An unsupported operation was attempted."},
      {IDS_ERROR_GENERAL, &own,
       "Error 2: General error. No error message is available."},
  };
  for (const Row &row : rows)
    EXPECT_STREQ(BuildErrorText(row.id, row.e), row.expected);
}

TEST(BuildErrorText, TakesTheInsertedTextLiterally) {
  // Percent signs in the inserted name are not expanded a second time.
  CFileException e(CFileException::fileNotFound, 2, "100%1 %s %d.dbx");
  EXPECT_STREQ(BuildErrorText(IDS_ERROR_OPEN_SOURCE, &e),
               "Error 1: Cannot open the file to be repaired. 100%1 %s %d.dbx "
               "was not found.");
}

} // namespace
