// The per-message output sequence that both scanners share: a temporary
// file made and opened for the message, filled by the scanner, then closed,
// named after its subject, placed in the output folder, deleted and
// reported (the report lines, then the run's observer when it has one). No
// temporary file outlives its message: one that cannot be opened is deleted
// at once, and the destructor closes and deletes one that an exception left
// behind.
#pragma once

#include <cstdint>

#include "classlib/CFile.h"
#include "classlib/CString.h"
#include "output/OutputNaming.h"
#include "session/RunOptions.h"

class RecoverySession;

class MessageFile {
public:
  MessageFile(RecoverySession &session, const CString &outputFolder,
              MessageScan scan)
      : m_session(session), m_outputFolder(outputFolder), m_scan(scan) {}
  ~MessageFile();

  MessageFile(const MessageFile &) = delete;
  MessageFile &operator=(const MessageFile &) = delete;

  // Makes a new temporary file and opens it for writing (created anew,
  // shared with nobody). False when it cannot be opened; the file made for
  // it is deleted then, and TempPath() still names it.
  bool Begin();
  const CString &TempPath() const { return m_tempPath; }
  CFile &File() { return m_file; }

  // Closes the temporary file, takes its subject and an output path, copies
  // it there (reporting "Error 6: Cannot create message file." when that
  // fails), deletes it and sends the message's report. `offset` and `shift`
  // say where the scanner found the message, for the observer.
  void Finish(uint32_t number, uint64_t offset, uint32_t shift);

  // Closes (without raising) and deletes a temporary file still in hand.
  void Discard();

private:
  RecoverySession &m_session;
  const CString &m_outputFolder;
  const MessageScan m_scan;
  OutputNaming m_naming;
  CFile m_file;
  CString m_tempPath;
  bool m_tempExists = false;
};
