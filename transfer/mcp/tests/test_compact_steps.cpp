// The compact drive's steps of the drive page's jobs and of the transfer list: gates, order,
// result texts, the message-box rule, and the progress window's two operations.
#include <fstream>

#include "mcp_fixture.h"
#include "transfer/mcp/compact_drive_steps.h"

namespace {

using namespace mcp_test;
using namespace transfer::mcp;
using tarvo::sim::McpCommandFault;

class CompactSteps : public McpSim {
 protected:
  void SetUp() override {
    McpSim::SetUp();
    tarvo::sim::McpConfig c;
    c.replyReads = 0;
    c.busyReads = 0;
    c.image = {};
    Start(PlainTpx(), c);
    tpd_ = Path("a.tpd");
    // 512 points is the resolution a cam download insists on; WindowOperationsAndListDownloads
    // shows 500 being refused.
    ASSERT_EQ(WriteKbinFile(tpd_ + ".kbin", 7, 0, 0, Ramp(512)), 0);
    // The "x" line is needed: a label counts only after a line end, so "[0x1005]=" at the very
    // start of the text would be passed over.
    const std::string cos = "x\r\n[0x1005]= 0x80\r\n";
    std::ofstream(tpd_ + ".cos", std::ios::binary) << cos;
  }

  // Builds a new object for each call, so nothing carries over between calls, and a setting
  // changed beforehand is in force. The defaults 3000 and 1363 open both identity gates: the type
  // decides on the cam data, the id on the CANopen settings.
  std::unique_ptr<CCompactDriveSteps> Steps(uint16_t type = 3000, uint16_t id = 1363) {
    CompactDriveInfo info;
    info.drivePresent = true;
    info.ident = {type, 1, id, 100, 1};
    auto s = std::make_unique<CCompactDriveSteps>(
        *channel_, settings_, notices_, clock_, [] { return true; }, token_, info);
    s->SetTempFolder(dir_.string() + "/");
    return s;
  }

  std::vector<uint32_t> Codes() const {
    std::vector<uint32_t> c;
    for (const auto& x : device_->Commands()) c.push_back(x.code);
    return c;
  }

  CGlobalSettings settings_;
  std::string tpd_;
};

// Only 0 and 1 have words of their own. Other values are printed as a number with a line end,
// which also covers positive codes such as 100 for a missing .cos file.
TEST_F(CompactSteps, ResultTexts) {
  EXPECT_EQ(CCompactDriveSteps::ResultText("Cam Data Download", 0), "Cam Data Download ok.");
  EXPECT_EQ(CCompactDriveSteps::ResultText("Cam Data Upload", 1), "Cam Data Upload canceled.");
  EXPECT_EQ(CCompactDriveSteps::ResultText("CANopen Config Download", -14),
            "CANopen Config Download result = -14\n");
}

// An empty optional means that a gate was closed and nothing was sent; a value is the result of a
// transfer that was tried. The second and third case each close one gate.
TEST_F(CompactSteps, CamDataBeforeDownloadGates) {
  struct Case {
    const char* name;
    uint16_t type;
    bool enabled;
    bool ran;
  } cases[] = {{"compact", 3000, true, true},
               {"other type", 3, true, false},
               {"setting off", 3000, false, false}};
  for (const Case& c : cases) {
    settings_.EnableTarvoM6KbinUpdownload = c.enabled;
    // The command log grows over the cases, so each case compares with the count before it. Only
    // the first case transfers, which is why a single drive command 29 is expected after the loop.
    const auto before = device_->Commands().size();
    const auto r = Steps(c.type)->CamDataBeforeDownload(Path("drive.tpx"), tpd_);
    EXPECT_EQ(r.has_value(), c.ran) << c.name;
    EXPECT_EQ(device_->Commands().size() > before, c.ran) << c.name;
    if (c.ran) {
      EXPECT_EQ(*r, 0) << c.name;
    }
  }
  settings_.EnableTarvoM6KbinUpdownload = true;
  // The save after the cam download follows the setting.
  EXPECT_EQ(device_->DriveCommands(), (std::vector<uint32_t>{29}));

  // The box: with ShowResultAfterDownload, or for a failure.
  notices_.notices.clear();
  settings_.ShowResultAfterDownload = false;
  EXPECT_EQ(*Steps()->CamDataBeforeDownload(Path("drive.tpx"), tpd_), 0);
  EXPECT_TRUE(notices_.notices.empty());
  // No none.tpd.kbin exists, so the result is -1, and the box appears although
  // ShowResultAfterDownload is off.
  const auto r = Steps()->CamDataBeforeDownload(Path("drive.tpx"), Path("none.tpd"));
  EXPECT_EQ(*r, -1);
  EXPECT_EQ(notices_.notices, (std::vector<std::string>{"Cam Data Download result = -1\n"}));
  settings_.ShowResultAfterDownload = true;
  notices_.notices.clear();
  Steps()->CamDataBeforeDownload(Path("drive.tpx"), tpd_);
  EXPECT_EQ(notices_.notices, (std::vector<std::string>{"Cam Data Download ok."}));
}

// The return value says whether the job may go on to the save, not whether a transfer ran: a
// closed gate also returns true and leaves the text alone. A success replaces the text, a failure
// is appended to it.
TEST_F(CompactSteps, CanOpenAfterDownloadGatesAndEnd) {
  struct Case {
    const char* name;
    uint16_t id;
    bool enabled;
    int before;
    bool ran;
  } cases[] = {{"1363", 1363, true, 0, true},
               {"1364", 1364, true, 0, false},
               {"setting off", 1363, false, 0, false},
               {"download failed", 1363, true, 11, false}};
  for (const Case& c : cases) {
    settings_.EnableTarvoM6CosUpdownload = c.enabled;
    // Passed by reference: it brings in the result of the parameter download, where 11 closes the
    // gate, and takes the result of a failed CANopen download.
    int result = c.before;
    std::string text = "Parameter Download ok.";
    const auto n = device_->Commands().size();
    EXPECT_TRUE(Steps(3000, c.id)->CanOpenAfterDownload(Path("drive.tpx"), tpd_, result, text))
        << c.name;
    EXPECT_EQ(device_->Commands().size() > n, c.ran) << c.name;
    EXPECT_EQ(text, c.ran ? "CANopen Config Download ok." : "Parameter Download ok.") << c.name;
  }
  settings_.EnableTarvoM6CosUpdownload = true;
  // A missing settings file counts as 0 and the job goes on to the EEPROM save.
  int result = 0;
  // Starts empty so that the added part is seen alone: the 100 appears in the text while result
  // stays 0.
  std::string text;
  EXPECT_TRUE(Steps()->CanOpenAfterDownload(Path("drive.tpx"), Path("b.tpd"), result, text));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(text, "CANopen Config Download result = 100\n");
  // A failure ends the job before the save.
  device_->SetRecordStatus(0x1020);
  // result is still 0 from the call above, so the gate is open and the -45 comes from this
  // transfer.
  text = "Parameter Download ok.";
  EXPECT_FALSE(Steps()->CanOpenAfterDownload(Path("drive.tpx"), tpd_, result, text));
  EXPECT_EQ(result, -45);
  EXPECT_EQ(text, "Parameter Download ok.CANopen Config Download result = -45\n");
}

TEST_F(CompactSteps, UploadFollowUps) {
  device_->SetCam(Ramp(512), 5);
  device_->SetImage([] {
    const std::string img = CosTextToImageBytes("x\r\n[0x1005]= 0x81\r\n", {});
    return std::vector<uint8_t>(img.begin(), img.end());
  }());
  std::string text = "Parameter Upload ok.";
  int result = 0;
  Steps()->AfterUpload(Path("drive.tpx"), Path("u.tpd"), result, text);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(text, "CANopen Config Upload ok.");
  EXPECT_TRUE(std::filesystem::exists(Path("u.tpd.kbin")));
  EXPECT_TRUE(std::filesystem::exists(Path("u.tpd.cos")));

  // A failing cam upload stops the CANopen upload.
  device_->AddCommandFault({24, 10, McpCommandFault::Kind::kSilent});
  text = "Parameter Upload ok.";
  Steps()->AfterUpload(Path("drive.tpx"), Path("v.tpd"), result, text);
  EXPECT_EQ(result, -9) << "the failure is the job's";
  EXPECT_EQ(text, "Parameter Upload ok.Cam Data Upload result = -9\n");
  EXPECT_EQ(notices_.notices.back(), text);
  EXPECT_FALSE(std::filesystem::exists(Path("v.tpd.cos")));

  // Only the CANopen upload without the cam setting; none on 1364 or after a failed upload.
  settings_.EnableTarvoM6KbinUpdownload = false;
  text = "";
  result = 1;
  Steps()->AfterUpload(Path("drive.tpx"), Path("w.tpd"), result, text);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(text, "CANopen Config Upload ok.");
  EXPECT_FALSE(std::filesystem::exists(Path("w.tpd.kbin")));
  const auto n = device_->Commands().size();
  result = 0;
  Steps(3000, 1364)->AfterUpload(Path("drive.tpx"), Path("x.tpd"), result, text);
  result = -2;
  Steps()->AfterUpload(Path("drive.tpx"), Path("x.tpd"), result, text);
  EXPECT_EQ(result, -2);
  EXPECT_EQ(device_->Commands().size(), n);
}

// The two window operations take the .tpd path and add the extension themselves; the two list
// downloads take the path of the .kbin or .cos file as it is.
TEST_F(CompactSteps, WindowOperationsAndListDownloads) {
  EXPECT_EQ(Steps()->CamTransfer(Path("drive.tpx"), Path("none.tpd"), true).text,
            "file not found: " + Path("none.tpd") + ".kbin");
  const CompactTransfer cos = Steps()->CanOpenTransfer(Path("drive.tpx"), Path("none.tpd"), true);
  EXPECT_EQ(cos.result, kCosFileMissing);
  EXPECT_EQ(cos.text, "File not found.");

  // The list: downloads without the save, the error text of a failure.
  const auto saves = device_->DriveCommands().size();
  EXPECT_EQ(Steps()->ListCamDownload(Path("drive.tpx"), tpd_ + ".kbin").result, 0);
  EXPECT_EQ(Steps()->ListCanOpenDownload(Path("drive.tpx"), tpd_ + ".cos").result, 0);
  EXPECT_EQ(device_->DriveCommands().size(), saves);
  EXPECT_NE(Codes().back(), 15u);
  // Writing 500 points succeeds; it is the download that refuses them with -2.
  ASSERT_EQ(WriteKbinFile(Path("short.kbin"), 7, 0, 0, Ramp(500)), 0);
  const CompactTransfer bad = Steps()->ListCamDownload(Path("drive.tpx"), Path("short.kbin"));
  EXPECT_EQ(bad.result, -2);
  EXPECT_EQ(bad.text, "We need a cam with a resolution of 512 positions (interpolation points).");

  // The window's cancel flag makes the result 1.
  bool cancel = true;
  auto s = Steps();
  // The flag is handed over by address and is read, not cleared: it is still true after the
  // transfer, so it would cancel a following one too. It is declared before s and so outlives it.
  s->Bind(nullptr, &cancel);
  EXPECT_EQ(s->CamTransfer(Path("drive.tpx"), tpd_, true).result, 1);
  EXPECT_TRUE(cancel);

  // Comes last because the channel stays closed. The files of tpd_ exist, so the results below
  // come from the missing connection and not from a missing file.
  channel_->CloseChannel();
  EXPECT_EQ(Steps()->CamTransfer(Path("drive.tpx"), tpd_, true).text, "device not connected.");
  EXPECT_EQ(Steps()->CanOpenTransfer(Path("drive.tpx"), tpd_, true).result, -1);
}

}  // namespace
