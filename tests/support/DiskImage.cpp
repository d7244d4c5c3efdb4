// The sparse image past 4 GiB (see DiskImage.h).
#include "support/DiskImage.h"

#include <gtest/gtest.h>

#include "io/CFile64.h"
#include "support/FolderBuilder.h"

namespace zt {

namespace {

struct Region {
  const char *name;
  uint64_t base;  // where the region's first byte lies in the image
  uint32_t shift; // stored offsets are region positions plus this
};

} // namespace

ImageMessages MakeImagePastFourGiB(const std::string &path) {
  // Region positions: the engine chain at 0x100 and 0x2000, the live chain
  // at 0x400 and 0x2400, the MBX record at 0x17FC. The second region
  // starts 0x1801 bytes before the boundary: its heads lie before it, its
  // second blocks after it, and its record header spans it.
  const Region regions[] = {
      {"before", 0x10000001, 0},
      {"across", kFourGiB - 0x1801, 0x1234},
      {"after", kFourGiB + 0x100005, 0x41},
  };
  ImageMessages messages;
  CFile64 file;
  EXPECT_TRUE(
      file.Open(path.c_str(), CFile64::modeCreate | CFile64::modeReadWrite));
  file.SetLength(kImageLength);
  for (const Region &region : regions) {
    const std::string suffix = std::string(" ") + region.name;
    DbxBuilder engine;
    messages.deleted.push_back(engine.Message(
        {0x100, 0x2000}, MailText("Deleted" + suffix, 800), region.shift));
    LiveBuilder live;
    live.bytes = engine.bytes;
    messages.held.push_back(live.Message(
        {0x400, 0x2400}, MailText("Held" + suffix, 800), region.shift));
    std::string bytes = live.bytes;
    const std::string record = MailText("Mbx" + suffix, 300);
    PutMbxRecord(bytes, 0x17FC, uint32_t(16 + record.size()),
                 uint32_t(record.size()), record);
    messages.mbx.push_back(record);
    file.Seek(static_cast<int64_t>(region.base), CFile64::begin);
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
  }
  file.Close();
  return messages;
}

} // namespace zt
