// The host's rules for how whole a message is: where a message's bytes
// start as one (else a fragment), the NUL runs that are damage, and the
// words it gives for both.
#include <gtest/gtest.h>

#include <string>

#include "report/MessageWords.h"
#include "write/Integrity.h"

namespace {

using zervo::write::NulRuns;

TEST(Integrity, OnlyAHeaderSectionWithAMessagesFieldStartsAMessage) {
  const struct {
    const char *what;
    std::string head;
    bool message;
  } cases[] = {
      {"plain", "From: a@b\r\nSubject: x\r\n\r\nbody", true},
      {"date first, LF, folded", "Date: Mon\n\t3 Mar\nX-A: 1\n\nbody", true},
      {"obsolete space before the colon", "Received: x\r\nFROM : a\r\n", true},
      {"no header end in the bytes", "To: x\r\nDate: y\r\nX-Long: zz", true},
      {"NUL ends what is judged", std::string("From: a\r\nTo: b\r\n\0\0x", 18),
       true},
      {"subject alone", "Subject: x\r\n\r\nbody", true},
      {"no message field", "X-Mailer: x\r\nContent-Type: y\r\n\r\n", false},
      {"a body part's header", "Content-Type: text/plain\r\n\r\nFrom: x",
       false},
      // Chains of the real sample folder that start inside a body.
      {"CSS in quoted-printable", "ER-BOTTOM: =\r\n#000000 1px dotted\">\r\n",
       false},
      {"HTML attribute",
       "style=3D\"PADDING-RIGHT: 0px; =\r\nPADDING-BOTTOM: 0px\">UCB=20\r\n",
       false},
      {"a folded first line", " From: a\r\n", false},
      {"a line over 998 bytes", "From: " + std::string(995, 'a') + "\r\n",
       false},
      {"zeros first", std::string("\0\0From: a\r\n", 11), false},
      {"empty", "", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(zervo::write::StartsAsMessage(c.head), c.message) << c.what;
}

TEST(Integrity, NulRunsAreFoundAcrossPiecesAndToldInWords) {
  const std::string message = std::string("ab\0\0\0c", 6) +
                              std::string(9, 'x') + std::string(512, '\0') +
                              "yz" + std::string(1, '\0');
  for (size_t piece : {1u, 2u, 7u, 4096u}) {
    NulRuns runs;
    for (size_t at = 0; at < message.size(); at += piece)
      runs.Add(message.data() + at, std::min(piece, message.size() - at));
    runs.End();
    EXPECT_EQ(runs.Count(), 3u) << piece;
    EXPECT_EQ(runs.Bytes(), 516u) << piece;
    EXPECT_EQ(report::DamageText(runs, 0),
              "3 zero bytes at 2, 512 at 15, 1 at 529")
        << piece;
  }
  NulRuns many;
  for (int i = 0; i < 10; ++i)
    many.Add("a\0", 2);
  many.End();
  EXPECT_EQ(report::DamageText(many, 0),
            "1 zero byte at 1, 1 at 3, 1 at 5, 1 at 7, 1 at 9, 1 at 11, 1 at "
            "13, 1 at 15 and 2 more runs");
  NulRuns none;
  none.End();
  EXPECT_EQ(report::DamageText(none, 0), "");
  EXPECT_EQ(report::DamageText(none, 2048), "2,048 unreadable bytes");
}

TEST(Integrity, CutReasonNamesWhereAndByWhichRule) {
  EXPECT_EQ(report::CutReason(MessageEnding(), false), "");
  EXPECT_EQ(report::CutReason(MessageEnding(), true),
            "it runs past the end of the source");
  EXPECT_EQ(
      report::CutReason({MessageEnd::SourceEnd, EndRule::None, 0x9000}, false),
      "it runs past the end of the source");
  EXPECT_EQ(report::CutReason(
                {MessageEnd::Broken, EndRule::SelfOffset, 0x1F400}, false),
            "broken at 0x1F400: the next block's stored offset does not name "
            "its place");
  EXPECT_EQ(zervo::write::FragmentName(0x2B0D0), "Fragment at 0x2B0D0");
}

} // namespace
