// The mboxrd writer and reader: the From_ line, the envelope address, the
// escaping of From lines in pieces split anywhere, round trips, a sink that
// fails, and a reading of our output by Python's mailbox module.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/Sha256.h"
#include "support/TestSupport.h"
#include "write/Mboxrd.h"

namespace {

using namespace zervo::write;

TEST(Mboxrd, FromLineTellsSenderAndUtcDateAsAsctimeDoes) {
  const struct {
    const char *sender;
    int64_t seconds;
    const char *lineEnd;
    const char *line;
  } cases[] = {
      {"sender@example.com", 1797113232, "\n",
       "From sender@example.com Sat Dec 12 22:07:12 2026\n"},
      {"a@b", 1796198709, "\r\n", "From a@b Wed Dec  2 08:05:09 2026\r\n"},
      {"a@b", 0, "\n", "From a@b Thu Jan  1 00:00:00 1970\n"},
      {"a@b", -1, "\n", "From a@b Wed Dec 31 23:59:59 1969\n"},
      {"a@b", -2208988800, "\n", "From a@b Mon Jan  1 00:00:00 1900\n"},
      {"a@b", 951868799, "\n", "From a@b Tue Feb 29 23:59:59 2000\n"},
      {"a@b", 1709208000, "\n", "From a@b Thu Feb 29 12:00:00 2024\n"},
      {"a@b", 4107542400, "\n", "From a@b Mon Mar  1 00:00:00 2100\n"},
      {"", 0, "\n", "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n"},
      {"a b@c", 0, "\n", "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n"},
      {"a@b\r\nX", 0, "\n", "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n"},
      {"a\t@b", 0, "\n", "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MboxFromLine(c.sender, c.seconds, c.lineEnd), c.line);
}

TEST(Mboxrd, FromLineDateAgreesWithTheCLibraryOverTheCenturies) {
  static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed",
                                      "Thu", "Fri", "Sat"};
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr",
                                        "May", "Jun", "Jul", "Aug",
                                        "Sep", "Oct", "Nov", "Dec"};
  // An odd step, so that every day of the month and time of day comes up.
  for (int64_t t = 0; t < 32503680000; t += 37 * 86400 + 4567) { // to 3000
    const std::time_t time = static_cast<std::time_t>(t);
    const std::tm *tm = std::gmtime(&time);
    ASSERT_NE(tm, nullptr) << t;
    char expected[80];
    std::snprintf(expected, sizeof expected,
                  "From x %s %s %2d %02d:%02d:%02d %d\n", kDays[tm->tm_wday],
                  kMonths[tm->tm_mon], tm->tm_mday, tm->tm_hour, tm->tm_min,
                  tm->tm_sec, tm->tm_year + 1900);
    ASSERT_EQ(MboxFromLine("x", t), expected) << t;
  }
}

TEST(Mboxrd, EnvelopeAddressIsTheBareAddress) {
  const struct {
    const char *value;
    const char *address;
  } cases[] = {
      {"<a@b.example>", "a@b.example"},
      {"John Doe <john@example.com>", "john@example.com"},
      {"\"Doe, John\" <john@example.com>", "john@example.com"},
      {"\"x <y@z>\" <real@example.com>", "real@example.com"},
      {"John\r\n <john@example.com>", "john@example.com"},
      {"< john @example.com >", "john@example.com"},
      {"john@example.com (John Doe)", "john@example.com"},
      {"(John Doe) \"john@example.com\",", "john@example.com"},
      {"user@[192.0.2.1]", "user@[192.0.2.1]"},
      {"<>", ""},
      {"John Doe", ""},
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(EnvelopeAddress(c.value), c.address) << c.value;
}

TEST(Mboxrd, MessageLineEndFollowsTheFirstLine) {
  EXPECT_EQ(MessageLineEnd("Subject: a\r\nX: b\n"), "\r\n");
  EXPECT_EQ(MessageLineEnd("Subject: a\nX: b\r\n"), "\n");
  EXPECT_EQ(MessageLineEnd("\r\n"), "\r\n");
  EXPECT_EQ(MessageLineEnd("no line end yet"), "\n");
  EXPECT_EQ(MessageLineEnd(""), "\n");
}

// Encodes `message` after `fromLine`, handing it over in the given pieces.
std::string Encode(const std::string &fromLine, const std::string &message,
                   const std::vector<size_t> &cuts) {
  std::string out;
  MboxrdEncoder encoder([&](const char *data, size_t size) {
    out.append(data, size);
    return true;
  });
  EXPECT_TRUE(encoder.Begin(fromLine));
  size_t at = 0;
  for (size_t cut : cuts) {
    EXPECT_TRUE(encoder.Add(message.data() + at, cut - at));
    at = cut;
  }
  EXPECT_TRUE(encoder.Add(message.data() + at, message.size() - at));
  EXPECT_TRUE(encoder.End());
  EXPECT_EQ(encoder.BytesWritten(), out.size());
  return out;
}

// What the encoder writes for a message after the From_ line.
struct EncodeCase {
  std::string message;
  std::string encoded;
  const char *fromLineEnd;
};

const EncodeCase kEncodeCases[] = {
    {"From a\n", ">From a\n\n", "\n"},
    {">From a\n", ">>From a\n\n", "\n"},
    {">>From a\n", ">>>From a\n\n", "\n"},
    {"a\nFrom b\n>From c\nd", "a\n>From b\n>>From c\nd\n\n", "\n"},
    {"a\r\nFrom b\r\n", "a\r\n>From b\r\n\r\n", "\r\n"},
    {"a\r\nFrom b", "a\r\n>From b\r\n\r\n", "\n"}, // the message's style
    {"From ", ">From \n\n", "\n"},
    {"x From a\nfrom a\n> From a\n>Frm\nFrog\nFrom\n",
     "x From a\nfrom a\n> From a\n>Frm\nFrog\nFrom\n\n", "\n"},
    {"a\n>>>", "a\n>>>\n\n", "\n"},
    {"a\nFro", "a\nFro\n\n", "\n"}, // held back, then given out at the end
    {"no line end", "no line end\r\n\r\n", "\r\n"}, // the From_ line's style
    {"a\r", "a\r\n\n", "\n"},                       // a lone CR ends no line
    {"\n", "\n\n", "\r\n"},
    {"a\n\n", "a\n\n\n", "\n"},
    {"", "\n", "\n"},
    {"", "\r\n", "\r\n"},
};

TEST(MboxrdEncoder, EscapesFromLinesWhereverThePiecesAreCut) {
  for (const EncodeCase &c : kEncodeCases) {
    SCOPED_TRACE(testing::PrintToString(c.message));
    const std::string fromLine = MboxFromLine("a@b", 0, c.fromLineEnd);
    ASSERT_EQ(Encode(fromLine, c.message, {}), fromLine + c.encoded);
    std::vector<size_t> everyByte;
    for (size_t cut = 0; cut <= c.message.size(); ++cut) {
      EXPECT_EQ(Encode(fromLine, c.message, {cut}), fromLine + c.encoded)
          << "cut at " << cut;
      everyByte.push_back(cut);
    }
    EXPECT_EQ(Encode(fromLine, c.message, everyByte), fromLine + c.encoded);
  }
}

// The message as a reader gives it back: with a line end after a last line
// that lacks one.
std::string ReadBack(const std::string &message, const char *fromLineEnd) {
  if (message.empty() || message.back() == '\n')
    return message;
  const size_t lf = message.find('\n');
  return message + std::string(lf == std::string::npos
                                   ? std::string_view(fromLineEnd)
                                   : MessageLineEnd(message));
}

std::vector<MboxMessage> ReadAll(const std::string &mbox) {
  std::vector<MboxMessage> messages;
  MboxrdReader reader(mbox);
  MboxMessage message;
  while (reader.Next(message))
    messages.push_back(message);
  return messages;
}

TEST(MboxrdReader, GivesBackWhatTheEncoderWasGiven) {
  std::vector<std::string> messages;
  for (const EncodeCase &c : kEncodeCases)
    messages.push_back(c.message);
  // Random messages made of the pieces that matter to the format.
  std::mt19937 rng(20261212);
  const char *const kBits[] = {"From ", "From", ">",  ">>",   "F",  "x",
                               " ",     "\n",   "\n", "\r\n", "\r", "\n\n"};
  for (int i = 0; i < 300; ++i) {
    std::string message;
    for (int n = rng() % 30; n > 0; --n)
      message += kBits[rng() % std::size(kBits)];
    messages.push_back(message);
  }

  std::string mbox;
  std::vector<std::string> fromLines;
  for (size_t i = 0; i < messages.size(); ++i) {
    const std::string &m = messages[i];
    const std::string fromLine =
        MboxFromLine("n" + std::to_string(i) + "@example.com",
                     int64_t(i) * 86400, MessageLineEnd(m));
    fromLines.push_back(fromLine.substr(0, fromLine.find_first_of("\r\n")));
    std::vector<size_t> cuts;
    for (size_t at = rng() % 4; at < m.size(); at += 1 + rng() % 4)
      cuts.push_back(at);
    mbox += Encode(fromLine, m, cuts);
  }

  const std::vector<MboxMessage> read = ReadAll(mbox);
  ASSERT_EQ(read.size(), messages.size());
  for (size_t i = 0; i < messages.size(); ++i) {
    const char *fromLineEnd =
        MessageLineEnd(messages[i]) == "\r\n" ? "\r\n" : "\n";
    EXPECT_EQ(read[i].bytes, ReadBack(messages[i], fromLineEnd))
        << testing::PrintToString(messages[i]);
    EXPECT_EQ(read[i].fromLine, fromLines[i]);
  }
}

TEST(MboxrdReader, SplitsOnlyAtFromLinesAfterAnEmptyLine) {
  const struct {
    const char *mbox;
    std::vector<std::string> messages;
  } cases[] = {
      // Bytes before the first From_ line belong to no message.
      {"junk\nFrom x\n\nFrom a 1\nA\n\n", {"A\n"}},
      {"From a 1\nA\nFrom b\n\nFrom c 2\nC\n\n", {"A\nFrom b\n", "C\n"}},
      {"From a 1\nFrom b\n\n", {"From b\n"}},
      // A file cut short keeps its last line.
      {"From a 1\nA\nB", {"A\nB"}},
      {"From a 1\n", {""}},
      {"From a 1\r\n\r\nFrom b 2\n\n", {"", ""}},
      // Only ^>+From loses a '>'.
      {"From a 1\n>From\n> From x\nx>From y\n>>From z\n\n",
       {">From\n> From x\nx>From y\n>From z\n"}},
      {"", {}},
      {"no message\n", {}},
  };
  for (const auto &c : cases) {
    std::vector<std::string> bytes;
    for (const MboxMessage &m : ReadAll(c.mbox))
      bytes.push_back(m.bytes);
    EXPECT_EQ(bytes, c.messages) << testing::PrintToString(c.mbox);
  }
}

TEST(MboxrdEncoder, ReportsAFailedWriteAndStopsWriting) {
  std::string out;
  int calls = 0;
  MboxrdEncoder encoder([&](const char *data, size_t size) {
    if (++calls == 2)
      return false;
    out.append(data, size);
    return true;
  });
  ASSERT_TRUE(encoder.Begin("From a@b Thu Jan  1 00:00:00 1970\n"));
  EXPECT_FALSE(encoder.Add("From x\n", 7));
  EXPECT_FALSE(encoder.Add("more\n", 5));
  EXPECT_FALSE(encoder.End());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(encoder.BytesWritten(), out.size());

  // The next message starts clean.
  ASSERT_TRUE(encoder.Begin("From a@b Thu Jan  1 00:00:00 1970\n"));
  EXPECT_TRUE(encoder.Add("x", 1));
  EXPECT_TRUE(encoder.End());
  EXPECT_EQ(encoder.BytesWritten(), 34u + 3u);
}

// Python's mailbox.mbox reads mbox as mboxo: it splits at every line that
// starts with "From " and takes off no '>'. It does not round-trip mboxrd
// (a quoted line comes back quoted; as_bytes() rewrites line ends and
// headers; a CR LF empty line is not a separator for it), so this checks
// what it does share with us on LF messages: where the messages start and
// end, what the From_ line holds, and that no escaped line splits a message.
TEST(MboxrdReader, PythonMailboxFindsTheSameMessages) {
  zt::TempDir dir;
  const std::string probe = dir / "probe.txt";
  const std::string python =
      "python3 -c \"import mailbox\" > \"" + probe + "\" 2>&1";
  if (std::system(python.c_str()) != 0)
    GTEST_SKIP() << "no python3 with its mailbox module here";

  const std::vector<std::string> messages = {
      "Subject: one\n\nbody\n",
      "Subject: two\n\nFrom the start\n\nFrom after an empty line\n",
      "Subject: three\n\nno line end",
      "Subject: four\n\n>From quoted\n",
  };
  // What mailbox.mbox gives back: the lines as quoted in the file.
  const std::vector<std::string> pythonBytes = {
      "Subject: one\n\nbody\n",
      "Subject: two\n\n>From the start\n\n>From after an empty line\n",
      "Subject: three\n\nno line end\n",
      "Subject: four\n\n>>From quoted\n",
  };
  std::string mbox, expected;
  for (size_t i = 0; i < messages.size(); ++i) {
    const std::string fromLine = MboxFromLine(
        "u" + std::to_string(i) + "@example.com", 1797113232 + int64_t(i));
    mbox += Encode(fromLine, messages[i], {});
    expected += fromLine.substr(5) + zt::Sha256Hex(pythonBytes[i]) + "\n";
  }
  const std::string mboxPath = dir / "box.mbox", script = dir / "read.py",
                    out = dir / "out.txt";
  zt::WriteFile(mboxPath, mbox);
  zt::WriteFile(script,
                "import hashlib, mailbox, sys\n"
                "box = mailbox.mbox(sys.argv[1], create=False)\n"
                "for key in box.iterkeys():\n"
                "    print(box.get_message(key).get_from())\n"
                "    print(hashlib.sha256(box.get_bytes(key)).hexdigest())\n");
  const std::string command =
      "python3 \"" + script + "\" \"" + mboxPath + "\" > \"" + out + "\" 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << zt::ReadFile(out);
  EXPECT_EQ(zt::ReadFile(out), expected);
}

} // namespace
