// Damage families over a small DBX folder, through the public entry: every
// prefix, bytes gained and lost at the front, unreadable sectors and random
// damage. Every run must keep the entry's contract; where the format allows
// it, the messages the damage did not touch must come out byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "io/LittleEndian.h"
#include "platform/win32.h"
#include "support/DamageRunner.h"
#include "support/FolderBuilder.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Three messages in 2.5 KiB behind 256 bytes of junk: one block; three
// blocks out of order; a head whose second block is 528 bytes long, as a
// head is, and reaches past the end of the file, its data short of it.
struct SmallFolder {
  struct Message {
    std::string name; // output file name
    std::string text;
    std::vector<uint32_t> blocks;
  };

  zt::DbxBuilder folder{0xA00, '\x5A'};
  std::vector<Message> messages{
      {"Alpha.eml", zt::MailText("Alpha", 200, 'a'), {0x100}},
      {"Bravo.eml", zt::MailText("Bravo", 800, 'b'), {0x310, 0x5FC, 0x520}},
      {"Charlie.eml", zt::MailText("Charlie", 650, 'c'), {0x6D8, 0x8E8}},
  };

  SmallFolder() {
    folder.Message(messages[0].blocks, messages[0].text);
    folder.Message(messages[1].blocks, messages[1].text, 0, 200);
    folder.Message(messages[2].blocks, messages[2].text);
  }

  const std::string &bytes() const { return folder.bytes; }

  // Where block q's data ends, as its header gives it.
  uint32_t BlockEnd(uint32_t q) const {
    return q + zt::DbxBuilder::kHeaderSize +
           ReadLE32(reinterpret_cast<const uint8_t *>(bytes().data()) + q + 4);
  }
  // Whether every block of `m` lies within [begin, end) of the folder.
  bool Within(const Message &m, uint32_t begin, uint32_t end) const {
    for (uint32_t q : m.blocks)
      if (q < begin || BlockEnd(q) > end)
        return false;
    return true;
  }
  // Whether a block of `m` has a byte within [begin, end).
  bool Touches(const Message &m, uint32_t begin, uint32_t end) const {
    for (uint32_t q : m.blocks)
      if (q < end && BlockEnd(q) > begin)
        return true;
    return false;
  }
  // The output of an undamaged run restricted to the messages whose blocks
  // all lie at `begin` or later.
  Files FilesFrom(uint32_t begin) const {
    Files files;
    for (const Message &m : messages)
      if (Within(m, begin, uint32_t(bytes().size())))
        files.emplace_back(m.name, m.text);
    std::sort(files.begin(), files.end());
    return files;
  }
};

class DbxDamage : public testing::Test {
protected:
  SmallFolder small;
  zt::DamageRunner runner{"folder.dbx"};
};

TEST_F(DbxDamage, EveryPrefixKeepsTheMessagesItHoldsWhole) {
  const std::string &bytes = small.bytes();
  std::set<size_t> lengths;
  for (size_t n = 0; n <= bytes.size(); n += 7)
    lengths.insert(n);
  // Around every block's header and data end, where the head test, the walk
  // and the extraction each read their last byte.
  for (const SmallFolder::Message &m : small.messages)
    for (uint32_t q : m.blocks)
      for (uint32_t edge : {q, q + 4, q + 20, small.BlockEnd(q)})
        for (uint32_t n = edge - 1; n <= edge + 1; ++n)
          lengths.insert(n);
  lengths.insert(bytes.size());

  for (size_t length : lengths) {
    zt::RunResult run;
    ASSERT_TRUE(runner.Run(bytes.substr(0, length), run))
        << "prefix " << length;
    for (const SmallFolder::Message &m : small.messages)
      if (small.Within(m, 0, uint32_t(length))) {
        ASSERT_EQ(run.Bytes(m.name), m.text) << "prefix " << length;
      }
    // A message cut short may still give a file of what its blocks hold
    // within the prefix; none gives more than one.
    ASSERT_LE(run.files.size(), small.messages.size()) << "prefix " << length;
    ASSERT_EQ(run.result, run.files.empty() ? 0 : 1) << "prefix " << length;
  }
}

TEST_F(DbxDamage, FrontGainedOrLostKeepsEveryWholeChainByteForByte) {
  const std::string &bytes = small.bytes();
  zt::RunResult reference;
  ASSERT_TRUE(runner.Run(bytes, reference));
  ASSERT_EQ(reference.files, small.FilesFrom(0));

  for (size_t k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x200, 0x1001}) {
    zt::RunResult run;
    ASSERT_TRUE(runner.Run(std::string(k, '\x11') + bytes, run))
        << "gained " << k;
    EXPECT_EQ(run.files, reference.files) << "gained " << k;
  }
  // Cuts inside the junk lose nothing; a cut into a message's first block
  // loses that message and no other.
  for (size_t k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x80, 0xFF, 0x101, 0x311}) {
    zt::RunResult run;
    ASSERT_TRUE(runner.Run(bytes.substr(k), run)) << "lost " << k;
    EXPECT_EQ(run.files, small.FilesFrom(uint32_t(k))) << "lost " << k;
  }
}

// A sector that cannot be read is delivered as zeros: the run gives what a
// run over the folder with that sector zeroed gives. The ranges are whole
// sectors: a read loses the whole piece of a sector it touches in a bad
// range, so a range that covers part of a sector zeroes more than itself.
TEST_F(DbxDamage, UnreadableSectorsReadLikeSectorsOfZeros) {
  if (!zervo::platform::FaultSeamAvailable())
    GTEST_SKIP() << "unreadable sectors are made through the Linux fault seam";
  const std::string &bytes = small.bytes();
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (uint32_t s = 0; s < bytes.size(); s += 512)
    ranges.emplace_back(s, s + 512);
  ranges.emplace_back(0x200, 0x800);
  ranges.emplace_back(0, uint32_t(bytes.size()));

  for (const auto &range : ranges) {
    zt::RunResult expected, run;
    ASSERT_TRUE(runner.RunUnreadableAndZeroed(bytes, range.first, range.second,
                                              run, expected))
        << "unreadable from " << range.first;
    EXPECT_EQ(run.result, expected.result) << "unreadable from " << range.first;
    EXPECT_EQ(run.files, expected.files) << "unreadable from " << range.first;
    for (const SmallFolder::Message &m : small.messages) {
      if (!small.Touches(m, range.first, range.second)) {
        EXPECT_EQ(run.Bytes(m.name), m.text)
            << "unreadable from " << range.first;
      }
    }
  }
}

// A message whose blocks the damage left alone still comes out whole. Damage
// elsewhere could take its chain over only by forging a stored offset that
// names one of its blocks, a 32-bit match these rounds do not make.
TEST_F(DbxDamage, RandomDamageKeepsTheContractAndTheUntouchedMessages) {
  const std::string &bytes = small.bytes();
  std::mt19937 rng(20240611);
  const size_t changes = bytes.size() / 100;
  for (int round = 0; round < 200; ++round) {
    std::string damaged = bytes;
    std::vector<uint32_t> changed;
    for (size_t i = 0; i < changes; ++i) {
      changed.push_back(uint32_t(rng() % damaged.size()));
      damaged[changed.back()] ^= char(1 + rng() % 255);
    }
    zt::RunResult run;
    ASSERT_TRUE(runner.Run(damaged, run)) << "round " << round;
    std::vector<std::string> contents;
    for (const auto &file : run.files)
      contents.push_back(file.second);
    for (const SmallFolder::Message &m : small.messages)
      if (std::none_of(changed.begin(), changed.end(), [&](uint32_t p) {
            return small.Touches(m, p, p + 1);
          })) {
        ASSERT_NE(std::find(contents.begin(), contents.end(), m.text),
                  contents.end())
            << "round " << round << ": " << m.name;
      }
  }
}

} // namespace
