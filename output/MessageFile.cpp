// The per-message output sequence of both scanners (see MessageFile.h).
#include "output/MessageFile.h"

#include "io/CFile64Ex.h"
#include "output/RangeCopier.h"
#include "output/TempFile.h"
#include "resources/StringIds.h"
#include "session/RecoverySession.h"

namespace {

// Created anew (the empty file is truncated), write only, shared with
// nobody, untranslated.
constexpr UINT kTempOpenFlags = CFile::modeCreate | CFile::modeWrite |
                                CFile::shareExclusive | CFile::typeBinary;

} // namespace

MessageFile::~MessageFile() { Discard(); }

bool MessageFile::Begin() {
  Discard();
  m_tempPath = CreateTempFile();
  m_tempExists = !m_tempPath.IsEmpty();
  if (m_file.Open(m_tempPath, kTempOpenFlags))
    return true;
  Discard();
  return false;
}

bool MessageFile::Deliver(CFile64Ex &reader, uint32_t number, uint64_t offset,
                          uint32_t shift, const SourceRanges &ranges,
                          const MessageEnding &ending, MessageBytes *bytes) {
  MessageRecord record;
  record.number = number;
  record.scan = m_scan;
  record.offset = offset;
  record.shift = shift;
  record.ending = ending;
  if (MessageWriter *writer = m_session.options.writer) {
    RangeBytes rangeBytes(reader, ranges, m_session.options.unreadable, ending);
    writer->Write(record, bytes != nullptr ? *bytes : rangeBytes);
    Report(record);
    return true;
  }
  if (!Begin())
    return false;
  for (const SourceRange &range : ranges) {
    reader.Seek(int64_t(range.offset), CFile64::begin);
    CopyRange(reader, m_file, range.length);
  }
  Finish(record);
  return true;
}

void MessageFile::Finish(MessageRecord &record) {
  const uint32_t size = static_cast<uint32_t>(m_file.GetLength());
  m_file.Close();
  const CString subject = m_naming.GetSubject(m_tempPath, record.number);
  CString target =
      m_naming.MakeOutputPath(m_outputFolder, subject, record.number);
  const bool placed = m_naming.PlaceOutputFile(m_tempPath, m_outputFolder,
                                               subject, record.number, target);
  if (!placed) {
    CString text;
    text.LoadString(IDS_ERROR_MESSAGE_FILE);
    m_session.Send(EVENT_ERROR_TEXT, text.GetString());
  }
  Discard();
  record.size = size;
  record.subject = subject.GetString();
  record.written = placed;
  record.path = target.GetString();
  Report(record);
}

void MessageFile::Report(const MessageRecord &record) {
  m_session.ReportMessage(record.number, record.subject.c_str(),
                          static_cast<uint32_t>(record.size));
  if (MessageObserver *observer = m_session.options.observer)
    observer->OnMessage(record);
}

void MessageFile::Discard() {
  if (m_file.IsOpen())
    m_file.Abort();
  if (m_tempExists)
    DeleteFileA(m_tempPath);
  m_tempExists = false;
}
