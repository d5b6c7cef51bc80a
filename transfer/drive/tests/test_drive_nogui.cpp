// The drive page's actions of the run without windows: the session's console run with the
// registered pages and actions, connected to the simulated drive. The connection here opens the
// channel and runs the drive step as the connection part does.
#include <gtest/gtest.h>

#include <sstream>

#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "test_support/updown_fixture.h"
#include "transfer/drive/drive_page.h"
#include "transfer/drive/drive_step.h"
#include "transfer/session/session.h"
#include "transfer/ui/console_host.h"

using namespace transfer;
using tarvo_test::TempFolder;
using updown_test::Def;
using updown_test::Tpd;
using updown_test::TpxBuilder;

namespace {

// Connects the session to the simulator. The path passed to Connect is ignored in favour of link,
// so session and link must both be set before the run.
struct SimConnection : IConnectionService {
  CSession* session = nullptr;
  std::string link;
  int Connect(const std::string&) override {
    // Leaves before the record is touched, so a failed open does not mark the session as
    // connected.
    if (session->Channel().OpenChannel("SOCOMM.DLL", link.c_str(), 0, 1) != 0) return 1;
    session->Connection().connected = true;
    RunDriveStep(session->Channel(), session->Host(), session->Settings(),
                 session->PageAs<CDrivePage>(PageId::DriveParameter), session->Connection());
    // The drive step changes the page and the connection record, so the pages are refreshed after
    // it.
    session->RefreshPages();
    return 0;
  }
  void ConnectButton(const std::string&) override {}
  void Disconnect() override {
    session->Channel().CloseChannel();
    // A fresh record drops the findings about PLC and drive together with the connected flag.
    session->Connection() = ConnectionRecord{};
  }
};

// Each test has its own folder, simulator and drive. Run may be called several times in a test,
// and the drive keeps its values in between.
class DriveNoGui : public ::testing::Test {
 protected:
  void SetUp() override {
    TpxBuilder tpx;
    tpx.AddStatusBlock();
    tpx.Add(Def{.key = 1000});
    tpx.Write(dir.File("drive.tpx"));
    tarvo::sim::DriveConfig config;
    config.tpx = dir.File("drive.tpx");
    std::string error;
    drive = tarvo::sim::DriveDevice::Create(config, error);
    ASSERT_TRUE(drive) << error;
    sim.AddDevice(drive);
    // Port 0 lets the system pick a free port, which Run reads back with sim.Port().
    ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
    // Type 3 and table version 12 fit the definitions above; the line sets parameter 1000, data
    // set -1, to 9.
    dir.Write("in.tpd", Tpd(3, 12, "3.08", {"1000;-1;9;X;1000"}));
  }
  // Writes the ini file, runs a new session to its end and returns the exit code. The text in
  // general is followed directly by the next section header, so it must be empty or end with CR
  // LF.
  int Run(const std::string& general, std::vector<ActionOption> options) {
    dir.Write("TarvoTransfer.ini", "[General]\r\n" + general + "[Comm-Pathes]\r\nsim:x:SOCOMM\r\n");
    CGlobalSettings settings{tarvo_test::EnvIn(dir)};
    CConsoleHost host(out, err);
    zeldra::ManualClock clock;
    StartupValues startup;
    startup.connectIndex = 0;
    startup.iniPath = dir.File("TarvoTransfer.ini");
    CSession session(host, settings, startup, clock);
    SimConnection connection;
    connection.session = &session;
    connection.link = "-ip 127.0.0.1 -p " + std::to_string(sim.Port()) + " -TO 2000";
    session.SetConnectionService(&connection);
    session.SetActionOptions(std::move(options));
    const int rc = session.RunWithoutWindow();
    // The connection is declared after the session and so destroyed before it; the session must
    // not keep the pointer until then.
    session.SetConnectionService(nullptr);
    return rc;
  }

  TempFolder dir;
  tarvo::sim::Simulator sim;
  std::shared_ptr<tarvo::sim::DriveDevice> drive;
  // Not cleared between runs, so a search after a second run also sees the output of the first.
  std::ostringstream out, err;
};

}  // namespace

// Both questions that would stop the runs are switched off in the ini text. The first run writes 9
// to the drive and the second reads it back into out.tpd, so the value is followed in both
// directions.
TEST_F(DriveNoGui, DownloadAndUpload) {
  EXPECT_EQ(
      Run("ShowTPDContentBeforeDownload=0\r\nTpdUploadAskAlwaysForNewFile=0\r\n",
          {{"tpx", dir.File("drive.tpx")}, {"tpd", dir.File("in.tpd")}, {"tpddownload", "1"}}),
      kExitOk)
      << err.str();
  EXPECT_EQ(drive->Value(1000, -1), 9u);
  EXPECT_NE(err.str().find("Parameter Download ok."), std::string::npos) << err.str();
  EXPECT_EQ(Run("TpdUploadAskAlwaysForNewFile=0\r\n",
                {{"tpx", dir.File("drive.tpx")}, {"tpd", dir.File("out.tpd")}, {"tpdupload", "1"}}),
            kExitOk)
      << err.str();
  EXPECT_NE(dir.Read("out.tpd").find("1000;-1;9;"), std::string::npos);
}

// With an empty general text the questions keep their defaults and are asked. The drive still
// holds its initial 0 afterwards, not the 9 from in.tpd, which shows that the run stopped before
// writing.
TEST_F(DriveNoGui, QuestionsGetTheSafeAnswer) {
  // The content window is a question on the console: Cancel, so nothing is downloaded.
  EXPECT_EQ(
      Run("", {{"tpx", dir.File("drive.tpx")}, {"tpd", dir.File("in.tpd")}, {"tpddownload", "1"}}),
      kExitFailure);
  EXPECT_EQ(drive->Value(1000, -1), 0u);
  // The upload asks for a new file: cancelled.
  EXPECT_EQ(
      Run("", {{"tpx", dir.File("drive.tpx")}, {"tpd", dir.File("out.tpd")}, {"tpdupload", "1"}}),
      kExitFailure);
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.tpd")));
}
