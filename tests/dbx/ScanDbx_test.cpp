// The DBX scan end to end, through the public entry: chain heads, shifts,
// loops and breaks, the numbering order, progress, cancellation and the
// per-message errors.
#include <gtest/gtest.h>

#include "platform/win32.h"
#include "support/FolderBuilder.h"
#include "support/TestSupport.h"

namespace {

using Lines = std::vector<std::string>;
using zt::DbxBuilder;

// A folder with one three-block message whose blocks lie at 0x1000, 0x3000
// and 0x2000, with junk between them: 508 bytes in the head, 1000 in the
// block at 0x3000, the rest at 0x2000.
struct ThreeBlockFolder {
  // The folder is 0x4000 bytes, and its junk between blocks is 0x5A.
  DbxBuilder folder{0x4000, '\x5A'};
  std::string text = zt::MailText("Three blocks", 2200);
  ThreeBlockFolder() {
    // The 2200-byte text splits as 508 bytes in the head, 1000 at 0x3000 and the remaining 692 at
    // 0x2000.
    folder.Message({0x1000, 0x3000, 0x2000}, text, 0, 1000);
  }
};

TEST(ScanDbx, LaterHeadTakesOverAnEarlierHeadItsChainReaches) {
  DbxBuilder folder(0x800);
  // The head at 0x500 carries 18 bytes and points to 0x100, which holds "tail". The scan meets
  // 0x100 first, but the later head's chain reaches it. So there is one message, 18 + 4 = 22
  // bytes, and no second file for 0x100.
  folder.Block(0x100, 4, 528, 0, "tail");
  folder.Block(0x500, 18, 528, 0x100, "Subject: Two\r\n\r\nh-");
  zt::RunResult run = zt::RecoverBytes(folder.bytes);
  EXPECT_EQ(run.result, 1);
  ASSERT_EQ(run.Names(), (Lines{"Two.eml"}));
  EXPECT_EQ(run.Bytes("Two.eml"), "Subject: Two\r\n\r\nh-tail");
}

TEST(ScanDbx, ReadsTheSameMessageWhateverTheFrontLostOrGained) {
  ThreeBlockFolder intact;
  zt::RunResult reference = zt::RecoverBytes(intact.folder.bytes);
  ASSERT_EQ(reference.Names(), (Lines{"Three blocks.eml"}));
  ASSERT_EQ(reference.Bytes("Three blocks.eml"), intact.text);
  // With k = 0xFFF the cut leaves the head at offset 1. Gains push every block later by k, and the
  // result must not change.
  for (size_t k : {1u, 3u, 4u, 7u, 0x200u, 0xFFFu}) {
    std::string lost = intact.folder.bytes.substr(k);
    std::string gained = std::string(k, '\x11') + intact.folder.bytes;
    for (const std::string &bytes : {lost, gained}) {
      zt::RunResult run = zt::RecoverBytes(bytes);
      EXPECT_EQ(run.result, 1) << k;
      // run.files holds names and bytes, so this checks both against the intact run.
      EXPECT_EQ(run.files, reference.files) << k;
    }
  }
}

TEST(ScanDbx, ChainThatLoopsBackWritesEachBlockOnce) {
  DbxBuilder folder(0x800);
  // 0x100 points to 0x400, which points back to 0x100. The output is the 12 head bytes plus "AB",
  // and the return to 0x100 is not copied again.
  folder.Block(0x100, 12, 528, 0x400, "Subject: L\n\n");
  folder.Block(0x400, 2, 100, 0x100, "AB");
  zt::RunResult run = zt::RecoverBytes(folder.bytes);
  ASSERT_EQ(run.Names(), (Lines{"L.eml"}));
  EXPECT_EQ(run.Bytes("L.eml"), "Subject: L\n\nAB");
}

TEST(ScanDbx, ChainBrokenByAnInvalidBlockKeepsTheDataBeforeTheBreak) {
  DbxBuilder folder(0x800);
  folder.Block(0x100, 12, 528, 0x400, "Subject: B\n\n");
  // The chain ends at 0x400. The head's 12 bytes are still written, and the break sends no error
  // text.
  folder.Block(0x400, 200, 100, 0, std::string(200, 'x')); // data > block
  zt::RunResult run = zt::RecoverBytes(folder.bytes);
  EXPECT_EQ(run.result, 1);
  ASSERT_EQ(run.Names(), (Lines{"B.eml"}));
  EXPECT_EQ(run.Bytes("B.eml"), "Subject: B\n\n");
  EXPECT_TRUE(run.recorder.Texts(EVENT_ERROR_TEXT).empty());
}

TEST(ScanDbx, NumbersHeadsInTheOrderOfTheHeadMapsBuckets) {
  DbxBuilder folder(0x40400);
  // Messages without a subject are named "Email N". Numbering follows bucket order, not file
  // order, so the head at 0x40000 becomes Email 1.
  folder.Message({0x6000}, "no subject at 6000");
  folder.Message({0x40000}, "no subject at 40000");
  zt::RunResult run = zt::RecoverBytes(folder.bytes);
  EXPECT_EQ(run.Bytes("Email 1.eml"), "no subject at 40000");
  EXPECT_EQ(run.Bytes("Email 2.eml"), "no subject at 6000");

  // Heads 14,983 * 16 bytes apart share a bucket: the later one comes first.
  const uint32_t low = 0x1000, high = 0x1000 + 14983 * 16;
  // The folder is just large enough for the high head plus 0x400 bytes.
  DbxBuilder same(high + 0x400);
  same.Message({low}, "low");
  same.Message({high}, "high");
  run = zt::RecoverBytes(same.bytes);
  EXPECT_EQ(run.Bytes("Email 1.eml"), "high");
  EXPECT_EQ(run.Bytes("Email 2.eml"), "low");
}

TEST(ScanDbx, SendsReportLinesAndProgressOfBothPasses) {
  DbxBuilder folder(0x1000);
  folder.Message({0x100}, "Subject: One\r\n\r\nbody");
  zt::RunResult run = zt::RecoverBytes(folder.bytes);
  const uint32_t length = 0x1000;
  EXPECT_EQ(
      run.recorder.Summary(),
      (Lines{"PROGRESS 0", "START " + run.source, "COLUMN_COUNT 2",
             "COLUMN_TITLE Message No.", "COLUMN_TITLE Subject",
             "LOG Start processing email (No.1) ...",
             "LOG Collect detailed information ...", "LOG Message subject: One",
             "LOG Email size: 20", "LOG Finish processing email (No.1).",
             "LOG -", "PROGRESS 100"}));
  std::vector<int> progress = run.recorder.Progress();
  // 0 from the driver, one per tested position, 100 after the message and
  // 100 from the driver.
  ASSERT_EQ(progress.size(), 1 + (length - 19) + 2);
  for (uint32_t p = 0; p + 20 <= length; ++p)
    ASSERT_EQ(progress[1 + p], int(uint64_t(p + 1) * 50 / length)) << p;
  EXPECT_EQ(progress[progress.size() - 2], 100);

  DbxBuilder two(0x1000);
  two.Message({0x100}, "a");
  two.Message({0x800}, "b");
  progress = zt::RecoverBytes(two.bytes).recorder.Progress();
  ASSERT_GE(progress.size(), 4u);
  // With two messages the values after them are 75 and then 100. That fits pass two going from 50
  // to 100 by message count: 50 + 50 * 1 / 2 = 75.
  EXPECT_EQ((std::vector<int>(progress.end() - 3, progress.end())),
            (std::vector<int>{75, 100, 100}));
}

TEST(ScanDbx, SourceShorterThanAHeaderTestsNothing) {
  // 19 bytes hold no 20-byte header, so no position is tested. There is one cancel query and only
  // the driver's 0 and 100 progress.
  zt::RunResult run = zt::RecoverBytes(std::string(19, 'x'));
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.recorder.Texts(EVENT_CANCEL_QUERY).size(), 1u);
  EXPECT_EQ(run.recorder.Progress(), (std::vector<int>{0, 100}));
}

// Pass 1 asks L - 19 + 1 times for a source of length L; pass 2 asks once
// per message.
TEST(ScanDbx, CancelInPassOneEndsOnlyThatPass) {
  DbxBuilder folder(0x1000);
  folder.Message({0x100}, "first");
  folder.Message({0x800}, "second");
  auto queries = [](const zt::Recorder &r) {
    return r.Texts(EVENT_CANCEL_QUERY).size();
  };
  // Nonzero from position 0x400 on: the first head is found, nothing is
  // written, and the result still tells of the head.
  zt::RunResult always =
      zt::RecoverBytes(folder.bytes, "f.dbx", [&](const zt::Recorder &r) {
        // The count includes the query being answered, so position p sees p + 1. Positions from
        // 0x400 on are refused, which finds 0x100 but not 0x800. Pass two's queries are refused
        // too, so nothing is written while the result still reports the head.
        return queries(r) > 0x400 ? 1 : 0;
      });
  EXPECT_EQ(always.result, 1);
  EXPECT_TRUE(always.files.empty());
  // Nonzero once: the heads found so far are extracted.
  zt::RunResult once =
      zt::RecoverBytes(folder.bytes, "f.dbx", [&](const zt::Recorder &r) {
        // Only the query for position 0x400 is refused. Pass one stops with the head at 0x100, and
        // pass two runs and writes it.
        return queries(r) == 0x401 ? 1 : 0;
      });
  EXPECT_EQ(once.Names(), (Lines{"Email 1.eml"}));
  EXPECT_EQ(once.Bytes("Email 1.eml"), "first");
  EXPECT_EQ(once.recorder.Progress().back(), 100);
  // Nonzero before any position: no head, result 0.
  zt::RunResult first = zt::RecoverBytes(
      folder.bytes, "f.dbx", [](const zt::Recorder &) { return 1; });
  EXPECT_EQ(first.result, 0);
}

TEST(ScanDbx, CancelInPassTwoKeepsWhatWasWritten) {
  DbxBuilder folder(0x1000);
  folder.Message({0x100}, "first");
  folder.Message({0x800}, "second");
  // This is pass one's query count for this source.
  const size_t pass1Queries = 0x1000 - 19 + 1;
  zt::RunResult run =
      zt::RecoverBytes(folder.bytes, "f.dbx", [&](const zt::Recorder &r) {
        // The first query of pass two is answered 0 and the second refused, so the first message
        // is written and the second is not.
        return r.Texts(EVENT_CANCEL_QUERY).size() > pass1Queries + 1 ? 1 : 0;
      });
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.Names(), (Lines{"Email 1.eml"}));
  EXPECT_EQ(run.recorder.Progress().back(), 100);
}

TEST(ScanDbx, UnreadableSectorInsideAMessageComesOutAsZeros) {
  if (!zervo::platform::FaultSeamAvailable())
    GTEST_SKIP() << "unreadable sectors are made through the Linux fault seam";
  ThreeBlockFolder intact;
  // The second block's data (at 0x3000 + 20) holds message bytes 508 to
  // 1507; the sector from 0x3200 covers its last 508.
  zt::RunResult run = zt::RecoverBytes(
      intact.folder.bytes, "f.dbx", {}, [](const std::string &source) {
        // The second block's data runs from 0x3014 to 0x33FC. The unreadable range starts 492
        // bytes into it, at message byte 508 + 492 = 1000.
        zervo::platform::InjectUnreadableRange(source.c_str(), 0x3200, 0x3400);
      });
  // Faults are cleared before any assertion can end the test, so later tests read normally.
  zervo::platform::ClearInjectedFaults();
  std::string expected = intact.text;
  std::fill(expected.begin() + 1000, expected.begin() + 1508, '\0');
  ASSERT_EQ(run.Names(), (Lines{"Three blocks.eml"}));
  EXPECT_EQ(run.Bytes("Three blocks.eml"), expected);
}

TEST(ScanDbx, TemporaryFileThatCannotBeMadeUsesUpItsNumber) {
  DbxBuilder folder(0x1000);
  folder.Message({0x100}, "first");
  folder.Message({0x800}, "second");
  zt::TempDir dir;
  std::string missing = dir / "missing";
  // All three temp variables point to a folder that does not exist, so no temporary file can be
  // made.
  zt::ScopedEnv tmpdir("TMPDIR", missing.c_str());
  zt::ScopedEnv tmp("TMP", missing.c_str());
  zt::ScopedEnv temp("TEMP", missing.c_str());
  zt::RunResult run = zt::RecoverBytes(folder.bytes);
  EXPECT_EQ(run.result, 1);
  EXPECT_TRUE(run.files.empty());
  // One error comes per found message, the run still returns 1 for the heads found, and no message
  // log lines are sent.
  EXPECT_EQ(run.recorder.Texts(EVENT_ERROR_TEXT),
            (Lines{"Error 4: Cannot create temporary file.",
                   "Error 4: Cannot create temporary file."}));
  EXPECT_TRUE(run.recorder.Texts(EVENT_LOG).empty());
}

TEST(ScanDbx, FailedCopyIsReportedBeforeTheMessagesReport) {
  DbxBuilder folder(0x1000);
  folder.Message({0x100}, "Subject: Lost\r\n\r\nbody");
  zt::TempDir dir;
  std::string source = dir / "f.dbx";
  zt::WriteFile(source, folder.bytes);
  std::string missingOut = dir / "no-such-folder";
  zt::Recorder recorder;
  EXPECT_EQ(zt::Recover(source.c_str(), missingOut.c_str(), &recorder), 1);
  Lines summary = recorder.Summary();
  auto error = std::find(summary.begin(), summary.end(),
                         "ERROR_TEXT Error 6: Cannot create message file.");
  ASSERT_NE(error, summary.end());
  EXPECT_EQ(*(error + 1), "LOG Start processing email (No.1) ...");
  // The message's report lines follow the error in order: start, collect, subject, then a size of
  // 21 ("Subject: Lost" is 13 bytes, plus 4 bytes of line breaks and 4 of body).
  EXPECT_EQ(*(error + 4), "LOG Email size: 21");
}

} // namespace
