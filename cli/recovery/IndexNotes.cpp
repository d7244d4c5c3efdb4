// What a folder's own index says of the messages found (see IndexNotes.h).
#include "recovery/IndexNotes.h"

#include "folderindex/FolderIndex.h"
#include "folderindex/MbxIndex.h"
#include "mail/EncodedWords.h"
#include "naming/ScanTable.h"

namespace recovery {

namespace {

// The chains' shifts that the index is tried at when its header is lost:
// the first few distinct ones (a stray chain may come first).
constexpr size_t kShiftsTried = 4;

// The index's word on a message, into its row.
void AnnotateRow(const folderindex::FolderIndex &index,
                 const folderindex::IndexEntry &entry,
                 zervo::write::ManifestRow &row) {
  row.inIndex = true;
  row.flags = folderindex::FlagWords(index, entry.flags);
  row.sent = folderindex::FileTimeText(entry.sent);
  row.received = folderindex::FileTimeText(entry.received);
  if (row.from.empty())
    row.from = folderindex::Mailbox(entry.senderName, entry.senderAddress);
  if (row.to.empty())
    row.to = folderindex::Mailbox(entry.receiverName, entry.receiverAddress);
}

} // namespace

void IndexNotes::Begin(const PlannedSource &source) {
  m_index.reset();
  m_shifts.clear();
  m_bytes.reset();
  m_mbx = source.mbxFolder;
  if (source.mbxFolder) {
    // The .idx beside it, when there is one.
    for (const std::string &path : folderindex::MbxIndexPaths(source.path)) {
      folderindex::FileBytes bytes;
      if (!bytes.Open(path))
        continue;
      folderindex::FolderIndex index = folderindex::ReadMbxIndex(bytes);
      if (index.read)
        m_index.emplace(std::move(index));
      return;
    }
    return;
  }
  if (!source.dbxFolder)
    return;
  auto bytes = std::make_unique<folderindex::FileBytes>();
  if (!bytes->Open(source.path))
    return;
  if (const std::optional<int64_t> shift =
          folderindex::FindMessageFolder(*bytes)) {
    folderindex::FolderIndex index =
        folderindex::ReadFolderIndex(*bytes, *shift);
    if (index.read)
      m_index.emplace(std::move(index));
    return;
  }
  m_bytes = std::move(bytes); // read with the chains' shift
}

void IndexNotes::AtShiftOf(const MessageRecord &record) {
  if (!m_bytes || m_index || record.scan != MessageScan::Held)
    return;
  for (uint32_t tried : m_shifts)
    if (tried == record.shift)
      return;
  m_shifts.push_back(record.shift);
  // A folder file is read at a shift of less than 2 GiB either way.
  folderindex::FolderIndex index =
      folderindex::ReadFolderIndex(*m_bytes, int32_t(record.shift));
  if (index.read)
    m_index.emplace(std::move(index));
  if (m_index || m_shifts.size() >= kShiftsTried)
    m_bytes.reset();
}

bool IndexNotes::Speaks(const MessageRecord &record) const {
  return m_index && (record.scan == MessageScan::Mbx) == m_mbx;
}

void IndexNotes::Peek(const MessageRecord &record,
                      zervo::write::MessageOutcome &outcome) {
  AtShiftOf(record);
  m_peeked.reset();
  if (!Speaks(record))
    return;
  m_peeked = Peeked{record.offset, record.shift,
                    m_index->Lookup(record.offset, record.shift)};
  if (m_peeked->entry) {
    const folderindex::IndexEntry &entry = m_index->Entry(*m_peeked->entry);
    outcome.inIndex = true;
    outcome.flags = folderindex::FlagWords(m_index->Index(), entry.flags);
    outcome.received = folderindex::FileTimeSeconds(entry.received);
  }
}

void IndexNotes::Annotate(const MessageRecord &record,
                          const zervo::write::MessageOutcome &outcome,
                          zervo::write::ManifestRow &row) {
  AtShiftOf(record);
  if (!Speaks(record))
    return;
  row.inIndex = false;
  // Looked up by Peek before the message was written; a message the writer
  // was not asked about is looked up now.
  const std::optional<size_t> entry =
      m_peeked && m_peeked->offset == record.offset &&
              m_peeked->shift == record.shift
          ? m_peeked->entry
          : m_index->Lookup(record.offset, record.shift);
  m_peeked.reset();
  // As its bytes came back, whether or not they start as a message.
  using zervo::write::Wholeness;
  using Came = folderindex::IndexMatch::Came;
  const Wholeness bytes = zervo::write::DecideWholeness(
      false, outcome.record.ending, outcome.pastEnd, outcome.nuls,
      outcome.record.unreadableBytes);
  const Came came = bytes == Wholeness::Cut       ? Came::Cut
                    : bytes == Wholeness::Damaged ? Came::Damaged
                                                  : Came::Whole;
  if (const folderindex::IndexEntry *found = m_index->Found(entry, came))
    AnnotateRow(m_index->Index(), *found, row);
}

void IndexNotes::End(
    bool complete, const std::string &source, report::SourceReport &result,
    const std::function<void(const report::MessageReport &)> &missing,
    const std::atomic<int> &cancel) {
  m_bytes.reset();
  // Only scans that ran to the end tell what is missing.
  if (!m_index || !complete) {
    m_index.reset();
    return;
  }
  const folderindex::IndexMatch::Counts counts = m_index->Count();
  report::IndexReport &index = result.index;
  index.read = true;
  index.listed = counts.listed;
  index.whole = counts.whole;
  index.cut = counts.cut;
  index.damaged = counts.damaged;
  index.notFound = counts.notFound;
  index.notRead = counts.notRead;
  index.unlisted = counts.unlisted;
  index.damage = m_index->Index().damage;
  index.folderName = m_index->Index().folderName;
  const int64_t shift = m_index->Index().shift;
  const MessageScan scan = m_mbx ? MessageScan::Mbx : MessageScan::Held;
  for (const folderindex::IndexEntry *entry : m_index->Missing()) {
    if (cancel.load(std::memory_order_relaxed) != 0)
      break;
    report::MessageReport report;
    report.scan = scan;
    zervo::write::ManifestRow &row = report.row;
    row.source = source;
    row.scan = naming::KindOf(scan).name;
    const int64_t position = int64_t(entry->message) - shift;
    row.offset = position > 0 ? uint64_t(position) : 0;
    row.size = entry->size;
    row.subject = mail::DecodeHeaderText(entry->subject);
    row.reason = "listed in the folder's index, not found";
    row.status = "missing";
    AnnotateRow(m_index->Index(), *entry, row);
    missing(report);
  }
  m_index.reset();
}

} // namespace recovery
