// The mboxrd format: From_ line, escaping encoder and reader.
#include "write/Mboxrd.h"

#include <cstdio>

#include "mail/Text.h"

namespace zervo::write {

namespace {

// What a From_ line starts with, and a line that a reader would take for one.
const char kFrom[] = "From ";
const size_t kFromSize = 5;

// Whitespace and the other control characters: what may not stand inside
// the From_ line's first field.
bool IsSpaceOrControl(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7F;
}

bool IsEmptyLine(std::string_view line) {
  return line == "\n" || line == "\r\n";
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The line that starts at `at`, with its LF (to the end of `text` when no LF
// follows).
std::string_view LineAt(std::string_view text, size_t at) {
  const size_t lf = text.find('\n', at);
  return text.substr(at, lf == std::string_view::npos ? lf : lf + 1 - at);
}

} // namespace

std::string MboxFromLine(std::string_view envelopeSender, int64_t utcSeconds,
                         std::string_view lineEnd) {
  static const char *const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed",
                                          "Thu", "Fri", "Sat"};
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr",
                                        "May", "Jun", "Jul", "Aug",
                                        "Sep", "Oct", "Nov", "Dec"};
  bool usable = !envelopeSender.empty();
  for (char c : envelopeSender)
    usable = usable && !IsSpaceOrControl(c);

  int64_t days, seconds;
  mail::SplitDays(utcSeconds, days, seconds);
  int64_t year;
  unsigned month, day;
  mail::CivilFromDays(days, year, month, day);
  const int64_t weekday = ((days % 7) + 7 + 4) % 7; // 1970-01-01: Thursday
  char date[64];
  std::snprintf(date, sizeof date, "%s %s %2u %02d:%02d:%02d %lld",
                kWeekdays[weekday], kMonths[month - 1], day,
                int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60),
                static_cast<long long>(year));

  std::string line = "From ";
  line += usable ? envelopeSender : std::string_view("MAILER-DAEMON");
  line += ' ';
  line += date;
  line += lineEnd;
  return line;
}

std::string_view MessageLineEnd(std::string_view head) {
  const size_t lf = head.find('\n');
  if (lf != std::string_view::npos && lf > 0 && head[lf - 1] == '\r')
    return "\r\n";
  return "\n";
}

std::string EnvelopeAddress(std::string_view headerValue) {
  std::string_view address;
  const size_t close = headerValue.rfind('>');
  const size_t open =
      close == std::string_view::npos ? close : headerValue.rfind('<', close);
  if (open != std::string_view::npos) {
    address = headerValue.substr(open + 1, close - open - 1);
  } else {
    size_t at = 0;
    while (at < headerValue.size()) {
      while (at < headerValue.size() && IsSpaceOrControl(headerValue[at]))
        ++at;
      size_t end = at;
      while (end < headerValue.size() && !IsSpaceOrControl(headerValue[end]))
        ++end;
      std::string_view word = headerValue.substr(at, end - at);
      if (word.find('@') != std::string_view::npos) {
        const std::string_view kAround = "\"'(),;:<>";
        const size_t first = word.find_first_not_of(kAround);
        const size_t last = word.find_last_not_of(kAround);
        if (first != std::string_view::npos)
          address = word.substr(first, last + 1 - first);
        break;
      }
      at = end;
    }
  }
  std::string result;
  for (char c : address)
    if (!IsSpaceOrControl(c))
      result += c;
  return result;
}

bool MboxrdEncoder::Begin(std::string_view fromLine) {
  m_out.assign(fromLine.data(), fromLine.size());
  m_failed = false;
  m_written = 0;
  m_atLineStart = true;
  m_matched = 0;
  m_empty = true;
  m_last = 0;
  m_styleKnown = false;
  m_crlf = false;
  m_fromLineCrlf =
      fromLine.size() >= 2 && fromLine.substr(fromLine.size() - 2) == "\r\n";
  return Flush();
}

bool MboxrdEncoder::Add(const char *data, size_t size) {
  if (m_failed)
    return false;
  m_out.reserve(size + kFromSize + 1);
  for (size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (c == '\n' && !m_styleKnown) {
      m_styleKnown = true;
      m_crlf = m_last == '\r';
    }
    m_last = c;
    m_empty = false;
    if (m_atLineStart) {
      // Inside ^>*From : the '>' go out as they come, the "From " is held
      // until it is whole, and then goes out behind one more '>'.
      if (m_matched == 0 && c == '>') {
        m_out += c;
        continue;
      }
      if (c == kFrom[m_matched]) {
        if (++m_matched == kFromSize) {
          m_out += '>';
          m_out.append(kFrom, kFromSize);
          m_matched = 0;
          m_atLineStart = false;
        }
        continue;
      }
      m_out.append(kFrom, m_matched);
      m_matched = 0;
      m_atLineStart = false;
    }
    m_out += c;
    if (c == '\n')
      m_atLineStart = true;
  }
  return Flush();
}

bool MboxrdEncoder::End() {
  if (m_failed)
    return false;
  m_out.append(kFrom, m_matched); // a last line that stopped inside "From"
  m_matched = 0;
  const bool crlf = m_styleKnown ? m_crlf : m_fromLineCrlf;
  const char *lineEnd = crlf ? "\r\n" : "\n";
  if (!m_empty && m_last != '\n')
    m_out += lineEnd;
  m_out += lineEnd;
  m_atLineStart = true;
  return Flush();
}

bool MboxrdEncoder::Flush() {
  if (m_failed)
    return false;
  if (!m_out.empty()) {
    if (!m_sink(m_out.data(), m_out.size())) {
      m_failed = true;
      m_out.clear();
      return false;
    }
    m_written += m_out.size();
    m_out.clear();
  }
  return true;
}

bool MboxrdReader::Next(MboxMessage &message) {
  if (!m_started) {
    // Bytes before the first From_ line belong to no message.
    m_started = true;
    bool afterEmpty = true;
    while (m_at < m_mbox.size()) {
      const std::string_view line = LineAt(m_mbox, m_at);
      if (afterEmpty && StartsWith(line, kFrom))
        break;
      afterEmpty = IsEmptyLine(line);
      m_at += line.size();
    }
  }
  if (m_at >= m_mbox.size())
    return false;

  std::string_view fromLine = LineAt(m_mbox, m_at);
  m_at += fromLine.size();
  if (!fromLine.empty() && fromLine.back() == '\n')
    fromLine.remove_suffix(1);
  if (!fromLine.empty() && fromLine.back() == '\r')
    fromLine.remove_suffix(1);
  message.fromLine.assign(fromLine.data(), fromLine.size());

  // The message runs to the next From_ line after an empty line, or to the
  // end of the file; its last line is the closing empty line unless the
  // file was cut short.
  const size_t begin = m_at;
  size_t lastLine = 0;
  bool lastEmpty = false;
  while (m_at < m_mbox.size()) {
    const std::string_view line = LineAt(m_mbox, m_at);
    if (lastEmpty && StartsWith(line, kFrom))
      break;
    lastEmpty = IsEmptyLine(line);
    lastLine = line.size();
    m_at += line.size();
  }
  const size_t end = lastEmpty ? m_at - lastLine : m_at;

  message.bytes.clear();
  message.bytes.reserve(end - begin);
  for (size_t at = begin; at < end;) {
    const std::string_view line = LineAt(m_mbox.substr(0, end), at);
    const size_t quotes = line.find_first_not_of('>');
    const bool escaped = quotes != 0 && quotes != std::string_view::npos &&
                         StartsWith(line.substr(quotes), kFrom);
    message.bytes.append(line.data() + (escaped ? 1 : 0),
                         line.size() - (escaped ? 1 : 0));
    at += line.size();
  }
  return true;
}

} // namespace zervo::write
