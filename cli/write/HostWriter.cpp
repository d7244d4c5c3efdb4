// The host's writing of one message (see HostWriter.h).
#include "write/HostWriter.h"

#include <ctime>

#include "mail/EncodedWords.h"
#include "mail/HeaderFields.h"

namespace zervo::write {

namespace {

// How many names one message (or one mbox) tries before it gives up:
// names are taken only by files already in the folder and by this run's
// own.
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

// The sender for the From_ line: the address of Return-Path, else of From;
// empty (MboxFromLine then writes MAILER-DAEMON) when neither gives one.
std::string EnvelopeSender(std::string_view head) {
  for (const char *field : {"Return-Path", "From"})
    if (std::optional<std::string> value = mail::FindHeaderField(head, field)) {
      std::string address = EnvelopeAddress(*value);
      if (!address.empty())
        return address;
    }
  return std::string();
}

} // namespace

HostWriter::HostWriter(const host::Folder &folder, naming::NameStyle style,
                       const std::atomic<int> &interrupts,
                       std::function<void(const MessageOutcome &)> done,
                       WriterOptions options)
    : m_folder(folder), m_names(style), m_interrupts(interrupts),
      m_done(std::move(done)), m_options(std::move(options)),
      m_encoder([this](const char *data, size_t size) {
        return m_mbox.Write(data, size, m_mboxError);
      }) {
  if (m_options.kept)
    m_options.digests = true;
}

bool HostWriter::Create(MessageOutcome &outcome) {
  std::string name =
      m_names.First(outcome.record.subject, outcome.record.number);
  for (int tries = 0; tries < kNameTries; ++tries) {
    std::string error;
    switch (m_file.Create(m_folder, name, error)) {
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

bool HostWriter::CreateMbox(MessageOutcome &outcome) {
  for (int k = 1; k <= kNameTries; ++k) {
    const std::string name = m_options.mboxStem +
                             (k == 1 ? "" : "(" + std::to_string(k) + ")") +
                             ".mbox";
    std::string error;
    switch (m_mbox.Create(m_folder, name, error)) {
    case host::CreateResult::Created:
      m_mboxName = name;
      m_mboxMessages = 0;
      return true;
    case host::CreateResult::Exists:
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

bool HostWriter::Start(MessageOutcome &outcome, std::string_view head) {
  switch (m_options.output) {
  case MessageOutput::None:
    return true;
  case MessageOutput::Eml:
    return Create(outcome);
  case MessageOutput::Mbox:
    break;
  }
  if (!m_mbox.IsOpen() && !CreateMbox(outcome))
    return false;
  outcome.name = m_mboxName;
  outcome.record.path = m_folder.PathOf(m_mboxName);
  m_mbox.Begin();
  // Dated from the Date field, else from the time of writing.
  const int64_t when =
      outcome.date ? outcome.date->utc : int64_t(std::time(nullptr));
  if (!m_encoder.Begin(
          MboxFromLine(EnvelopeSender(head), when, MessageLineEnd(head)))) {
    outcome.reason = m_mboxError;
    return false;
  }
  return true;
}

bool HostWriter::Put(const std::string &piece, std::string &error) {
  switch (m_options.output) {
  case MessageOutput::None:
    return true;
  case MessageOutput::Eml:
    return m_file.Write(piece.data(), piece.size(), error);
  case MessageOutput::Mbox:
    break;
  }
  if (m_encoder.Add(piece.data(), piece.size()))
    return true;
  error = m_mboxError;
  return false;
}

bool HostWriter::Finish(MessageOutcome &outcome) {
  switch (m_options.output) {
  case MessageOutput::None:
    return true;
  case MessageOutput::Eml:
    if (outcome.date)
      m_file.SetModifiedTime(outcome.date->utc);
    return m_file.Finish(outcome.reason);
  case MessageOutput::Mbox:
    break;
  }
  if (!m_encoder.End()) {
    outcome.reason = m_mboxError;
    return false;
  }
  outcome.mboxIndex = m_mboxMessages + 1;
  return true;
}

void HostWriter::Keep() {
  switch (m_options.output) {
  case MessageOutput::None:
    return;
  case MessageOutput::Eml:
    m_file.Keep();
    return;
  case MessageOutput::Mbox:
    m_mbox.Keep();
    ++m_mboxMessages;
    return;
  }
}

void HostWriter::Undo(MessageOutcome &outcome) {
  switch (m_options.output) {
  case MessageOutput::None:
    return;
  case MessageOutput::Eml:
    m_file.Remove();
    if (!outcome.name.empty()) // its name is free again
      m_names.Released();
    return;
  case MessageOutput::Mbox:
    break;
  }
  if (!m_mbox.IsOpen())
    return;
  std::string error;
  if (!m_mbox.Undo(error)) {
    // What was written of this message stays at the mbox's end; the next
    // message starts a new mbox rather than follow it.
    if (!outcome.reason.empty())
      outcome.reason += "; ";
    outcome.reason +=
        "what was written of it could not be cut off the mbox: " + error;
    m_mbox.Close();
  }
}

void HostWriter::Write(MessageRecord &record, MessageBytes &bytes) {
  MessageOutcome outcome;
  outcome.record = record;

  // The header section first: the name and the From_ line come from it.
  m_buffer.clear();
  Fill(bytes, m_buffer, kHeadLimit, true);
  const std::string_view head(m_buffer);
  outcome.record.subject = naming::MessageSubject(head);
  if (std::optional<std::string> date = mail::FindHeaderField(head, "Date"))
    outcome.date = mail::ParseMailDate(*date);
  if (std::optional<std::string> from = mail::FindHeaderField(head, "From"))
    outcome.from = mail::DecodeHeaderText(*from);

  m_digest.Reset();
  uint64_t read = 0;
  OutputBudget *const budget = m_options.budget;
  bool whole = false; // the message was read to its end
  bool ok = Start(outcome, head);
  while (ok) {
    if (m_interrupts.load(std::memory_order_relaxed) != 0) {
      outcome.interrupted = true;
      outcome.reason = "interrupted";
      ok = false;
      break;
    }
    if (budget != nullptr && !budget->Allows(m_buffer.size())) {
      outcome.overLimit = true;
      outcome.reason = kOverOutputLimit;
      ok = false;
      break;
    }
    if (!m_buffer.empty() && !Put(m_buffer, outcome.reason)) {
      ok = false;
      break;
    }
    if (budget != nullptr)
      budget->used += m_buffer.size();
    if (m_options.digests)
      m_digest.Update(m_buffer.data(), m_buffer.size());
    read += m_buffer.size();
    m_buffer.clear();
    Fill(bytes, m_buffer, kPieceSize, false);
    if (m_buffer.empty()) {
      whole = true;
      break;
    }
  }
  if (whole && m_options.digests)
    outcome.sha256 = m_digest.Hex();
  if (ok && m_options.kept) {
    const auto first = m_options.kept->find(outcome.sha256);
    if (first != m_options.kept->end()) {
      outcome.duplicateOf = first->second;
      ok = false;
    }
  }
  if (ok)
    ok = Finish(outcome);
  if (!ok) {
    Undo(outcome);
    if (budget != nullptr) // what was counted of it is not on disk
      budget->used -= read;
  }
  outcome.record.written = ok && m_options.output != MessageOutput::None;
  outcome.record.cut = bytes.Cut();
  outcome.record.unreadableBytes = bytes.UnreadableBytes();
  outcome.record.size = whole ? read : bytes.DeclaredSize();
  record = outcome.record;
  // The message's file (or its place in the mbox) and what is told of it
  // (its row, its line in the manifest) stay or go together: an emergency
  // exit up to here takes the message back, one from here on waits.
  const host::HeldExit held;
  if (m_done)
    m_done(outcome);
  if (ok)
    Keep();
}

} // namespace zervo::write
