// What a program that links the engine can ask of one recovery run beyond
// the exported entry's parameter block: the block layout of the DBX scan,
// the event policy, the fast paths, an observer that learns about every
// message as typed data, and a writer that writes the messages itself. The
// exported entry runs with the defaults.
#pragma once

#include <cstdint>
#include <string>

class UnreadableRanges;

// The block layout that a DBX scan reads: the engine's own 20-byte layout
// (messages the folder freed), or the 16-byte live layout of the messages
// it still holds. The exported entry always scans the engine's layout.
enum class BlockLayout { Engine, Live };

// Which scan the driver runs: by the source's name (".mbx" in any case the
// MBX scan, anything else the DBX scan), as the exported entry does, or the
// one named whatever the name. All: the DBX scans of both block layouts
// and the MBX scan in one walk over the source (`layout` is then not read);
// the message record tells which scan found each message.
enum class SourceScan { ByName, Dbx, Mbx, All };

// When the scans send the cancel query and the progress event of a byte
// position. EveryPosition is the event protocol of the exported entry: the
// query before every position, the event after it. Thinned, for a host that
// only draws progress and polls for an interrupt: the query before every
// position that is a multiple of kThinnedEventStride, the event after every
// position just before one. The positions tested, the messages and every
// other event are the same under both.
enum class EventPolicy { EveryPosition, Thinned };
constexpr uint32_t kThinnedEventStride = 0x10000;

// Which scan found a message.
enum class MessageScan {
  Deleted, // DBX, the engine's own block layout
  Held,    // DBX, the live block layout
  Mbx,     // an MBX record
};

// How a message's bytes end in the source, as the scan that found them
// saw it. Told only to a program that links the engine: the exported
// entry's events and files do not carry it.
enum class MessageEnd {
  // DBX: the chain ended as stored, at a next offset of 0. MBX: the record's
  // declared data hold no other record's header.
  AsStored,
  // The bytes stop short of where they were declared to go on: at `at`, by
  // the rule `rule`.
  Broken,
  // The source ends before the message: its next block (DBX) lies at `at`,
  // at or past the end. (A block's or record's data that the source ends
  // inside is told by MessageBytes::Cut.)
  SourceEnd,
};

// The rule that broke a message off.
enum class EndRule {
  None,
  SelfOffset,    // the next block's stored offset does not name its place
  DataPastBlock, // engine layout: the block's data do not fit the block
  BlockSize,     // engine layout: a block size of 0 or over 1 MiB
  BodyLength,    // live layout: a body length other than 0x200
  TextPastBody,  // live layout: more text than the body holds
  Loop,          // the next offset leads back to a block of the chain
  OutOfRange,    // the next offset names no position of any source
  RecordHeader,  // MBX: another record's header lies inside the data
};

struct MessageEnding {
  MessageEnd how = MessageEnd::AsStored;
  EndRule rule = EndRule::None;
  // Broken: the position of the block that failed (or that a loop or an
  // out-of-range offset named), or of the record header inside the data.
  // SourceEnd: the position of the block past the end.
  uint64_t at = 0;
};

// One message as the engine reports it, handed to the observer at the
// moment its report lines are sent.
struct MessageRecord {
  uint32_t number = 0; // as in the report lines: from 1 in each scan
  MessageScan scan = MessageScan::Deleted;
  // Where the message starts in the source: its head block (DBX) or its
  // record header (MBX).
  uint64_t offset = 0;
  // DBX: the chain's shift, the stored offset of the head minus its
  // position (mod 2^32). MBX: 0.
  uint32_t shift = 0;
  uint64_t size = 0;   // bytes written for it, as the report says
  std::string subject; // as the engine (or the writer) read it
  bool written = false;
  std::string path; // the file written; when not written, the last tried
  // Set by a writer: the message runs past the end of the source, and
  // `size` bytes of it, as far as the source goes, were written.
  bool cut = false;
  // Set by a writer: of the bytes it read, how many lie where the source
  // could not be read (they came as zeros). Known only where the run
  // records unreadable pieces (RunOptions::unreadable); else 0.
  uint64_t unreadableBytes = 0;
  // How its bytes end in the source: set by the scan when it knows before
  // they are read (DBX), and by a writer from MessageBytes::Ending.
  MessageEnding ending;
};

class MessageObserver {
public:
  virtual ~MessageObserver() = default;
  virtual void OnMessage(const MessageRecord &message) = 0;
};

// The bytes of one message, read from the source as they are asked for:
// the data of its blocks (DBX) or of its record (MBX), in order.
// Unreadable sectors come as zeros; nothing past the end of the source
// comes at all.
class MessageBytes {
public:
  virtual ~MessageBytes() = default;
  // The message's next bytes into `buffer`, at most `count`; 0 at its end,
  // or where the source ends before it.
  virtual uint32_t Read(void *buffer, uint32_t count) = 0;
  // The bytes its headers declare.
  virtual uint64_t DeclaredSize() const = 0;
  // Whether reading stopped at the end of the source before the declared
  // size: true once Read has returned 0 short of it.
  virtual bool Cut() const = 0;
  // Of the bytes read so far, how many lie where the source could not be
  // read, so that they came as zeros: those the run's record of unreadable
  // pieces holds (read then or before); 0 without a record.
  virtual uint64_t UnreadableBytes() const { return 0; }
  // How they end in the source: known from the start for a DBX chain,
  // learned as they are read for an MBX record (whose bytes then stop at
  // the other record's header); final once Read has returned 0.
  virtual MessageEnding Ending() const { return MessageEnding(); }
};

// A program that writes the messages itself, in place of the engine's
// sequence of a temporary file copied to a name in the output folder.
class MessageWriter {
public:
  virtual ~MessageWriter() = default;
  // Writes one message from `bytes`, and fills in what the record leaves
  // to it: subject, size, written, path and cut. The message's report
  // lines and the observer follow with that record.
  virtual void Write(MessageRecord &record, MessageBytes &bytes) = 0;
};

// How far a scan's walk got: the bytes of the source from position 0 that
// it tested, and whether it reached the end of the source (then `bytes` is
// the source's length). A cancel, or the last 32-bit position, ends it
// before.
struct ScanExtent {
  uint64_t bytes = 0;
  bool toTheEnd = false;
};

struct RunOptions {
  SourceScan scan = SourceScan::ByName;
  BlockLayout layout = BlockLayout::Engine;
  // Off, positions are 32-bit, as in the exported entry: the walk ends
  // after position 0xFFFFFFFF, and chains are followed modulo 2^32. On,
  // the walk goes on to the end of the source, and a chain's blocks are
  // looked for at their stored offset plus the 64-bit distance between its
  // head's position and the head's stored offset. Below 4 GiB both find
  // the same messages in the same order.
  bool widePositions = false;
  // When set, told how far the walk over the positions got. Not owned.
  ScanExtent *scanned = nullptr;
  // When set, every reader of the source adds to it the pieces it could not
  // read and delivered as zeros, and a message's bytes tell how many of
  // them they hold. Not owned; none for the exported entry.
  UnreadableRanges *unreadable = nullptr;
  // Off, every position of a scan takes the plain sequence of reads and
  // tests, with no shortcut: the reference that the fast paths are checked
  // against. The messages and events are the same either way.
  bool fastPaths = true;
  // The exported entry always sends every position's events.
  EventPolicy events = EventPolicy::EveryPosition;
  // Told about every message right after its report lines; none for the
  // exported entry. Not owned.
  MessageObserver *observer = nullptr;
  // Writes every message in place of the engine's output sequence (the
  // output folder is then not used); none for the exported entry. Not
  // owned.
  MessageWriter *writer = nullptr;
  // How many threads walk the source in a scan of every layout
  // (SourceScan::All) under the thinned events, each over a range of it:
  // 0 for one a core of the machine, with ranges of at least 16 MiB. The
  // messages, their numbers and their order are the same for any number.
  uint32_t walkThreads = 0;
  // The two reserved words of the parameter block, handed to the driver,
  // which does not read them.
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
};
