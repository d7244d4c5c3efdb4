// Damage families over a small MBX folder, through the public entry: every
// prefix, bytes gained and lost at the front, unreadable sectors and random
// damage. Every run must keep the entry's contract; since a record is found
// at any offset, every record whose header survives must still come out.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "mbx/MbxRecord.h"
#include "platform/win32.h"
#include "support/DamageRunner.h"
#include "support/FolderBuilder.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Four records behind the folder's 60-byte header, back to back.
struct SmallFolder {
  struct Record {
    std::string name; // output file name
    std::string text;
    uint32_t at = 0; // where its header lies
  };

  std::vector<Record> records{
      {"Alpha.eml", zt::MailText("Alpha", 200, 'a')},
      {"Bravo.eml", zt::MailText("Bravo", 700, 'b')},
      {"Charlie.eml", zt::MailText("Charlie", 100, 'c')},
      {"Delta.eml", zt::MailText("Delta", 400, 'd')},
  };
  std::string bytes;

  SmallFolder() {
    std::vector<std::string> texts;
    for (const Record &r : records)
      texts.push_back(r.text);
    bytes = zt::MbxFolder(texts);
    const std::string marker("\x00\x7F\x00\x7F", 4);
    size_t at = 0;
    for (Record &r : records) {
      at = bytes.find(marker, at);
      r.at = uint32_t(at++);
    }
  }

  uint32_t End(const Record &r) const {
    return r.at + MbxRecord::kHeaderSize + uint32_t(r.text.size());
  }
  // The output of an undamaged run restricted to the records whose header
  // lies at `begin` or later.
  Files FilesFrom(uint32_t begin) const {
    Files files;
    for (const Record &r : records)
      if (r.at >= begin)
        files.emplace_back(r.name, r.text);
    std::sort(files.begin(), files.end());
    return files;
  }
};

std::vector<std::string> Contents(const zt::RunResult &run) {
  std::vector<std::string> contents;
  for (const auto &file : run.files)
    contents.push_back(file.second);
  std::sort(contents.begin(), contents.end());
  return contents;
}

// Whether damage made a record header claim more than 1 MiB of data. The
// scan would write that much (zeros past the end), as the format asks, and
// the round would measure only the disk.
bool ClaimsAHugeRecord(const std::string &bytes) {
  const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
  for (size_t p = 0; p + MbxRecord::kHeaderSize <= bytes.size(); ++p)
    if (MbxRecord::IsAccepted(data + p) &&
        MbxRecord::DataLength(data + p) > (1u << 20))
      return true;
  return false;
}

class MbxDamage : public testing::Test {
protected:
  SmallFolder small;
  zt::DamageRunner runner{"folder.mbx"};
};

// A record whose header lies within the prefix comes out in full length:
// what the prefix holds of its data, then zeros.
TEST_F(MbxDamage, EveryPrefixKeepsEveryRecordWhoseHeaderItHolds) {
  const std::string &bytes = small.bytes;
  std::set<size_t> lengths;
  for (size_t n = 0; n <= bytes.size(); n += 7)
    lengths.insert(n);
  for (const SmallFolder::Record &r : small.records)
    for (uint32_t edge : {r.at, r.at + 16, small.End(r)})
      for (uint32_t n = edge - 1; n <= edge + 1; ++n)
        lengths.insert(n);
  lengths.insert(bytes.size());

  for (size_t length : lengths) {
    zt::RunResult run;
    ASSERT_TRUE(runner.Run(bytes.substr(0, length), run))
        << "prefix " << length;
    std::vector<std::string> expected;
    for (const SmallFolder::Record &r : small.records) {
      if (r.at + MbxRecord::kHeaderSize > length)
        continue;
      const size_t held = std::min(r.text.size(), length - r.at - 16);
      expected.push_back(r.text.substr(0, held) +
                         std::string(r.text.size() - held, '\0'));
      if (held == r.text.size()) {
        ASSERT_EQ(run.Bytes(r.name), r.text) << "prefix " << length;
      }
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(Contents(run), expected) << "prefix " << length;
    ASSERT_EQ(run.result, expected.empty() ? 0 : 1) << "prefix " << length;
  }
}

TEST_F(MbxDamage, FrontGainedOrLostKeepsEveryRecordWhoseHeaderSurvives) {
  const std::string &bytes = small.bytes;
  zt::RunResult reference;
  ASSERT_TRUE(runner.Run(bytes, reference));
  ASSERT_EQ(reference.files, small.FilesFrom(0));

  for (size_t k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x100, 0x1001}) {
    zt::RunResult run;
    ASSERT_TRUE(runner.Run(std::string(k, '\x11') + bytes, run))
        << "gained " << k;
    EXPECT_EQ(run.files, reference.files) << "gained " << k;
  }
  // Cuts within the folder header lose nothing; a cut into a record's
  // header loses that record and no other.
  const uint32_t second = small.records[1].at;
  for (uint32_t k : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 0x3Cu, 0x3Du,
                     second - 1, second + 1}) {
    zt::RunResult run;
    ASSERT_TRUE(runner.Run(bytes.substr(k), run)) << "lost " << k;
    EXPECT_EQ(run.files, small.FilesFrom(k)) << "lost " << k;
  }
}

// A sector that cannot be read is delivered as zeros: the run gives what a
// run over the folder with that sector zeroed gives. The ranges are whole
// sectors: a read loses the whole piece of a sector it touches in a bad
// range, so a range that covers part of a sector zeroes more than itself.
TEST_F(MbxDamage, UnreadableSectorsReadLikeSectorsOfZeros) {
  if (!zervo::platform::FaultSeamAvailable())
    GTEST_SKIP() << "unreadable sectors are made through the Linux fault seam";
  const std::string &bytes = small.bytes;
  const uint32_t size = uint32_t(bytes.size());
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (uint32_t s = 0; s < size; s += 512)
    ranges.emplace_back(s, std::min(s + 512, size));
  ranges.emplace_back(0x200, 0x600);
  ranges.emplace_back(0, size);

  for (const auto &range : ranges) {
    zt::RunResult expected, run;
    ASSERT_TRUE(runner.RunUnreadableAndZeroed(bytes, range.first, range.second,
                                              run, expected))
        << "unreadable from " << range.first;
    EXPECT_EQ(run.result, expected.result) << "unreadable from " << range.first;
    EXPECT_EQ(run.files, expected.files) << "unreadable from " << range.first;
    for (const SmallFolder::Record &r : small.records) {
      if (small.End(r) <= range.first || r.at >= range.second) {
        EXPECT_EQ(run.Bytes(r.name), r.text)
            << "unreadable from " << range.first;
      }
    }
  }
}

// A record that the damage left alone still comes out whole, whatever the
// damage made of the bytes around it.
TEST_F(MbxDamage, RandomDamageKeepsTheContractAndTheUntouchedRecords) {
  const std::string &bytes = small.bytes;
  std::mt19937 rng(20240611);
  const size_t changes = bytes.size() / 100;
  int rounds = 0;
  for (int round = 0; round < 200; ++round) {
    std::string damaged = bytes;
    std::vector<size_t> changed;
    for (size_t i = 0; i < changes; ++i) {
      changed.push_back(rng() % damaged.size());
      damaged[changed.back()] ^= char(1 + rng() % 255);
    }
    if (ClaimsAHugeRecord(damaged))
      continue;
    ++rounds;
    zt::RunResult run;
    ASSERT_TRUE(runner.Run(damaged, run)) << "round " << round;
    const std::vector<std::string> contents = Contents(run);
    for (const SmallFolder::Record &r : small.records)
      if (std::none_of(changed.begin(), changed.end(), [&](size_t p) {
            return p >= r.at && p < small.End(r);
          })) {
        ASSERT_TRUE(
            std::binary_search(contents.begin(), contents.end(), r.text))
            << "round " << round << ": " << r.name;
      }
  }
  EXPECT_GT(rounds, 150);
}

} // namespace
