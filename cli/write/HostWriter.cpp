// The host's writing of one message (see HostWriter.h).
#include "write/HostWriter.h"

#include <ctime>

#include "mail/EncodedWords.h"
#include "mail/HeaderFields.h"
#include "write/Integrity.h"

namespace zervo::write {

namespace {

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

HostWriter::HostWriter(const host::Folder &folder, naming::NameStyle style,
                       const std::atomic<int> &interrupts,
                       std::function<void(const MessageOutcome &)> done,
                       WriterOptions options)
    : m_folder(folder), m_style(style), m_interrupts(interrupts),
      m_done(std::move(done)), m_options(std::move(options)) {
  switch (m_options.output) {
  case MessageOutput::Eml:
    m_sink = std::make_unique<EmlSink>(folder, style);
    break;
  case MessageOutput::Mbox:
    m_sink = std::make_unique<MboxSink>(folder, m_options.mboxStem);
    break;
  case MessageOutput::Maildir:
    m_sink = std::make_unique<MaildirSink>(folder, style);
    break;
  case MessageOutput::None:
    m_sink = std::make_unique<NoSink>();
    break;
  case MessageOutput::Memory:
    m_sink = std::make_unique<MemorySink>(*m_options.memory,
                                          m_options.memoryFolder, style);
    break;
  }
  if (m_options.kept)
    m_options.digests = true;
}

void HostWriter::Close() {
  m_sink->Close();
  if (m_fragments)
    m_fragments->Close();
  m_fragments.reset(); // before the folder it writes into
  if (m_fragmentFolder) {
    m_fragmentFolder->Close();
    if (m_fragmentFolderMade)
      host::RemoveEmptyChild(m_folder, kFragmentsFolder);
  }
  m_fragmentFolder.reset();
  m_fragmentFolderMade = false;
}

MessageSink *HostWriter::FragmentSink(MessageOutcome &outcome) {
  if (m_fragments)
    return m_fragments.get();
  switch (m_options.output) {
  case MessageOutput::Eml:
  case MessageOutput::Maildir: { // fragments are no mail: .eml files beside
    auto folder = std::make_unique<host::Folder>();
    std::string error;
    bool made = false;
    if (!folder->OpenChild(m_folder, kFragmentsFolder, made, error)) {
      outcome.reason = "cannot use the folder '" +
                       m_folder.PathOf(kFragmentsFolder) + "': " + error;
      return nullptr;
    }
    m_fragmentFolder = std::move(folder);
    m_fragmentFolderMade = made;
    m_fragments = std::make_unique<EmlSink>(*m_fragmentFolder, m_style);
    break;
  }
  case MessageOutput::Mbox:
    m_fragments = std::make_unique<MboxSink>(
        m_folder, m_options.mboxStem + kFragmentsMboxSuffix);
    break;
  case MessageOutput::None:
    m_fragments = std::make_unique<NoSink>();
    break;
  case MessageOutput::Memory:
    m_fragments = std::make_unique<MemorySink>(
        *m_options.memory,
        m_options.memoryFolder.empty()
            ? std::string(kFragmentsFolder)
            : m_options.memoryFolder + "/" + kFragmentsFolder,
        m_style);
    break;
  }
  return m_fragments.get();
}

void HostWriter::Write(MessageRecord &record, MessageBytes &bytes) {
  MessageOutcome outcome;
  outcome.record = record;

  // The header section first: the name and the From_ line come from it. A
  // DBX chain whose bytes do not start as a message does is a fragment: it
  // has no header section to read.
  m_buffer.clear();
  Fill(bytes, m_buffer, kHeadLimit, true);
  const std::string_view head(m_buffer);
  if (m_options.fromIndex)
    m_options.fromIndex(record, outcome);
  // A chain whose bytes do not start as a header section is a piece of a
  // message, unless the folder's index lists its head as a message's.
  outcome.fragment = record.scan != MessageScan::Mbx && !outcome.inIndex &&
                     !StartsAsMessage(head);
  MessageSink *sink = m_sink.get();
  if (outcome.fragment) {
    outcome.nameStem = FragmentName(record.offset);
    sink = FragmentSink(outcome);
  } else {
    outcome.record.subject = naming::MessageSubject(head);
    if (std::optional<std::string> date = mail::FindHeaderField(head, "Date"))
      outcome.date = mail::ParseMailDate(*date);
    if (std::optional<std::string> from = mail::FindHeaderField(head, "From"))
      outcome.from = mail::DecodeHeaderText(*from);
    if (std::optional<std::string> to = mail::FindHeaderField(head, "To"))
      outcome.to = mail::DecodeHeaderText(*to);
  }

  m_digest.Reset();
  NulRuns nuls;
  uint64_t read = 0;
  OutputBudget *const budget = m_options.budget;
  bool whole = false; // the message was read to its end
  bool ok = sink != nullptr && sink->Begin(outcome, head);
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
    if (!m_buffer.empty() && !sink->Put(m_buffer, outcome.reason)) {
      ok = false;
      break;
    }
    if (budget != nullptr)
      budget->used += m_buffer.size();
    if (m_options.digests)
      m_digest.Update(m_buffer.data(), m_buffer.size());
    nuls.Add(m_buffer.data(), m_buffer.size());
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
    ok = sink->Finish(outcome);
  if (!ok && sink != nullptr) {
    sink->Undo(outcome);
    if (budget != nullptr) // what was counted of it is not on disk
      budget->used -= read;
  }
  outcome.record.written = ok && m_options.output != MessageOutput::None;
  // A chain whose next block lies past the end runs past it as much as a
  // block whose data the source ends inside.
  outcome.record.ending = bytes.Ending();
  outcome.record.cut =
      bytes.Cut() || outcome.record.ending.how == MessageEnd::SourceEnd;
  outcome.record.unreadableBytes = bytes.UnreadableBytes();
  outcome.pastEnd = bytes.Cut();
  nuls.End();
  outcome.nuls = std::move(nuls);
  outcome.wholeness =
      DecideWholeness(outcome.fragment, outcome.record.ending, outcome.pastEnd,
                      outcome.nuls, outcome.record.unreadableBytes);
  outcome.record.size = whole ? read : bytes.DeclaredSize();
  record = outcome.record;
  // The message's file (or its place in the mbox) and what is told of it
  // (its row, its line in the manifest) stay or go together: an emergency
  // exit up to here takes the message back, one from here on waits.
  const host::HeldExit held;
  if (m_done)
    m_done(outcome);
  if (ok)
    sink->Keep();
}

} // namespace zervo::write
