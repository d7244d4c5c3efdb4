// The host's writing of one message (see HostWriter.h).
#include "write/HostWriter.h"

#include "mail/HeaderFields.h"

namespace zervo::write {

namespace {

// How many names one message tries before it gives up: names are taken
// only by files already in the folder and by this run's own.
constexpr int kNameTries = 100000;

// Whether the header section ends (an empty line) in `bytes` at or after
// `from`.
bool HasHeaderEnd(const std::string &bytes, size_t from) {
  return bytes.find("\n\n", from) != std::string::npos ||
         bytes.find("\n\r\n", from) != std::string::npos;
}

// Reads from `bytes` until `buffer` holds `limit` bytes, the source ends,
// or (with `untilHeaderEnd`) the header section is complete.
void Fill(MessageBytes &bytes, std::string &buffer, size_t limit,
          bool untilHeaderEnd) {
  while (buffer.size() < limit) {
    const size_t at = buffer.size();
    const size_t want = limit - at < 0x1000 ? limit - at : 0x1000;
    buffer.resize(at + want);
    const uint32_t got = bytes.Read(&buffer[at], uint32_t(want));
    buffer.resize(at + got);
    // A line end that began in the bytes before this piece counts too.
    if (got == 0 ||
        (untilHeaderEnd && HasHeaderEnd(buffer, at < 2 ? 0 : at - 2)))
      return;
  }
}

} // namespace

bool HostWriter::Create(MessageOutcome &outcome, host::NewFile &file) {
  std::string name =
      m_names.First(outcome.record.subject, outcome.record.number);
  for (int tries = 0; tries < kNameTries; ++tries) {
    std::string error;
    switch (file.Create(m_folder, name, error)) {
    case host::CreateResult::Created:
      m_names.Taken();
      outcome.name = name;
      outcome.record.path = m_folder.PathOf(name);
      return true;
    case host::CreateResult::Exists:
      name = m_names.Next();
      break;
    case host::CreateResult::Failed:
      outcome.reason = error;
      outcome.record.path = m_folder.PathOf(name);
      return false;
    }
  }
  outcome.reason = "no free name";
  return false;
}

void HostWriter::Write(MessageRecord &record, MessageBytes &bytes) {
  MessageOutcome outcome;
  outcome.record = record;

  // The header section first: the name comes from it.
  m_buffer.clear();
  Fill(bytes, m_buffer, kHeadLimit, true);
  const std::string_view head(m_buffer);
  outcome.record.subject = naming::MessageSubject(head);
  if (std::optional<std::string> date = mail::FindHeaderField(head, "Date"))
    outcome.date = mail::ParseMailDate(*date);
  if (std::optional<std::string> from = mail::FindHeaderField(head, "From"))
    outcome.from = *from;

  host::NewFile file;
  uint64_t written = 0;
  bool ok = Create(outcome, file);
  while (ok) {
    if (m_interrupts.load(std::memory_order_relaxed) != 0) {
      outcome.interrupted = true;
      outcome.reason = "interrupted";
      ok = false;
      break;
    }
    if (!m_buffer.empty() &&
        !file.Write(m_buffer.data(), m_buffer.size(), outcome.reason)) {
      ok = false;
      break;
    }
    written += m_buffer.size();
    m_buffer.clear();
    Fill(bytes, m_buffer, kPieceSize, false);
    if (m_buffer.empty())
      break;
  }
  if (ok) {
    if (outcome.date)
      file.SetModifiedTime(outcome.date->utc);
    ok = file.Finish(outcome.reason);
  }
  if (!ok)
    file.Remove();
  outcome.record.written = ok;
  outcome.record.cut = bytes.Cut();
  outcome.record.size = ok ? written : bytes.DeclaredSize();
  record = outcome.record;
  if (m_done)
    m_done(outcome);
}

} // namespace zervo::write
