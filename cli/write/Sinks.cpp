// Where a scan's messages go (see Sinks.h).
#include "write/Sinks.h"

#include <ctime>
#include <functional>

#include "mail/HeaderFields.h"
#include "write/HostWriter.h"

namespace zervo::write {

namespace {

// How many names one message (or one mbox) tries before it gives up:
// names are taken only by files already in the folder and by this run's
// own.
constexpr int kNameTries = 100000;

// Creates a file under the first free name of those `next` gives, in
// order: true with its name; false with the reason in `outcome` (the
// folder refused it, or no name was free).
bool CreateUnderFreeName(
    const host::Folder &folder, const std::function<std::string()> &next,
    const std::function<host::CreateResult(const std::string &, std::string &)>
        &create,
    std::string &name, MessageOutcome &outcome) {
  for (int tries = 0; tries < kNameTries; ++tries) {
    name = next();
    std::string error;
    switch (create(name, error)) {
    case host::CreateResult::Created:
      return true;
    case host::CreateResult::Exists:
      break;
    case host::CreateResult::Failed:
      outcome.reason = error;
      outcome.record.path = folder.PathOf(name);
      return false;
    }
  }
  outcome.reason = "no free name";
  return false;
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

std::string MboxFromLineOf(std::string_view head,
                           const std::optional<mail::MailDate> &date,
                           std::optional<int64_t> received) {
  // Dated when the folder's index says it was received, else from the Date
  // field, else from the time of writing.
  const int64_t when = received ? *received
                       : date   ? date->utc
                                : int64_t(std::time(nullptr));
  return MboxFromLine(EnvelopeSender(head), when, MessageLineEnd(head));
}

bool EmlSink::Begin(MessageOutcome &outcome, std::string_view) {
  bool first = true;
  const auto next = [&] {
    if (!first)
      return m_names.Next();
    first = false;
    return m_names.First(outcome.nameStem.empty() ? outcome.record.subject
                                                  : outcome.nameStem,
                         outcome.record.number);
  };
  const auto create = [&](const std::string &name, std::string &error) {
    return m_file.Create(m_folder, name, error);
  };
  std::string name;
  if (!CreateUnderFreeName(m_folder, next, create, name, outcome))
    return false;
  m_names.Taken();
  outcome.name = name;
  outcome.record.path = m_folder.PathOf(name);
  return true;
}

bool EmlSink::Put(const std::string &piece, std::string &error) {
  return m_file.Write(piece.data(), piece.size(), error);
}

bool EmlSink::Finish(MessageOutcome &outcome) {
  if (outcome.date)
    m_file.SetModifiedTime(outcome.date->utc);
  return m_file.Finish(outcome.reason);
}

void EmlSink::Undo(MessageOutcome &outcome) {
  m_file.Remove();
  if (!outcome.name.empty()) // its name is free again
    m_names.Released();
}

std::string MaildirSink::FlagLetters(const std::vector<std::string> &words) {
  // The letters in ASCII order, as the format asks.
  static const std::pair<const char *, char> kLetters[] = {
      {"marked", 'F'},
      {"forwarded", 'P'},
      {"answered", 'R'},
      {"read", 'S'},
      {"deleted", 'T'}}; // trashed
  std::string letters;
  for (const auto &[word, letter] : kLetters)
    for (const std::string &w : words)
      if (w == word)
        letters += letter;
  return letters;
}

bool MaildirSink::Begin(MessageOutcome &outcome, std::string_view) {
  if (!m_opened) {
    for (const char *sub : {"tmp", "new", "cur"}) {
      host::Folder child;
      bool made = false;
      std::string error;
      if (!(sub[0] == 'c' ? m_cur : child)
               .OpenChild(m_folder, sub, made, error)) {
        outcome.reason = error;
        outcome.record.path = m_folder.PathOf(sub);
        return false;
      }
      if (made)
        m_made.push_back(sub);
    }
    m_opened = true;
  }
  const int64_t when = outcome.date ? outcome.date->utc : 0;
  const auto next = [&] {
    return std::to_string(when) + "." + std::to_string(m_next++) + ".zervo" +
           m_colon + "2," + FlagLetters(outcome.flags);
  };
  const auto create = [&](const std::string &name, std::string &error) {
    return m_file.Create(m_cur, name, error);
  };
  std::string name;
  if (!CreateUnderFreeName(m_cur, next, create, name, outcome))
    return false;
  outcome.name = name;
  outcome.record.path = m_cur.PathOf(name);
  return true;
}

bool MaildirSink::Put(const std::string &piece, std::string &error) {
  return m_file.Write(piece.data(), piece.size(), error);
}

bool MaildirSink::Finish(MessageOutcome &outcome) {
  if (outcome.date)
    m_file.SetModifiedTime(outcome.date->utc);
  return m_file.Finish(outcome.reason);
}

void MaildirSink::Keep() {
  m_file.Keep();
  ++m_kept;
}

void MaildirSink::Undo(MessageOutcome &) { m_file.Remove(); }

void MaildirSink::Close() {
  if (!m_opened)
    return;
  m_cur.Close();
  if (m_kept == 0)
    for (const std::string &sub : m_made)
      host::RemoveEmptyChild(m_folder, sub);
  m_made.clear();
  m_opened = false;
}

MboxSink::MboxSink(const host::Folder &folder, std::string stem)
    : m_folder(folder), m_stem(std::move(stem)),
      m_encoder([this](const char *data, size_t size) {
        return m_mbox.Write(data, size, m_error);
      }) {}

bool MboxSink::Begin(MessageOutcome &outcome, std::string_view head) {
  if (!m_mbox.IsOpen()) {
    int k = 0;
    const auto next = [&] {
      ++k;
      return m_stem + (k == 1 ? "" : "(" + std::to_string(k) + ")") + ".mbox";
    };
    const auto create = [&](const std::string &name, std::string &error) {
      return m_mbox.Create(m_folder, name, error);
    };
    if (!CreateUnderFreeName(m_folder, next, create, m_name, outcome))
      return false;
    m_messages = 0;
  }
  outcome.name = m_name;
  outcome.record.path = m_folder.PathOf(m_name);
  m_mbox.Begin();
  if (!m_encoder.Begin(MboxFromLineOf(head, outcome.date, outcome.received))) {
    outcome.reason = m_error;
    return false;
  }
  return true;
}

bool MboxSink::Put(const std::string &piece, std::string &error) {
  if (m_encoder.Add(piece.data(), piece.size()))
    return true;
  error = m_error;
  return false;
}

bool MboxSink::Finish(MessageOutcome &outcome) {
  if (!m_encoder.End()) {
    outcome.reason = m_error;
    return false;
  }
  outcome.mboxIndex = m_messages + 1;
  return true;
}

void MboxSink::Keep() {
  m_mbox.Keep();
  ++m_messages;
}

void MboxSink::Undo(MessageOutcome &outcome) {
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

bool MemorySink::Begin(MessageOutcome &outcome, std::string_view) {
  std::string name = m_names.First(
      outcome.nameStem.empty() ? outcome.record.subject : outcome.nameStem,
      outcome.record.number);
  while (m_taken.count(name) != 0)
    name = m_names.Next();
  m_names.Taken();
  m_taken.insert(name);
  m_message = {m_folder, name, std::string()};
  outcome.name = name;
  outcome.record.path = m_folder.empty() ? name : m_folder + "/" + name;
  return true;
}

void MemorySink::Keep() { m_messages.push_back(std::move(m_message)); }

void MemorySink::Undo(MessageOutcome &outcome) {
  m_message = MemoryMessage();
  if (!outcome.name.empty()) { // its name is free again
    m_taken.erase(outcome.name);
    m_names.Released();
  }
}

} // namespace zervo::write
