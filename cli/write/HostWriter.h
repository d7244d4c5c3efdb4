// The host's writing of one message: it reads the message's header section
// first, takes its subject, date and sender, then writes the whole message
// once, checking for an interrupt between pieces: straight into a new file
// named after the subject in the output folder, or added to the scan's
// mbox, or (a dry run) nowhere. A message is written when its file is
// complete on disk, or when all its bytes are in the mbox; a message that
// could not be written, was cut short by an interrupt, or turned out to be
// a copy of one already kept, leaves no file and nothing in the mbox.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "mail/MailDate.h"
#include "naming/MessageNames.h"
#include "platform/HostFiles.h"
#include "session/RunOptions.h"
#include "write/Integrity.h"
#include "write/Mboxrd.h"
#include "write/Sha256.h"
#include "write/Sinks.h"

namespace zervo::write {

// What the host learned and did for one message, beyond the engine's
// record.
struct MessageOutcome {
  MessageRecord record;     // written, path, size, cut, unreadableBytes and
                            // subject filled; path: the .eml file or the
                            // mbox
  std::string name;         // the file's name in its folder
  std::string reason;       // why it was not written; empty when it was,
                            // and for a duplicate or a dry run
  bool interrupted = false; // not written because of an interrupt
  std::optional<mail::MailDate> date;
  std::string from; // the From field, decoded, as UTF-8
  std::string to;   // the To field, decoded, as UTF-8
  // What the folder's index says of it (WriterOptions::fromIndex): its
  // state flags as words ("read", "answered", ...) and when it was
  // received (seconds since 1970, UTC); none without an entry.
  bool inIndex = false; // the index lists its first block
  std::vector<std::string> flags;
  std::optional<int64_t> received;
  std::string sha256;      // of the message's bytes, lower-case hex, when
                           // digests are asked for and it was read whole
  bool overLimit = false;  // not written: its source's output limit
  int64_t mboxIndex = -1;  // its 1-based place in the mbox; -1: none
  std::string duplicateOf; // the first copy's name, when this one is a
                           // copy that was not kept
  // Its bytes do not start as a message does (a DBX chain from inside a
  // message whose first blocks were lost): it went to the fragments, named
  // `nameStem`, and is no message.
  bool fragment = false;
  std::string nameStem; // the name its file takes in place of its subject's
  // How its bytes ended (`record.ending`), whether the source ended inside
  // its data, and its NUL runs: the facts its wholeness is decided from.
  bool pastEnd = false;
  NulRuns nuls;
  Wholeness wholeness = Wholeness::Whole;
};

// Where the messages of a scan go.
enum class MessageOutput {
  Eml,     // one .eml file each, named after its subject
  Mbox,    // one mboxrd file for the scan
  Maildir, // one file each in the scan's Maildir, its flags in its name
  None,    // nowhere: each message is read, measured and digested (dry run)
  Memory,  // kept in memory (WriterOptions::memory)
};

// The message bytes that the scans of one source may write together, shared
// by their writers. A source's distinct bytes can fill each scan's messages
// once; chains that share their blocks (damaged or made so) can give the
// same bytes again without end, so a message that would take the total past
// the limit is taken back and not written. Counted alike in a dry run.
struct OutputBudget {
  bool limited = false; // the run asked for a limit
  uint64_t limit = 0;   // the bytes it allows, when limited
  uint64_t used = 0;    // by the messages kept and the one being written
  bool Allows(uint64_t more) const {
    return !limited || (used <= limit && more <= limit - used);
  }
};

// The reason of a message not written because of its source's limit.
constexpr const char *kOverOutputLimit = "over the output limit";

struct WriterOptions {
  MessageOutput output = MessageOutput::Eml;
  // Mbox: the file is "<mboxStem>.mbox", or "<mboxStem>(k).mbox" from k = 2
  // while that name is taken. It is made when the first message comes.
  std::string mboxStem;
  // Fill MessageOutcome::sha256.
  bool digests = false;
  // The digests of the messages kept so far, each with the name of its
  // first copy. A message whose digest is here is read and then taken
  // back (digests are taken then). Not owned; null: every message is kept.
  const std::unordered_map<std::string, std::string> *kept = nullptr;
  // The source's output limit; null: none. Not owned.
  OutputBudget *budget = nullptr;
  // Memory: where the messages go, and the folder they stand for. Not
  // owned.
  MemoryMessages *memory = nullptr;
  std::string memoryFolder;
  // Fills in what the folder's index says of a message (flags, received),
  // asked before it is written: a Maildir name holds its flags, an mbox's
  // From_ line its time of receipt. None: nothing.
  std::function<void(const MessageRecord &, MessageOutcome &)> fromIndex;
};

class HostWriter final : public MessageWriter {
public:
  // Writes into `folder` (not used by a dry run), names by `style`; stops a
  // message when `interrupts` is nonzero. `done` hears every message's
  // outcome before the engine reports it.
  HostWriter(const host::Folder &folder, naming::NameStyle style,
             const std::atomic<int> &interrupts,
             std::function<void(const MessageOutcome &)> done,
             WriterOptions options = WriterOptions());
  HostWriter(const HostWriter &) = delete;
  HostWriter &operator=(const HostWriter &) = delete;

  void Write(MessageRecord &record, MessageBytes &bytes) override;

  // The scan ends: closes its mbox (removed when it holds no message), and
  // the fragments' sink and folder (removed when empty).
  void Close();

  // The subfolder of the scan's folder that its fragments go into, and what
  // its mbox's stem adds for theirs.
  static constexpr const char *kFragmentsFolder = "fragments";
  static constexpr const char *kFragmentsMboxSuffix = "-fragments";

  // The header section is looked for in at most this many first bytes.
  static constexpr uint32_t kHeadLimit = 0x10000;
  // Bytes read and written at a time, between two looks at the interrupt.
  static constexpr uint32_t kPieceSize = 0x40000;

private:
  // Where fragments go, made when the first comes; null with
  // outcome.reason when their folder cannot be used.
  MessageSink *FragmentSink(MessageOutcome &outcome);

  const host::Folder &m_folder;
  naming::NameStyle m_style;
  std::unique_ptr<host::Folder> m_fragmentFolder;
  bool m_fragmentFolderMade = false;
  std::unique_ptr<MessageSink> m_fragments;
  const std::atomic<int> &m_interrupts;
  std::function<void(const MessageOutcome &)> m_done;
  WriterOptions m_options;
  std::unique_ptr<MessageSink> m_sink;
  std::string m_buffer;
  Sha256 m_digest;
};

} // namespace zervo::write
