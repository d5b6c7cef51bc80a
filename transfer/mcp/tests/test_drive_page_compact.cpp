// The "Drive Parameter Set" page of the program with the compact drive's steps in its jobs,
// against the simulated compact drive behind the simulated PLC, in process, through the real
// socket driver on a virtual clock: the order of a download, its gates and the upload follow-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "sim/compact/compact_device.h"
#include "sim/simulator.h"
#include "test_support/temp_folder.h"
#include "test_support/updown_fixture.h"
#include "transfer/drive/drive_page.h"
#include "transfer/mcp/mcp_files.h"
#include "transfer/session/session.h"
#include "transfer/transferlist/device_steps.h"
#include "transfer/transferlist/status_window.h"
#include "transfer/ui/scripted_host.h"

using namespace transfer;
using tarvo::sim::McpCommandFault;
using tarvo_test::TempFolder;
using updown_test::Def;
using updown_test::Tpd;
using updown_test::TpxBuilder;

namespace {

// Everything the progress window shows in one line of events: stages and step texts.
class TimelineHost : public CScriptedHost {
 public:
  // The text is recorded before the base class is asked, so the step at which a cancel falls still
  // appears in the timeline. The counter moves on when the base class returns true, and a step
  // after the cancelled one gets true again, which makes it a single press and not a held button.
  bool StepProgress(int position, const std::string& activity) override {
    timeline.push_back(activity);
    const bool go = CScriptedHost::StepProgress(position, activity);
    // One press of the cancel button at the step numbered `cancelAt` (from 1).
    return go && ++steps != cancelAt;
  }
  int steps = 0;
  // Zero means no cancel, because `steps` is raised before the comparison and so starts at 1.
  int cancelAt = 0;
  void SetProgressStage(const std::string& stage) override {
    timeline.push_back(stage);
    CScriptedHost::SetProgressStage(stage);
  }
  // The position of the first event equal to `text`, or -1.
  long At(const std::string& text) const {
    const auto it = std::find(timeline.begin(), timeline.end(), text);
    return it == timeline.end() ? -1 : it - timeline.begin();
  }
  std::vector<std::string> timeline;
};

// The lookup answers nullopt for any name, so environment variables of the machine running the
// test cannot change the settings.
SettingsEnvironment EnvIn(const TempFolder& dir) {
  SettingsEnvironment env;
  env.programFolder = dir.Path();
  env.getEnv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  return env;
}

// Gives 3, 1003, 2003 and so on, up to 511003 for 512 points. No two points are equal, so a lost,
// doubled or swapped block shows up when the cam is compared.
std::vector<uint32_t> Ramp(std::size_t n) {
  std::vector<uint32_t> p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<uint32_t>(i) * 1000 + 3;
  return p;
}

class DrivePageCompact : public ::testing::Test {
 protected:
  // The page belongs to the session, so it can be fetched once the session has been built and
  // initialised. Tests that change `settings` later rely on Start to hand them to the page again.
  void SetUp() override {
    settings.HidePageDriveParameter = false;
    settings.ShowTPDContentBeforeDownload = false;
    settings.ShowResultAfterDownload = false;
    settings.SaveParameterAfterDownload = true;
    settings.TpdUploadAskAlwaysForNewFile = false;
    settings.EnableTarvoM6KbinUpdownload = true;
    settings.EnableTarvoM6CosUpdownload = true;
    session = std::make_unique<CSession>(host, settings, StartupValues{}, clock);
    session->Initialise();
    page = session->PageAs<CDrivePage>(PageId::DriveParameter);
    ASSERT_NE(page, nullptr);
  }
  // Table tests also call this between rows, before Start replaces the simulator. On their first
  // row there is no simulator yet, hence the null check. The channel is closed first so that the
  // program's side ends while its peer still exists.
  void TearDown() override {
    session->Channel().CloseChannel();
    if (sim) sim->Stop();
  }
  // Starts the simulator and connects: through the program's connection service (which
  // identifies the drive) when `identify`, else on the channel with the drive set on the page.
  void Start(uint16_t softwareId = 1363, uint16_t controllerType = 3000, bool identify = false) {
    // The definition holds key 1000 and the TPD file written below gives it the value 7, which is
    // what the tests look for in the drive after a download.
    TpxBuilder tpx;
    tpx.controllerType = controllerType;
    tpx.AddStatusBlock();
    tpx.Add(Def{.key = 1000});
    tpx.Write(dir.File("drive.tpx"));
    tarvo::sim::CompactConfig config;
    config.drive.tpx = dir.File("drive.tpx");
    config.drive.controllerType = controllerType;
    config.drive.firmwareId = softwareId;
    config.mcp.replyReads = 0;
    config.mcp.busyReads = 0;
    std::string error;
    device = tarvo::sim::CompactDevice::Create(config, error);
    ASSERT_TRUE(device) << error;
    sim = std::make_unique<tarvo::sim::Simulator>();
    sim->AddDevice(device);
    // Port 0 lets the system choose a free port, so the simulator has to be started before the
    // link text can be built from Port().
    ASSERT_TRUE(sim->StartTcp(0)) << sim->ErrorText();
    const std::string link = "-ip 127.0.0.1 -p " + std::to_string(sim->Port()) + " -TO 2000";
    dir.Write("in.tpd", Tpd(controllerType, 12, "3.08", {"1000;-1;7;X;1000"}));
    // This branch leaves without calling SetDrive, so whatever the page knows about the drive must
    // have come from the connection service.
    if (identify) {
      ASSERT_NE(session->ConnectionService(), nullptr);
      ASSERT_EQ(session->ConnectionService()->Connect("Simulator : " + link + " : SOCOMM.DLL"), 0);
      page->SetTpxFile(dir.File("drive.tpx"));
      page->SetTpdFile(dir.File("in.tpd"));
      return;
    }
    ASSERT_EQ(session->Channel().OpenChannel("SOCOMM.DLL", link.c_str(), 0, 1), 0)
        << session->Channel().GetLastCommErrorMessage();
    // The channel was opened without the connection service, so the connection flags and the
    // drive's identity are filled in by hand.
    session->Connection().connected = true;
    session->Connection().drivePresent = true;
    // Carries the current settings to the existing page. The Gates and UploadFollowUps tests
    // change the switches just before Start and depend on this call.
    page->ApplySettings(settings);
    page->SetDrive(DriveIdentity{controllerType, 1, softwareId, 308, 12}, "x");
    page->SetTpxFile(dir.File("drive.tpx"));
    page->SetTpdFile(dir.File("in.tpd"));
  }
  // The cam file's name is the TPD file's full name with ".kbin" added, so in.tpd goes with
  // in.tpd.kbin. The CANopen settings file follows the same pattern with ".cos".
  void WriteKbin() {
    ASSERT_EQ(transfer::mcp::WriteKbinFile(dir.File("in.tpd.kbin"), 7, 0, 0, Ramp(512)), 0);
  }
  void WriteCos() { dir.Write("in.tpd.cos", "x\r\n[0x1005]= 0x80\r\n"); }
  std::vector<uint32_t> Codes() const {
    std::vector<uint32_t> c;
    for (const auto& x : device->Commands()) c.push_back(x.code);
    return c;
  }
  // Looks through the commands the current device has recorded. Start creates a new device, so in
  // the table tests a command from an earlier row cannot count.
  bool Ran(uint32_t code) const {
    const auto c = Codes();
    return std::find(c.begin(), c.end(), code) != c.end();
  }
  // An empty string stands for no message box, which avoids calling back() on an empty list.
  std::string LastMessage() const {
    return host.Messages().empty() ? std::string() : host.Messages().back().text;
  }

  // The order of these members matters. `settings` is initialised from `dir`, and the session is
  // built on the host, settings and clock, so it is declared after them and destroyed before them.
  TempFolder dir;
  CGlobalSettings settings{EnvIn(dir)};
  TimelineHost host;
  zeldra::ManualClock clock;
  std::unique_ptr<CSession> session;
  // Not owned here: it points at a page of `session` and is valid as long as the session lives.
  CDrivePage* page = nullptr;
  std::unique_ptr<tarvo::sim::Simulator> sim;
  // Shared with the simulator, so a test can inspect the drive's memory and recorded commands
  // directly while the simulator serves it.
  std::shared_ptr<tarvo::sim::CompactDevice> device;
};

}  // namespace

// With both files present the job runs cam data, parameters, CANopen settings and then the EEPROM
// save. The positions of the captions in the timeline prove the order.
TEST_F(DrivePageCompact, DownloadRunsCamParametersCanOpenThenSave) {
  Start();
  WriteKbin();
  WriteCos();
  EXPECT_EQ(page->Download(), 0);
  // Each compact transfer under its own caption.
  EXPECT_LT(host.At(" Cam Data Download"), host.At("Cam Data Download done"));
  // Needed beside the comparison above, which would also hold with -1 if the caption had not been
  // shown.
  EXPECT_GE(host.At(" Cam Data Download"), 0);
  EXPECT_GT(host.At(" Download CANopen settings "), host.At(" Drive Parameter Download "));
  const long cam = host.At("Cam Data Download done");
  const long parameters = host.At(" Drive Parameter Download ");
  const long save = host.At(" Save Parameter to EEPROM");
  ASSERT_GE(cam, 0);
  ASSERT_GT(parameters, cam);
  ASSERT_GT(save, parameters);
  // The CANopen image is loaded (command 10) after the cam data, before the EEPROM save.
  EXPECT_TRUE(Ran(30));
  EXPECT_TRUE(Ran(10));
  // The load text has to fall between the parameter caption and the save caption. The assertions
  // above make sure that both bounds exist and that the range is not empty.
  bool canOpenBetween = false;
  for (long i = parameters; i < save; ++i) {
    if (host.timeline[i] == "Load memory image") canOpenBetween = true;
  }
  EXPECT_TRUE(canOpenBetween);
  EXPECT_EQ(device->Drive().Value(1000, -1), 7u);
  EXPECT_EQ(page->LastResultText(),
            "CANopen Config Download ok.\r\n\r\nParameters saved to EEPROM.");
  EXPECT_GE(device->Drive().EepromSaves(), 1);
  // The job must give the channel token back, otherwise the next user of the channel would be
  // locked out.
  EXPECT_FALSE(session->Token().IsHeld());
}

// The first row lets everything run and the others each change one condition: a setting, the
// software identifier, the controller type or the presence of the .cos file. The expected text
// shows which transfer reported last. A missing .cos file adds its result 100 to the text but does
// not hold back the save.
TEST_F(DrivePageCompact, Gates) {
  struct Case {
    const char* name;
    bool kbinSetting, cosSetting;
    uint16_t type, id;
    bool kbin, cos;
    bool camRuns, canOpenRuns;
    std::string text;
  } cases[] = {
      {"all", true, true, 3000, 1363, true, true, true, true,
       "CANopen Config Download ok.\r\n\r\nParameters saved to EEPROM."},
      {"kbin setting off", false, true, 3000, 1363, true, true, false, true,
       "CANopen Config Download ok.\r\n\r\nParameters saved to EEPROM."},
      {"cos setting off", true, false, 3000, 1363, true, true, true, false,
       "Parameter Download ok.\r\n\r\nParameters saved to EEPROM."},
      {"identifier 1364", true, true, 3000, 1364, true, true, true, false,
       "Parameter Download ok.\r\n\r\nParameters saved to EEPROM."},
      {"other controller type", true, true, 3, 1363, true, true, false, false,
       "Parameter Download ok.\r\n\r\nParameters saved to EEPROM."},
      {"no .cos still saves", true, true, 3000, 1363, true, false, true, false,
       "Parameter Download ok.CANopen Config Download result = 100\n\r\n\r\nParameters saved to "
       "EEPROM."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ends the previous row's connection and simulator. The session, page and host live on through
    // all rows.
    TearDown();
    // The folder is shared by the rows, so files of the previous row must go. Otherwise the row
    // without a .cos file would find the old one.
    std::filesystem::remove(dir.File("in.tpd.kbin"));
    std::filesystem::remove(dir.File("in.tpd.cos"));
    settings.EnableTarvoM6KbinUpdownload = c.kbinSetting;
    settings.EnableTarvoM6CosUpdownload = c.cosSetting;
    Start(c.id, c.type);
    if (c.kbin) WriteKbin();
    if (c.cos) WriteCos();
    const int saves = device->Drive().EepromSaves();
    // The host collects events across rows, and At would find a caption left by an earlier one.
    host.timeline.clear();
    EXPECT_EQ(page->Download(), 0);
    EXPECT_EQ(Ran(30), c.camRuns);
    EXPECT_EQ(host.At(" Cam Data Download") >= 0, c.camRuns);
    EXPECT_EQ(host.At(" Download CANopen settings ") >= 0, c.canOpenRuns);
    EXPECT_EQ(Ran(10), c.canOpenRuns);
    EXPECT_EQ(page->LastResultText(), c.text);
    EXPECT_GT(device->Drive().EepromSaves(), saves);
  }
}

// The drive found when connecting gates the compact transfers of the page's jobs.
TEST_F(DrivePageCompact, ConnectingIdentifiesTheCompactDrive) {
  Start(1363, 3000, true);
  ASSERT_TRUE(session->Connection().drivePresent);
  WriteKbin();
  WriteCos();
  EXPECT_EQ(page->Download(), 0);
  EXPECT_TRUE(Ran(30));
  EXPECT_TRUE(Ran(10));
  EXPECT_EQ(page->LastResultText(),
            "CANopen Config Download ok.\r\n\r\nParameters saved to EEPROM.");
}

// A cam file that cannot be opened gives -1 and a message box, yet the parameters (key 1000
// becomes 7) and the CANopen image still reach the drive.
TEST_F(DrivePageCompact, MissingKbinIsReportedAndTheJobGoesOn) {
  Start();
  WriteCos();
  EXPECT_EQ(page->Download(), 0);
  EXPECT_FALSE(Ran(30));
  bool boxShown = false;
  // The whole list is searched because the later transfers may add boxes of their own after this
  // one.
  for (const auto& m : host.Messages()) {
    if (m.text == "Cam Data Download result = -1\n") boxShown = true;
  }
  EXPECT_TRUE(boxShown);
  EXPECT_EQ(device->Drive().Value(1000, -1), 7u);
  EXPECT_TRUE(Ran(10));
}

// Unlike a missing .cos file, a refused image load is a real failure: the job returns a result
// other than 0 and the parameters are not saved, although the save setting is on.
TEST_F(DrivePageCompact, CanOpenFailureSkipsTheSave) {
  Start();
  WriteKbin();
  WriteCos();
  device->AddCommandFault(McpCommandFault{
      .command = 10, .argument = std::nullopt, .kind = McpCommandFault::Kind::kRefuse});
  // Counted before the job so that the checks below measure what this download added.
  const int savesBefore = device->Drive().EepromSaves();
  const auto driveCommandsBefore = device->DriveCommands().size();
  const int r = page->Download();
  EXPECT_NE(r, 0);
  EXPECT_EQ(host.At(" Save Parameter to EEPROM"), -1);
  EXPECT_NE(LastMessage().find("CANopen Config Download result = "), std::string::npos)
      << LastMessage();
  // Only the cam data's own save (drive command 29) ran.
  EXPECT_EQ(device->Drive().EepromSaves(), savesBefore);
  EXPECT_EQ(device->DriveCommands().size(), driveCommandsBefore + 1);
}

TEST_F(DrivePageCompact, UploadFollowUps) {
  struct Case {
    const char* name;
    // Identifier 1364 turns off the CANopen upload but keeps the cam upload, as the second row
    // shows.
    uint16_t id;
    bool cosSetting;
    bool cosWritten;
    std::string text;
  } cases[] = {
      {"1363", 1363, true, true, "CANopen Config Upload ok."},
      {"1364", 1364, true, false, "Cam Data Upload ok."},
      {"cos setting off", 1363, false, false, "Cam Data Upload ok."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    std::filesystem::remove(dir.File("out.tpd"));
    std::filesystem::remove(dir.File("out.tpd.kbin"));
    std::filesystem::remove(dir.File("out.tpd.cos"));
    settings.EnableTarvoM6CosUpdownload = c.cosSetting;
    Start(c.id);
    // A download first leaves a CANopen image (on 1363) and the cam on the drive.
    WriteKbin();
    WriteCos();
    ASSERT_EQ(page->Download(), 0);
    host.timeline.clear();
    // Another name than the download used, so that files found beside out.tpd can only come from
    // the upload.
    page->SetTpdFile(dir.File("out.tpd"));
    EXPECT_EQ(page->Upload(true), 0);
    EXPECT_EQ(host.At(" Upload CANopen settings") >= 0, c.cosWritten);
    EXPECT_TRUE(std::filesystem::exists(dir.File("out.tpd")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("out.tpd.kbin")));
    EXPECT_EQ(std::filesystem::exists(dir.File("out.tpd.cos")), c.cosWritten);
    // The text of the last transfer that ran replaces the ones before it, so without a CANopen
    // upload it is the cam's text that remains.
    EXPECT_EQ(page->LastResultText(), c.text);
  }
}

// A cam data or CANopen settings upload that fails after a good parameter upload fails the
// job (red, a result that is not 0), extends its text, and leaves no file of an earlier upload
// beside the new TPD file looking current.
TEST_F(DrivePageCompact, AFailedUploadFollowUpFailsTheJob) {
  struct Case {
    const char* name;
    // A function and not a ready fault, because the device it acts on is created by Start within
    // the row. The capture by reference reads `device` when it is called.
    std::function<void()> fault;
    int result;
    std::string text;
    bool kbin;
  } cases[] = {
      {"the drive never answers the cam upload",
       [&] {
         device->AddCommandFault({24, 10, McpCommandFault::Kind::kSilent});
       },
       -9, "Parameter Upload ok.Cam Data Upload result = -9\n", false},
      {"the image does not start with H",
       [&] {
         // The first byte is 0x11 where the conversion expects 'H' (0x48). The cam upload before
         // it succeeds, so this row ends with a new .kbin file and no .cos file.
         device->SetImage({0x11, 0x22, 0x33, 0x44});
       },
       -2, "Cam Data Upload ok.CANopen Config Upload result = -2\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    Start();
    // Stand for the results of an earlier upload. They are written again in each row, so no
    // clean-up is needed between rows.
    dir.Write("out.tpd.kbin", "old cam");
    dir.Write("out.tpd.cos", "old settings");
    c.fault();
    page->SetTpdFile(dir.File("out.tpd"));
    EXPECT_EQ(page->Upload(true), c.result);
    EXPECT_EQ(page->LastResult(), c.result);
    EXPECT_EQ(page->LastResultText(), c.text);
    EXPECT_EQ(LastMessage(), c.text);
    EXPECT_EQ(host.Messages().back().icon, MessageIcon::Error);
    EXPECT_EQ(page->State().statusText, " upload aborted");
    EXPECT_EQ(page->State().statusColour, kColourFailure);
    EXPECT_TRUE(std::filesystem::exists(dir.File("out.tpd")));
    EXPECT_EQ(std::filesystem::exists(dir.File("out.tpd.kbin")), c.kbin);
    if (c.kbin) {
      // Existence alone would not tell the new file from the old one, so the content is compared
      // as well.
      EXPECT_NE(dir.Read("out.tpd.kbin"), "old cam");
    }
    // Holds for both rows, including the first, where it is the cam upload that failed.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.tpd.cos")));
  }
}

// The transfer list's compact steps on the session of the program: downloads into the drive
// without its save (no drive command 29), shown in the status window.
TEST_F(DrivePageCompact, ListStepsDownloadWithoutTheSave) {
  Start(1363, 3000, true);
  WriteKbin();
  WriteCos();
  CDeviceSteps steps(*session);
  CStatusWindowModel window(host);
  window.Open("list");
  // The list holds the token while its steps run, so a step has to work on the channel without
  // taking the token itself.
  auto hold = session->Token().TryAcquire("transfer list");
  ASSERT_TRUE(hold);
  const StepResult cam =
      steps.DownloadCompactCamData(dir.File("in.tpd.kbin"), dir.File("drive.tpx"), window);
  EXPECT_EQ(cam.code, 0) << cam.text;
  // The same ramp that WriteKbin put into the file, read straight from the drive's memory.
  EXPECT_EQ(device->Cam(), Ramp(512));
  EXPECT_NE(window.State().activity, " --- ");
  const StepResult cos =
      steps.DownloadCanOpenSettings(dir.File("in.tpd.cos"), dir.File("drive.tpx"), window);
  EXPECT_EQ(cos.code, 0) << cos.text;
  EXPECT_FALSE(device->Image().empty());
  EXPECT_TRUE(device->DriveCommands().empty());
}

// A cancel pressed once during the parameter upload also ends the follow-ups: the window's
// cancel flag stays set for them.
TEST_F(DrivePageCompact, CancelledUploadCancelsTheFollowUps) {
  Start();
  page->SetTpdFile(dir.File("out.tpd"));
  // The press falls on the second step of the parameter upload. Later steps are answered with true
  // again, so the follow-ups can end only through the remembered cancel.
  host.cancelAt = 2;
  EXPECT_EQ(page->Upload(true), 1);
  // The text names the CANopen upload because it is the last follow-up to report its cancel.
  EXPECT_EQ(page->LastResultText(), "CANopen Config Upload canceled.");
  EXPECT_FALSE(Ran(3));  // no upload request reached the drive
}
