// The MBX scan end to end, through the public entry: the record test at
// every offset, numbering in file order, zero fill past the end, progress,
// cancellation and the per-message errors.
#include <gtest/gtest.h>

#include "support/FolderBuilder.h"
#include "support/TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

TEST(ScanMbx, RecordsBackToBackAreNumberedInFileOrder) {
  std::string first = "Subject: First\r\n\r\none";
  std::string second = "Subject: Second\r\n\r\ntwo";
  std::string bytes = zt::MbxFolder({first, second});
  zt::RunResult run = zt::RecoverBytes(bytes, "Inbox.mbx");
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.Names(), (Lines{"First.eml", "Second.eml"}));
  EXPECT_EQ(run.Bytes("First.eml"), first);
  EXPECT_EQ(run.Bytes("Second.eml"), second);
  Lines logs = run.recorder.Texts(EVENT_LOG);
  // Each message gives six log lines, so the second message's start line is at index 6 and its
  // subject line is at index 8.
  ASSERT_EQ(logs.size(), 12u);
  EXPECT_EQ(logs[0], "Start processing email (No.1) ...");
  EXPECT_EQ(logs[2], "Message subject: First");
  EXPECT_EQ(logs[8], "Message subject: Second");
  // Every offset is tested, those inside the first message included.
  EXPECT_EQ(run.recorder.Texts(EVENT_CANCEL_QUERY).size(),
            bytes.size() - 15 + 1);
}

// The inner header is found after the outer one in file order, so it takes number 2. Having no
// Subject line, it gets the numbered name.
TEST(ScanMbx, HeaderInsideAMessageYieldsAnExtraMessage) {
  std::string inner(16 + 5, '\0');
  zt::PutMbxRecord(inner, 0, 32, 5, "inner");
  std::string outer = "Subject: Outer\r\n\r\n" + inner + "tail";
  zt::RunResult run = zt::RecoverBytes(zt::MbxFolder({outer}), "a.mbx");
  EXPECT_EQ(run.Names(), (Lines{"Email 2.eml", "Outer.eml"}));
  EXPECT_EQ(run.Bytes("Email 2.eml"), "inner");
}

// The record at 24 has its 16-byte header end exactly at byte 40, and resize(40) cuts off whatever
// PutMbxRecord wrote past it. So none of the 100 claimed data bytes lie in the source, and all of
// them come out as zeros.
TEST(ScanMbx, DataPastTheEndOfTheSourceAreZeros) {
  std::string bytes(40, 'x');
  zt::PutMbxRecord(bytes, 24, 200, 100, "");
  bytes.resize(40);
  zt::RunResult run = zt::RecoverBytes(bytes, "a.mbx");
  EXPECT_EQ(run.Names(), (Lines{"Email 1.eml"}));
  EXPECT_EQ(run.Bytes("Email 1.eml"), std::string(100, '\0'));
}

// A header is taken only when its record length is at least 16 and its data length is at most the
// record length minus 16. In the last row, 0xFFFFFFFF - 16 = 0xFFFFFFEF, which is less than
// 0xFFFFFFF0, so that row is refused.
TEST(ScanMbx, AcceptsHeadersOnlyWithinTheLengthRules) {
  struct Row {
    uint32_t recordLength;
    uint32_t dataLength;
    bool accepted;
  } const rows[] = {
      {16 + 4, 4, true}, {16 + 4, 5, false}, {16, 0, true},
      {15, 0, false},    {0, 0, false},      {0xFFFFFFFF, 0xFFFFFFF0, false},
  };
  for (const Row &row : rows) {
    std::string bytes(64, '\0');
    zt::PutMbxRecord(bytes, 8, row.recordLength, row.dataLength, "");
    bytes.resize(64);
    zt::RunResult run = zt::RecoverBytes(bytes, "a.mbx");
    EXPECT_EQ(run.result, row.accepted ? 1 : 0)
        << row.recordLength << " " << row.dataLength;
    EXPECT_EQ(run.files.size(), row.accepted ? 1u : 0u);
  }
}

TEST(ScanMbx, ProgressFollowsEveryOffsetAndNeverReaches100) {
  std::string bytes = zt::MbxFolder({"Subject: P\r\n\r\nx"});
  zt::RunResult run = zt::RecoverBytes(bytes, "a.mbx");
  std::vector<int> progress = run.recorder.Progress();
  const size_t length = bytes.size();
  // The initial 0, then one value for each offset p with p + 16 <= length, that is length - 15
  // values, then the final 100.
  ASSERT_EQ(progress.size(), 1 + (length - 15) + 1);
  // Because p + 1 is at most length - 15, every value here stays below 100. For example, when
  // length is 100, p = 0 gives 1 and the last offset, p = 84, gives 85.
  for (size_t p = 0; p + 16 <= length; ++p)
    ASSERT_EQ(progress[1 + p], int((p + 1) * 100.0 / double(length))) << p;
  EXPECT_LT(progress[progress.size() - 2], 100);
  EXPECT_EQ(progress.back(), 100);
}

TEST(ScanMbx, ShortSourceAndFirstCancelReadNothing) {
  // Fifteen bytes cannot hold a 16-byte header, so no offset is tested. The one cancel query is
  // the one made before the scan.
  zt::RunResult shortRun = zt::RecoverBytes(std::string(15, 'x'), "a.mbx");
  EXPECT_EQ(shortRun.result, 0);
  EXPECT_EQ(shortRun.recorder.Texts(EVENT_CANCEL_QUERY).size(), 1u);
  EXPECT_EQ(shortRun.recorder.Progress(), (std::vector<int>{0, 100}));

  // The callback answers 1 to the first cancel query, so the scan stops before it tests any
  // offset.
  zt::RunResult cancelled =
      zt::RecoverBytes(zt::MbxFolder({"Subject: C\r\n\r\nx"}), "a.MBX",
                       [](const zt::Recorder &) { return 1; });
  EXPECT_EQ(cancelled.result, 0);
  EXPECT_TRUE(cancelled.files.empty());
  EXPECT_EQ(cancelled.recorder.Progress(), (std::vector<int>{0, 100}));
}

TEST(ScanMbx, TemporaryFileThatCannotBeMadeUsesUpItsNumber) {
  zt::TempDir dir;
  std::string missing = dir / "missing";
  zt::RunResult run;
  {
    // All three variables point at a folder that does not exist, so no temporary message file can
    // be made.
    zt::ScopedEnv tmpdir("TMPDIR", missing.c_str());
    zt::ScopedEnv tmp("TMP", missing.c_str());
    zt::ScopedEnv temp("TEMP", missing.c_str());
    run = zt::RecoverBytes(zt::MbxFolder({"a", "b"}), "x.mbx");
  }
  // The run still returns 1. Each of the two records uses up its number through its own failure
  // event and writes no log line.
  EXPECT_EQ(run.result, 1);
  EXPECT_TRUE(run.files.empty());
  EXPECT_EQ(run.recorder.Texts(EVENT_TEMP_OPEN_FAILED).size(), 2u);
  EXPECT_TRUE(run.recorder.Texts(EVENT_LOG).empty());
}

TEST(ScanMbx, FailedCopyIsReportedNotPassedOverInSilence) {
  zt::TempDir dir;
  std::string source = dir / "f.mbx";
  zt::WriteFile(source, zt::MbxFolder({"Subject: Lost\r\n\r\nbody"}));
  std::string missingOut = dir / "no-such-folder";
  zt::Recorder recorder;
  EXPECT_EQ(zt::Recover(source.c_str(), missingOut.c_str(), &recorder), 1);
  Lines summary = recorder.Summary();
  // The output folder does not exist, so the message file cannot be created.
  auto error = std::find(summary.begin(), summary.end(),
                         "ERROR_TEXT Error 6: Cannot create message file.");
  ASSERT_NE(error, summary.end());
  // The error comes directly before the start line of message No.1.
  EXPECT_EQ(*(error + 1), "LOG Start processing email (No.1) ...");
}

} // namespace
