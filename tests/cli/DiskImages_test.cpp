// The host over disk images: a source that is no folder file gets every
// scan, each into its subfolder of DIR; --scan chooses the scans for any
// source; and the host's scans go on past 4 GiB to the end of the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/DiskImage.h"
#include "support/FolderBuilder.h"
#include "support/LoopDevice.h"
#include "support/Processes.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

struct HostRun {
  int status;
  std::string out;
};

HostRun Zervo(const zt::TempDir &dir, std::vector<std::string> args) {
  args.insert(args.begin(), fs::absolute(fs::path(ZERVO_CLI_PATH)).string());
  const std::string out = dir / "stdout.txt", err = dir / "stderr.txt";
  const uint64_t process =
      zt::StartProgram(args, nullptr, out.c_str(), err.c_str());
  EXPECT_NE(process, 0u);
  const int status = process ? zt::WaitProgram(process) : -1;
  std::string text = zt::ReadFile(out);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  fs::remove(out);
  fs::remove(err);
  return {status, text};
}

// One message of each scan: a deleted (engine layout) chain, a held (live
// layout) chain and an MBX record.
std::string OneOfEach() {
  zt::DbxBuilder engine(0x3000, '\x11');
  engine.Message({0x101, 0x903}, zt::MailText("Gone", 700), 0x20);
  zt::LiveBuilder live;
  live.bytes = engine.bytes;
  live.Message({0x1205, 0x1807}, zt::MailText("Kept", 700));
  std::string bytes = live.bytes;
  const std::string record = zt::MailText("Boxed", 200);
  zt::PutMbxRecord(bytes, 0x2203, uint32_t(16 + record.size()),
                   uint32_t(record.size()), record);
  return bytes;
}

TEST(DiskImages, AnImageGetsEveryScanIntoItsSubfolder) {
  zt::TempDir dir;
  for (const char *name : {"disk.img", "sda1", "image.E01.raw"}) {
    const std::string source = dir / name, out = dir / "out";
    zt::WriteFile(source, OneOfEach());
    HostRun r = Zervo(dir, {"recover", source, "-o", out});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(zt::ListFolder(out), (Names{"deleted", "held", "mbx"})) << name;
    EXPECT_EQ(zt::ListFolder(out + "/held"), Names{"Kept.eml"});
    EXPECT_EQ(zt::ListFolder(out + "/deleted"), Names{"Gone.eml"});
    EXPECT_EQ(zt::ListFolder(out + "/mbx"), Names{"Boxed.eml"});
    EXPECT_NE(r.out.find("(1 held, 1 deleted, 1 mbx)"), std::string::npos)
        << r.out;
    fs::remove_all(out);
  }
}

// A disk is read through its device, to the length the device gives, and
// gets every scan whatever its name.
TEST(DiskImages, ABlockDeviceGetsEveryScanToItsEnd) {
  zt::TempDir dir;
  std::string bytes = OneOfEach();
  bytes.resize(0x10000, '\x22');
  zt::WriteFile(dir / "disk.raw", bytes);
  zt::LoopDevice device(dir / "disk.raw");
  if (device.path().empty())
    GTEST_SKIP() << "no loop device here";
  const std::string named = dir / "named.dbx", out = dir / "out";
  fs::create_symlink(device.path(), named);
  HostRun r = Zervo(dir, {"recover", named, "-o", out});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(zt::ListFolder(out), (Names{"deleted", "held", "mbx"}));
  EXPECT_NE(r.out.find("Scanned 65,536 bytes, to the end"), std::string::npos)
      << r.out;
}

TEST(DiskImages, ScanOptionChoosesForAnySource) {
  zt::TempDir dir;
  const std::string dbx = dir / "f.dbx", img = dir / "f.img";
  zt::WriteFile(dbx, OneOfEach());
  zt::WriteFile(img, OneOfEach());

  HostRun r = Zervo(dir, {"recover", dbx, "-o", dir / "all", "--scan", "all"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(zt::ListFolder(dir / "all"), (Names{"deleted", "held", "mbx"}));

  r = Zervo(dir, {"recover", dbx, "-o", dir / "mbx", "--scan", "mbx"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(zt::ListFolder(dir / "mbx"), Names{"Boxed.eml"});

  r = Zervo(dir, {"recover", img, "-o", dir / "dbx", "--scan", "dbx"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(zt::ListFolder(dir / "dbx"), (Names{"Kept.eml", "deleted"}));
  EXPECT_EQ(zt::ListFolder(dir / "dbx" + "/deleted"), Names{"Gone.eml"});

  // The subfolders a scan found nothing for are not left behind.
  zt::WriteFile(img, zt::MbxFolder({"Subject: Alone\r\n\r\nx"}));
  r = Zervo(dir, {"recover", img, "-o", dir / "one"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(zt::ListFolder(dir / "one"), Names{"mbx"});

  EXPECT_EQ(Zervo(dir, {"recover", img, "--scan", "eml"}).status, 2);
}

// Every message of the image, whole: chains before, across and after the
// 4 GiB boundary, in both layouts, and MBX records on both sides of it.
TEST(DiskImages, HostScansPastFourGiBToTheEnd) {
  zt::TempDir dir;
  const std::string image = dir / "disk.img", out = dir / "out";
  const zt::ImageMessages messages = zt::MakeImagePastFourGiB(image);
  HostRun r = Zervo(dir, {"recover", image, "-o", out});
  EXPECT_EQ(r.status, 0) << r.out;
  const struct {
    const char *folder;
    const char *subject;
    const std::vector<std::string> &texts;
  } scans[] = {{"deleted", "Deleted", messages.deleted},
               {"held", "Held", messages.held},
               {"mbx", "Mbx", messages.mbx}};
  for (const auto &scan : scans) {
    const std::string folder = out + "/" + scan.folder;
    EXPECT_EQ(zt::ListFolder(folder).size(), 3u) << scan.folder;
    const char *regions[] = {"before", "across", "after"};
    for (size_t i = 0; i < 3; ++i) {
      const std::string file =
          folder + "/" + scan.subject + " " + regions[i] + ".eml";
      EXPECT_EQ(zt::ReadFile(file), scan.texts[i]) << file;
    }
  }
  EXPECT_NE(r.out.find("Scanned 4,297,064,448 bytes, to the end of the "
                       "source.\n"),
            std::string::npos)
      << r.out;
}

} // namespace
