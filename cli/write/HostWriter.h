// The host's writing of one message: it reads the message's header section
// first, takes its subject, date and sender, then writes the whole message
// once, straight into a new file named after the subject in the output
// folder, checking for an interrupt between pieces. A message is written
// when its file is complete on disk; a message that could not be written,
// or was cut short by an interrupt, leaves no file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "mail/MailDate.h"
#include "naming/MessageNames.h"
#include "platform/HostFiles.h"
#include "session/RunOptions.h"

namespace zervo::write {

// What the host learned and did for one message, beyond the engine's
// record.
struct MessageOutcome {
  MessageRecord record;     // written, path, size, cut and subject filled
  std::string name;         // the file's name in its folder
  std::string reason;       // why it was not written; empty when it was
  bool interrupted = false; // not written because of an interrupt
  std::optional<mail::MailDate> date;
  std::string from;
  std::string sha256; // of the bytes read, when digests are asked for
};

class HostWriter final : public MessageWriter {
public:
  // Writes into `folder`, names by `style`; stops a message when
  // `interrupts` is nonzero. `done` hears every message's outcome before
  // the engine reports it.
  HostWriter(const host::Folder &folder, naming::NameStyle style,
             const std::atomic<int> &interrupts,
             std::function<void(const MessageOutcome &)> done)
      : m_folder(folder), m_names(style), m_interrupts(interrupts),
        m_done(std::move(done)) {}

  void Write(MessageRecord &record, MessageBytes &bytes) override;

  // The header section is looked for in at most this many first bytes.
  static constexpr uint32_t kHeadLimit = 0x10000;
  // Bytes read and written at a time, between two looks at the interrupt.
  static constexpr uint32_t kPieceSize = 0x40000;

private:
  // Creates the message's file under the first free name.
  bool Create(MessageOutcome &outcome, host::NewFile &file);

  const host::Folder &m_folder;
  naming::NameSequence m_names;
  const std::atomic<int> &m_interrupts;
  std::function<void(const MessageOutcome &)> m_done;
  std::string m_buffer;
};

} // namespace zervo::write
