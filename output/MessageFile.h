// The per-message output sequence that both scanners share. A scanner
// hands over a message as ranges of the source. The engine's sequence: a
// temporary file made and opened for the message, filled from the ranges,
// then closed, named after its subject, placed in the output folder,
// deleted and reported (the report lines, then the run's observer when it
// has one). No temporary file outlives its message: one that cannot be
// opened is deleted at once, and the destructor closes and deletes one that
// an exception left behind. A run with a message writer hands the ranges to
// the writer instead, then reports what it wrote.
#pragma once

#include <cstdint>

#include "classlib/CFile.h"
#include "classlib/CString.h"
#include "output/OutputNaming.h"
#include "output/SourceRanges.h"
#include "session/RunOptions.h"

class CFile64Ex;

class RecoverySession;

class MessageFile {
public:
  MessageFile(RecoverySession &session, const CString &outputFolder,
              MessageScan scan)
      : m_session(session), m_outputFolder(outputFolder), m_scan(scan) {}
  ~MessageFile();

  MessageFile(const MessageFile &) = delete;
  MessageFile &operator=(const MessageFile &) = delete;

  // The whole sequence for message `number`, found at `offset` with
  // `shift`, whose bytes are `ranges` of the source, read with `reader`:
  // the engine's copy of each range fills the part that lies past the end
  // of the source with zeros. `ending`, how the scan saw its bytes end,
  // goes into its record. A message writer reads `bytes` when given, else
  // the ranges. False, with nothing done, when the temporary file cannot be
  // opened (TempPath() names it); the scanner reports that.
  bool Deliver(CFile64Ex &reader, uint32_t number, uint64_t offset,
               uint32_t shift, const SourceRanges &ranges,
               const MessageEnding &ending = MessageEnding(),
               MessageBytes *bytes = nullptr);
  const CString &TempPath() const { return m_tempPath; }

  // Closes (without raising) and deletes a temporary file still in hand.
  void Discard();

private:
  // Makes a new temporary file and opens it for writing (created anew,
  // shared with nobody). False when it cannot be opened; the file made for
  // it is deleted then.
  bool Begin();
  // Closes the temporary file, takes its subject and an output path, copies
  // it there (reporting "Error 6: Cannot create message file." when that
  // fails), deletes it and sends the message's report.
  void Finish(MessageRecord &record);
  // The report lines and the observer.
  void Report(const MessageRecord &record);

  RecoverySession &m_session;
  const CString &m_outputFolder;
  const MessageScan m_scan;
  OutputNaming m_naming;
  CFile m_file;
  CString m_tempPath;
  bool m_tempExists = false;
};
