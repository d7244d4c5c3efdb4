// The mboxrd format: the From_ line, the escaping of lines that look like
// one, and a reader that undoes both.
//
// An mboxrd file is a run of messages, each one a From_ line
// ("From SENDER DATE"), the message's lines, and one empty line. A line of
// a message that matches ^>*From (any number of '>', then "From ") is
// written with one more '>' in front, and a reader takes one '>' off every
// line that matches ^>+From , so that every message comes back as it was,
// whatever its lines hold. Line ends are kept as the message stores them
// (LF or CR LF); the From_ line and the empty line after the message take
// the message's own line end, so that a CR LF message stays CR LF
// throughout.
//
// The one change a round trip makes: a message that does not end with a
// line end gets one written after its last line (mbox has no other way to
// tell the last line from the empty line that follows it), so reading back
// gives the message with that line end added. A message that ends with a
// line end, and the empty message, come back byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zervo::write {

// "From SENDER Www Mmm dd hh:mm:ss yyyy" followed by `lineEnd`: the date in
// UTC in the form of C's asctime, the day of the month padded with a space
// ("Dec  2"). A sender that is empty or holds whitespace or another control
// character cannot stand as the line's first field and becomes
// MAILER-DAEMON.
std::string MboxFromLine(std::string_view envelopeSender, int64_t utcSeconds,
                         std::string_view lineEnd = "\n");

// The line end a message uses, from its first line: "\r\n" when the first
// LF in `head` follows a CR, "\n" otherwise (also when `head` holds no LF).
std::string_view MessageLineEnd(std::string_view head);

// The address of a Return-Path or From header value, for the From_ line:
// what stands inside the last <...> when there is one, else the first
// whitespace-separated word that holds an '@' (stripped of the quotes,
// brackets and list punctuation around it), else "". Whitespace inside the
// result is dropped. "<>" (a bounce's Return-Path) gives "".
std::string EnvelopeAddress(std::string_view headerValue);

// Writes messages in mboxrd form to a sink. A message is given in pieces of
// any size between Begin and End; a line whose start falls in one piece and
// whose "From " falls in the next is escaped all the same. The sink gets
// the encoded bytes in order and returns false when it could not write
// them; from then on every call of the message returns false and nothing
// more reaches the sink.
class MboxrdEncoder {
public:
  using Sink = std::function<bool(const char *data, size_t size)>;

  explicit MboxrdEncoder(Sink sink) : m_sink(std::move(sink)) {}

  // Starts a message with its From_ line, which is written as given (it
  // should end with a line end: MboxFromLine gives one). Whatever a
  // previous message left unfinished is dropped.
  bool Begin(std::string_view fromLine);
  bool Add(const char *data, size_t size);
  // Finishes the message: a line end after a last line that lacks one (of
  // the message's style: its first line end, or the From_ line's when the
  // message has none), then the empty line that closes it.
  bool End();

  // The bytes the sink took for the current (or last) message, From_ line
  // and closing empty line included.
  uint64_t BytesWritten() const { return m_written; }

private:
  bool Put(const char *data, size_t size);
  bool Flush();

  Sink m_sink;
  std::string m_out; // encoded bytes of the current call, not yet sunk
  bool m_failed = false;
  uint64_t m_written = 0;
  // Escaping state. At a line start the leading '>' are passed on at once;
  // the bytes of "From " matched so far are held back (m_matched of them)
  // until the line shows whether it needs one more '>'.
  bool m_atLineStart = true;
  size_t m_matched = 0;
  // What the message's line end is, once seen.
  bool m_empty = true;
  char m_last = 0; // the last byte of the message given so far
  bool m_styleKnown = false;
  bool m_crlf = false;
  bool m_fromLineCrlf = false;
};

// One message read back from an mbox.
struct MboxMessage {
  std::string fromLine; // the From_ line without its line end
  std::string bytes;    // the message, its escaping undone
};

// Reads an mboxrd file held in memory, for tests and checks. A message
// starts at a line that begins with "From " at the start of the file or
// after an empty line (LF or CR LF alone). Its bytes are the lines up to
// the next such start, without its From_ line and without the one empty
// line that ends it (at the end of the file: when there is one), with one
// '>' taken off every line that matches ^>+From . A line "From " that does
// not follow an empty line is kept as it stands. Bytes before the first
// From_ line belong to no message and are skipped.
class MboxrdReader {
public:
  explicit MboxrdReader(std::string_view mbox) : m_mbox(mbox) {}

  // The next message; false at the end of the file.
  bool Next(MboxMessage &message);

private:
  std::string_view m_mbox;
  size_t m_at = 0; // the next From_ line, once started
  bool m_started = false;
};

} // namespace zervo::write
