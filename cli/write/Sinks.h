// Where a scan's messages go, one class per form: a new .eml file each
// (EmlSink), the scan's mbox (MboxSink), a file each in the scan's Maildir
// (MaildirSink), or nowhere (a dry run, NoSink). A
// writer hands a sink one message at a time: Begin, its pieces, Finish,
// then Keep once what is told of it is out, or Undo to take it back whole.
// A sink for another form (an archive, memory for a page) is one more
// class here.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mail/MailDate.h"
#include "naming/MessageNames.h"
#include "platform/HostFiles.h"
#include "write/Mboxrd.h"

namespace zervo::write {

struct MessageOutcome;

// The From_ line of a message in an mbox: the address of its Return-Path,
// else of its From (MAILER-DAEMON when neither gives one), and the time it
// was `received` by the folder's index, else of `date`, else the time of
// writing, ended as the message's first line is. `head` holds the
// message's header section.
std::string MboxFromLineOf(std::string_view head,
                           const std::optional<mail::MailDate> &date,
                           std::optional<int64_t> received = std::nullopt);

class MessageSink {
public:
  virtual ~MessageSink() = default;
  // The message begins, its header section at hand: its file is made, or
  // its place in the mbox is begun. False with outcome.reason.
  virtual bool Begin(MessageOutcome &outcome, std::string_view head) = 0;
  // The message's next bytes; false with the reason.
  virtual bool Put(const std::string &piece, std::string &error) = 0;
  // The message is whole. False with outcome.reason; until Keep, an
  // emergency exit takes it back.
  virtual bool Finish(MessageOutcome &outcome) = 0;
  // The finished message stays, whatever comes.
  virtual void Keep() = 0;
  // Takes back what was written of the message.
  virtual void Undo(MessageOutcome &outcome) = 0;
  // The scan ends.
  virtual void Close() {}
};

// Nowhere: every message is read, measured and digested, and none written.
class NoSink final : public MessageSink {
public:
  bool Begin(MessageOutcome &, std::string_view) override { return true; }
  bool Put(const std::string &, std::string &) override { return true; }
  bool Finish(MessageOutcome &) override { return true; }
  void Keep() override {}
  void Undo(MessageOutcome &) override {}
};

// One new .eml file per message, named after its subject.
class EmlSink final : public MessageSink {
public:
  EmlSink(const host::Folder &folder, naming::NameStyle style)
      : m_folder(folder), m_names(style) {}
  bool Begin(MessageOutcome &outcome, std::string_view head) override;
  bool Put(const std::string &piece, std::string &error) override;
  bool Finish(MessageOutcome &outcome) override;
  void Keep() override { m_file.Keep(); }
  void Undo(MessageOutcome &outcome) override;

private:
  const host::Folder &m_folder;
  naming::NameSequence m_names;
  host::NewFile m_file;
};

// The scan's Maildir: its folder gets cur/, new/ and tmp/ (made when the
// first message comes, removed again when the scan ends with none), and
// each message a new file in cur/, "<time>.<n>.zervo:2,<flags>": the
// Date field's time (0 without one), a number, and the flags the writer
// got from the folder's index in the info part, F, P, R, S in that order
// (an unread message has no S). Windows refuses ':' in a name; there the
// info part begins with '!', as mail programs there write it. Each file
// is created new in cur/ (the run's own folder, which no mail program
// delivers into while it runs), dated as an .eml file is.
class MaildirSink final : public MessageSink {
public:
  MaildirSink(const host::Folder &folder, naming::NameStyle style)
      : m_folder(folder),
        m_colon(style == naming::NameStyle::Windows ? '!' : ':') {}
  ~MaildirSink() override { Close(); }
  bool Begin(MessageOutcome &outcome, std::string_view head) override;
  bool Put(const std::string &piece, std::string &error) override;
  bool Finish(MessageOutcome &outcome) override;
  void Keep() override;
  void Undo(MessageOutcome &outcome) override;
  void Close() override;

  // The info part's letters of the index's flag words, in the order the
  // format asks.
  static std::string FlagLetters(const std::vector<std::string> &words);

private:
  const host::Folder &m_folder;
  char m_colon;
  host::Folder m_cur;
  std::vector<std::string> m_made; // of cur, new, tmp: made for this scan
  bool m_opened = false;
  uint64_t m_next = 1; // the number of the next name
  uint64_t m_kept = 0;
  host::NewFile m_file;
};

// The scan's one mboxrd file, "<stem>.mbox" or "<stem>(k).mbox" from k = 2
// while that name is taken, made when the first message comes.
class MboxSink final : public MessageSink {
public:
  MboxSink(const host::Folder &folder, std::string stem);
  bool Begin(MessageOutcome &outcome, std::string_view head) override;
  bool Put(const std::string &piece, std::string &error) override;
  bool Finish(MessageOutcome &outcome) override;
  void Keep() override;
  void Undo(MessageOutcome &outcome) override;
  // Closes the mbox (removed when it holds no message).
  void Close() override { m_mbox.Close(); }

private:
  const host::Folder &m_folder;
  std::string m_stem;
  host::AppendFile m_mbox;
  std::string m_name;
  int64_t m_messages = 0; // kept in the mbox
  MboxrdEncoder m_encoder;
  std::string m_error; // why the encoder's last write failed
};

// A message kept in memory: the folder its file would go into (its scan's
// place under the output folder, "" for the output folder itself), the
// file's name, and its bytes.
struct MemoryMessage {
  std::string folder;
  std::string name;
  std::string bytes;
};
using MemoryMessages = std::vector<MemoryMessage>;

// Each message kept whole in memory under the name its .eml file would
// have, for a front end that shows and saves them itself (a page).
class MemorySink final : public MessageSink {
public:
  MemorySink(MemoryMessages &messages, std::string folder,
             naming::NameStyle style)
      : m_messages(messages), m_folder(std::move(folder)), m_names(style) {}
  bool Begin(MessageOutcome &outcome, std::string_view head) override;
  bool Put(const std::string &piece, std::string &) override {
    m_message.bytes += piece;
    return true;
  }
  bool Finish(MessageOutcome &) override { return true; }
  void Keep() override;
  void Undo(MessageOutcome &outcome) override;

private:
  MemoryMessages &m_messages;
  std::string m_folder;
  naming::NameSequence m_names;
  std::set<std::string> m_taken; // the names given in this folder
  MemoryMessage m_message;       // the message being written
};

} // namespace zervo::write
