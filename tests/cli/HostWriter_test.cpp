// The host's writer on its own: a message stopped by an interrupt after
// some of its pieces were written leaves nothing behind, neither a file
// nor bytes in the mbox, the messages around it stay whole, and an mbox
// left without a message is removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/FolderBuilder.h"
#include "support/Sha256.h"
#include "support/TestSupport.h"
#include "write/HostWriter.h"
#include "write/Mboxrd.h"

namespace {

using namespace zervo::write;

// A message's bytes from a string; `onRead` hears how many were read so
// far after every read.
class StringBytes : public MessageBytes {
public:
  StringBytes(std::string text, std::function<void(uint64_t)> onRead = {})
      : m_text(std::move(text)), m_onRead(std::move(onRead)) {}

  uint32_t Read(void *buffer, uint32_t count) override {
    const size_t n = std::min<size_t>(count, m_text.size() - m_at);
    std::memcpy(buffer, m_text.data() + m_at, n);
    m_at += n;
    if (m_onRead)
      m_onRead(m_at);
    return uint32_t(n);
  }
  uint64_t DeclaredSize() const override { return m_text.size(); }
  bool Cut() const override { return false; }

private:
  std::string m_text;
  size_t m_at = 0;
  std::function<void(uint64_t)> m_onRead;
};

std::vector<std::string> MboxMessages(const std::string &path) {
  const std::string bytes = zt::ReadFile(path);
  MboxrdReader reader(bytes);
  std::vector<std::string> messages;
  MboxMessage message;
  while (reader.Next(message))
    messages.push_back(message.bytes);
  return messages;
}

TEST(HostWriter, AnInterruptedMessageLeavesNothingBetweenWholeOnes) {
  const std::string first = "Subject: First\r\n\r\none\r\n",
                    last = "Subject: Last\r\n\r\nthree\r\n";
  // Longer than two pieces: the interrupt comes after one was written.
  const std::string large =
      zt::MailText("Large", 3 * HostWriter::kPieceSize, 'x');
  for (MessageOutput output : {MessageOutput::Eml, MessageOutput::Mbox}) {
    SCOPED_TRACE(output == MessageOutput::Eml ? "eml" : "mbox");
    zt::TempDir dir;
    host::Folder folder;
    std::string error;
    ASSERT_TRUE(folder.Open(dir.path(), false, error)) << error;
    std::atomic<int> interrupts{0};
    std::vector<MessageOutcome> outcomes;
    WriterOptions options;
    options.output = output;
    options.mboxStem = "f";
    options.digests = true;
    HostWriter writer(
        folder, naming::NameStyle::Posix, interrupts,
        [&](const MessageOutcome &o) { outcomes.push_back(o); }, options);

    auto write = [&](const std::string &text, uint32_t number,
                     std::function<void(uint64_t)> onRead = {}) {
      MessageRecord record;
      record.number = number;
      record.scan = MessageScan::Mbx;
      StringBytes bytes(text, std::move(onRead));
      writer.Write(record, bytes);
    };
    write(first, 1);
    write(large, 2, [&](uint64_t read) {
      if (read > HostWriter::kPieceSize + 0x10000)
        interrupts = 1;
    });
    interrupts = 0;
    write(last, 3);
    writer.Close();

    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[1].interrupted);
    EXPECT_FALSE(outcomes[1].record.written);
    EXPECT_EQ(outcomes[1].sha256, "");
    EXPECT_EQ(outcomes[1].mboxIndex, -1);
    EXPECT_EQ(outcomes[2].sha256, zt::Sha256Hex(last));
    if (output == MessageOutput::Eml) {
      EXPECT_EQ(zt::ListFolder(dir.path()),
                (std::vector<std::string>{"First.eml", "Last.eml"}));
      EXPECT_EQ(zt::ReadFile(outcomes[2].record.path), last);
    } else {
      EXPECT_EQ(zt::ListFolder(dir.path()),
                (std::vector<std::string>{"f.mbox"}));
      EXPECT_EQ(MboxMessages(dir / "f.mbox"),
                (std::vector<std::string>{first, last}));
      EXPECT_EQ(outcomes[2].mboxIndex, 2);
    }
  }
}

TEST(HostWriter, AnMboxThatKeepsNoMessageIsRemoved) {
  zt::TempDir dir;
  host::Folder folder;
  std::string error;
  ASSERT_TRUE(folder.Open(dir.path(), false, error)) << error;
  std::atomic<int> interrupts{0};
  WriterOptions options;
  options.output = MessageOutput::Mbox;
  options.mboxStem = "f";
  HostWriter writer(folder, naming::NameStyle::Posix, interrupts, nullptr,
                    options);
  MessageRecord record;
  StringBytes bytes(zt::MailText("Large", 3 * HostWriter::kPieceSize, 'x'),
                    [&](uint64_t read) {
                      if (read > HostWriter::kPieceSize)
                        interrupts = 1;
                    });
  writer.Write(record, bytes);
  EXPECT_EQ(zt::ListFolder(dir.path()), (std::vector<std::string>{"f.mbox"}));
  writer.Close();
  EXPECT_TRUE(zt::ListFolder(dir.path()).empty());
}

} // namespace
