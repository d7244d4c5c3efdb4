// The host's charset conversion: known charsets in any case, refused
// names, and an empty text; the emergency exit held off, by a hold and by
// a write in progress.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/HostFiles.h"
#include "platform/HostPlatform.h"

namespace {

TEST(HostPlatform, ConvertsKnownCharsetsAndRefusesOthers) {
  std::string out = "kept";
  EXPECT_TRUE(host::ConvertToUtf8("UTF-8", "", out));
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(host::ConvertToUtf8("Iso-8859-1", "\xE9", out));
  EXPECT_EQ(out, "kept\u00E9");
  for (const char *unknown : {"", "x-unknown", "utf-8//TRANSLIT", "utf 8"}) {
    std::string refused = "kept";
    EXPECT_FALSE(host::ConvertToUtf8(unknown, "abc", refused)) << unknown;
    EXPECT_EQ(refused, "kept") << unknown;
  }
}

struct Conversion {
  const char *charset;
  std::string bytes;
  const char *utf8;
};

// Mail labels text with the older, smaller charset while writing the
// superset that Windows made usual; both systems read the superset.
TEST(HostPlatform, ReadsTheSupersetsBehindOlderNames) {
  const Conversion cases[] = {
      {"gb2312", "\x86\xB4", "喆"},   // GBK only
      {"EUC-KR", "\x81\x41", "갂"},   // UHC only
      {"Shift_JIS", "\x87\x40", "①"}, // CP932 only
      {"iso-8859-8-i", "\xE0", "א"},
  };
  for (const Conversion &c : cases) {
    std::string out;
    EXPECT_TRUE(host::ConvertToUtf8(c.charset, c.bytes, out)) << c.charset;
    EXPECT_EQ(out, c.utf8) << c.charset;
  }
}

// ISO-2022-JP keeps a shift state; bytes outside it, and a character cut
// off by the end, become U+FFFD without losing what is around them.
TEST(HostPlatform, ReplacesInvalidBytesOfAStatefulCharset) {
  const Conversion cases[] = {
      {"ISO-2022-JP",
       "\x1B$B\x46\x7C\x1B(B a\x80"
       "b",
       "日 a\uFFFDb"},
      {"ISO-2022-JP", "a\x1B$B\x46", "a\uFFFD"},
  };
  for (const Conversion &c : cases) {
    std::string out;
    EXPECT_TRUE(host::ConvertToUtf8(c.charset, c.bytes, out)) << c.bytes;
    EXPECT_EQ(out, c.utf8) << c.bytes;
  }
}

// ISO-2022-CN-EXT takes a shift-out (0x0E) at the end of the text and
// still fails on it: the conversion stops there rather than step past the
// end. Windows does not know the charset.
TEST(HostPlatform, AConverterThatFailsOnTheLastByteStopsAtTheEnd) {
  const Conversion cases[] = {
      {"ISO-2022-CN-EXT", "\x0E", "\uFFFD"},
      {"ISO-2022-CN-EXT", "ab\x0E", "ab\uFFFD"},
  };
  for (const Conversion &c : cases) {
    std::string out;
    if (host::ConvertToUtf8(c.charset, c.bytes, out)) {
      EXPECT_EQ(out, c.utf8) << c.bytes;
    }
  }
}

} // namespace

namespace {

// The emergency exit (a second Ctrl-C, SIGTERM) removes a message file that
// is finished but not yet kept; while an exit is held, it waits for the
// hold to end, and what the hold did (the file kept, its row written)
// stays. Each exit runs in a child process. The folder's name is fixed
// because a death test on Windows runs the test again in the child.
TEST(HostFilesDeathTest, AnExitHeldWaitsForTheHoldToEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "zervo-held-exit";
  std::filesystem::create_directories(folder);
  auto exitWith = [&](bool held) {
    host::Folder out;
    host::NewFile file;
    std::string error;
    if (!out.Open(folder.string(), true, error) ||
        file.Create(out, "message.eml", error) != host::CreateResult::Created ||
        !file.Write("x", 1, error) || !file.Finish(error))
      std::_Exit(2);
    if (!held)
      host::NewFile::RemoveUnfinishedAndExit(7);
    {
      const host::HeldExit hold;
      host::NewFile::RemoveUnfinishedAndExit(7); // comes back: held
      file.Keep();
      std::ofstream(folder / "row.csv") << "message.eml\n";
    }
    std::_Exit(3); // not reached: the hold's end exits
  };
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "not held");
    std::filesystem::remove(folder / "message.eml");
    std::filesystem::remove(folder / "row.csv");
    EXPECT_EXIT(exitWith(held), ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(std::filesystem::exists(folder / "message.eml"), held);
    EXPECT_EQ(std::filesystem::exists(folder / "row.csv"), held);
  }
  std::filesystem::remove_all(folder);
}

// An exit that comes on another thread (on Windows the console's control
// thread runs the Ctrl-C handler) while the mbox's next message is being
// written waits for the write in progress, then cuts the mbox back to its
// kept message: no piece of the unfinished one lands after the cut. The
// exit comes at a different moment in each try.
TEST(HostFilesDeathTest, AnExitFromAnotherThreadLeavesNoPieceOfAWrite) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "zervo-exit-mid-write";
  std::filesystem::create_directories(folder);
  const std::string kept = "From x Thu Jan  1 00:00:00 1970\n\nkept\n\n";
  auto exitMidWrite = [&](int delay) {
    host::Folder out;
    host::AppendFile mbox;
    std::string error;
    if (!out.Open(folder.string(), true, error) ||
        mbox.Create(out, "out.mbox", error) != host::CreateResult::Created)
      std::_Exit(2);
    mbox.Begin();
    if (!mbox.Write(kept.data(), kept.size(), error))
      std::_Exit(2);
    mbox.Keep();
    mbox.Begin();
    const std::string piece(0x40000, 'x');
    std::atomic<bool> writing{false};
    std::thread([&writing, delay] {
      while (!writing.load())
        std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
      host::NewFile::RemoveUnfinishedAndExit(7);
    }).detach();
    writing.store(true);
    for (int i = 0; i < 2048; ++i)
      if (!mbox.Write(piece.data(), piece.size(), error))
        std::_Exit(2);
    std::_Exit(3); // not reached: the exit comes first
  };
  for (int delay = 0; delay < 2000; delay += 250) {
    SCOPED_TRACE("delay " + std::to_string(delay) + " us");
    std::filesystem::remove(folder / "out.mbox");
    EXPECT_EXIT(exitMidWrite(delay), ::testing::ExitedWithCode(7), "");
    std::ifstream in(folder / "out.mbox", std::ios::binary);
    const std::string mbox(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(mbox.substr(0, kept.size() + 16), kept)
        << mbox.size() << " bytes";
  }
  std::filesystem::remove_all(folder);
}

} // namespace
