// The exported entry: decoding of the scrambled block, and the run frame
// that the driver puts around every scan (open, announce, dispatch, final
// progress).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "driver/ZervoEntry.h"
#include "platform/win32.h"
#include "support/DiskImage.h"
#include "support/TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

TEST(Entry, NullBlockReturnsZero) { EXPECT_EQ(ZervoRecover(nullptr), 0); }

TEST(Entry, AllScrambleBytesDecodeToNothingAndSendNothing) {
  std::vector<unsigned char> block(sizeof(RecoveryParams), ZERVO_SCRAMBLE_BYTE);
  const std::vector<unsigned char> before = block;
  EXPECT_EQ(ZervoRecover(block.data()), 0);
  EXPECT_EQ(block, before);
}

TEST(Entry, LeavesTheHostsBlockUnchangedAndPassesTheContextBack) {
  zt::TempDir dir;
  zt::Recorder recorder;
  std::string source = dir / "missing.dbx";
  std::vector<unsigned char> block = zt::ScrambledParams(
      source.c_str(), dir.path().c_str(), &zt::Recorder::Callback, &recorder,
      0x12345678, 0x9ABCDEF0);
  const std::vector<unsigned char> before = block;
  EXPECT_EQ(ZervoRecover(block.data()), 0);
  EXPECT_EQ(block, before);
  EXPECT_FALSE(recorder.events.empty()); // the context reached the callback
}

TEST(Entry, ReservedFieldsChangeNothing) {
  zt::TempDir dir;
  std::string source = dir / "missing.dbx";
  zt::Recorder a, b;
  EXPECT_EQ(zt::Recover(source.c_str(), dir.path().c_str(), &a, 0, 0), 0);
  EXPECT_EQ(zt::Recover(source.c_str(), dir.path().c_str(), &b, 0xFFFFFFFF, 7),
            0);
  EXPECT_EQ(a.Lines(), b.Lines());
}

// The entry's positions are 32-bit: its walk ends after position
// 0xFFFFFFFF of a larger source. A chain whose next block lies past 4 GiB
// is looked for modulo 2^32, does not name itself there and is no chain. A
// record header that starts before the end is found, and its data, which
// lies past 4 GiB, is copied from where its 32-bit start points (zeros at
// the front of this image): a message without a subject.
TEST(Entry, StopsAfterTheLastPositionBelowFourGiB) {
  zt::TempDir dir;
  for (const char *name : {"disk.dbx", "disk.mbx"}) {
    const std::string source = dir / name, out = dir / "out";
    const zt::ImageMessages messages = zt::MakeImagePastFourGiB(source);
    std::filesystem::create_directory(out);
    EXPECT_EQ(zt::Recover(source.c_str(), out.c_str(), nullptr), 1);
    if (std::string(name) == "disk.dbx") {
      EXPECT_EQ(zt::ListFolder(out), Lines{"Deleted before.eml"});
      EXPECT_EQ(zt::ReadFile(out + "/Deleted before.eml"), messages.deleted[0]);
    } else {
      EXPECT_EQ(zt::ListFolder(out), (Lines{"Email 2.eml", "Mbx before.eml"}));
      EXPECT_EQ(zt::ReadFile(out + "/Mbx before.eml"), messages.mbx[0]);
    }
    std::filesystem::remove_all(out);
    std::filesystem::remove(source);
  }
}

TEST(RecoverFile, MissingFileReportsNotFound) {
  zt::TempDir dir;
  std::string source = dir / "missing.dbx";
  zt::Recorder recorder;
  EXPECT_EQ(zt::Recover(source.c_str(), dir.path().c_str(), &recorder), 0);
  EXPECT_EQ(recorder.Lines(),
            (Lines{"PROGRESS 0", "START " + source,
                   "ERROR_TEXT Error 1: Cannot open the file to be repaired. " +
                       source + " was not found.",
                   "PROGRESS 100"}));
}

TEST(RecoverFile, MissingFolderReportsInvalidPath) {
  zt::TempDir dir;
  std::string source = dir / "no-such-folder";
  source += "/x.dbx";
  zt::Recorder recorder;
  EXPECT_EQ(zt::Recover(source.c_str(), dir.path().c_str(), &recorder), 0);
  EXPECT_EQ(recorder.Texts(EVENT_ERROR_TEXT),
            (Lines{"Error 1: Cannot open the file to be repaired. " + source +
                   " contains an invalid path."}));
}

TEST(RecoverFile, EmptyAndNullPathNameAnUnnamedFile) {
  for (const char *source : {"", static_cast<const char *>(nullptr)}) {
    zt::TempDir dir;
    zt::Recorder recorder;
    EXPECT_EQ(zt::Recover(source, dir.path().c_str(), &recorder), 0);
    Lines lines = recorder.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "START");
    EXPECT_EQ(lines[2].rfind("ERROR_TEXT Error 1: Cannot open the file to be "
                             "repaired. ",
                             0),
              0u);
    EXPECT_NE(lines[2].find("an unnamed file"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "PROGRESS 100");
  }
}

TEST(RecoverFile, SourceHeldOpenForWritingIsASharingViolation) {
  zt::TempDir dir;
  std::string source = dir / "Inbox.dbx";
  zt::WriteFile(source, std::string(100, 'x'));
  HANDLE writer = CreateFileA(source.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  zt::Recorder recorder;
  int32_t result = zt::Recover(source.c_str(), dir.path().c_str(), &recorder);
  CloseHandle(writer);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(recorder.Lines(),
            (Lines{"PROGRESS 0", "START " + source,
                   "ERROR_TEXT Error 1: Cannot open the file to be repaired. "
                   "A sharing violation occurred while accessing " +
                       source + ".",
                   "SHARE_VIOLATION Share violation when opening the source "
                   "file '" +
                       source +
                       "'.\nPlease close any other applications accessing the "
                       "file and try again.",
                   "PROGRESS 100"}));
}

TEST(RecoverFile, EmptySourceAnnouncesColumnsAndFindsNothing) {
  zt::TempDir dir;
  std::string source = dir / "empty.dbx";
  zt::WriteFile(source, "");
  zt::Recorder recorder;
  EXPECT_EQ(zt::Recover(source.c_str(), dir.path().c_str(), &recorder), 0);
  EXPECT_EQ(recorder.Summary(),
            (Lines{"PROGRESS 0", "START " + source, "COLUMN_COUNT 2",
                   "COLUMN_TITLE Message No.", "COLUMN_TITLE Subject",
                   "PROGRESS 100"}));
}

// A 19-byte source tells the scanners apart: the MBX scan tests offsets 0
// to 3 (four cancel queries answered by progress), the DBX scan reads no
// 20-byte header and sends one cancel query and no progress.
TEST(RecoverFile, DispatchesOnTheExtensionOnly) {
  struct Row {
    const char *name;
    bool mbx;
  } const rows[] = {
      {"INBOX.MBX", true},  {"Inbox.Mbx", true},
      {"inbox.mbx", true},  {"inbox.mbx.bak", false},
      {"inbox.dbx", false}, {"inbox", false},
      {"inbox.", false},    {"folder.mbx/inbox", false},
  };
  for (const Row &row : rows) {
    zt::TempDir dir;
    std::string name = row.name;
    std::string source = dir / name;
    if (name.find('/') != std::string::npos) {
      std::string sub = dir / name.substr(0, name.find('/'));
      ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
      source = sub + "/" + name.substr(name.find('/') + 1);
    }
    zt::WriteFile(source, std::string(19, 'z'));
    zt::Recorder recorder;
    EXPECT_EQ(zt::Recover(source.c_str(), dir.path().c_str(), &recorder), 0);
    size_t queries = recorder.Texts(EVENT_CANCEL_QUERY).size();
    EXPECT_EQ(queries, row.mbx ? 5u : 1u) << row.name;
  }
}

TEST(RecoverFile, NullCallbackRunsSilently) {
  zt::TempDir dir;
  std::string source = dir / "x.dbx";
  zt::WriteFile(source, std::string(100, 0));
  EXPECT_EQ(zt::Recover(source.c_str(), dir.path().c_str(), nullptr), 0);
}

} // namespace
