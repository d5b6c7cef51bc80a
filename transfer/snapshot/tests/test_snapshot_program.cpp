// The program's own snapshot of the connected device: the Identification page's "Save
// snapshot..." through the host's progress window, and transfer -nogui -connect=N -snapshot=DIR,
// against tarvo-sim as a separate process.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "test_support/settings_env.h"
#include "test_support/sim_program.h"
#include "test_support/subprocess.h"
#include "test_support/temp_folder.h"
#include "test_support/transfer_program.h"
#include "transfer/plc/ident_page.h"
#include "transfer/session/session.h"
#include "transfer/ui/scripted_host.h"

namespace {

using namespace transfer;
using nlohmann::json;
using tarvo_test::EnvIn;
using tarvo_test::TempFolder;
using Sim = tarvo_test::SimProgram;

struct SnapshotProgram : ::testing::Test {
  void SetUp() override {
    std::string tpx =
        tarvo_test::ReadFile(tarvo_test::SourceDir() + "sim/compact/compact-drive.tpx");
    tpx.replace(tpx.find("ControllerType: 3000"), 20, "ControllerType: 3");
    dir.Write("tpx/drive.tpx", tpx);
    dir.Write("sim.json", R"({"state": "STOP", "project": "Line3", "devices": [{"type": "drive",
      "tpx": ")" + dir.File("tpx/drive.tpx") +
                              "\"}]}");
    ASSERT_TRUE(sim.Start(dir.File("sim.json")));
  }
  std::map<std::string, std::string> Results(const std::string& snap, const std::string& device) {
    std::map<std::string, std::string> out;
    const json m = json::parse(dir.Read(snap + "/manifest.json"));
    for (const auto& d : m["devices"]) {
      EXPECT_EQ(d["name"], device);
      for (const auto& i : d["items"]) {
        out[i["item"].get<std::string>()] = i["result"].get<std::string>();
      }
    }
    return out;
  }
  TempFolder dir;
  Sim sim;
};

TEST_F(SnapshotProgram, TheIdentificationPageSavesTheConnectedDevice) {
  CGlobalSettings settings{EnvIn(dir)};
  settings.AutoTpxFolder = dir.File("tpx");
  settings.UpDownloadRetainDataStartAddr = 10000000;
  settings.UpDownloadRetainDataEndAddr = 10000008;
  CScriptedHost host;
  std::filesystem::remove(dir.File("TarvoTransfer.ini"));
  CSession session(host, settings, StartupValues{}, zeldra::SystemClock());
  session.Initialise();
  auto& ident = *session.PageAs<CIdentPage>(PageId::Identification);
  int rc = 99;
  session.PostCommand([&] { rc = ident.Connection().Connect("line3 : " + sim.Link()); });
  session.RunUntilIdle();
  ASSERT_EQ(rc, 0) << host.LogText();
  session.RefreshPages();
  EXPECT_TRUE(ident.State().snapshotShown);
  EXPECT_TRUE(ident.State().snapshotEnabled);

  host.QueueFile(dir.File("snap"));
  session.PostCommand([&] { rc = ident.SaveSnapshotButton(); });
  session.RunUntilIdle();
  EXPECT_EQ(rc, 0) << host.LogText();
  const auto results = Results("snap", "line3");
  for (const char* item : {"identification", "bootproject", "retain", "flash", "drive"}) {
    EXPECT_EQ(results.count(item) ? results.at(item) : "", "ok") << item << host.LogText();
  }
  ASSERT_FALSE(host.Progress().empty());
  EXPECT_EQ(host.Progress().back().title, " Save snapshot ");
  EXPECT_TRUE(host.Progress().back().ended);
  EXPECT_NE(host.LogText().find("snapshot line3: drive ok (drive.tpd)"), std::string::npos)
      << host.LogText();

  // The folder exists now: kept when the user says No.
  const std::string manifest = dir.Read("snap/manifest.json");
  host.QueueFile(dir.File("snap"));
  host.QueueAnswer(Answer::No);
  session.PostCommand([&] { rc = ident.SaveSnapshotButton(); });
  session.RunUntilIdle();
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(dir.Read("snap/manifest.json"), manifest);
  session.Channel().CloseChannel();
  session.RunUntilIdle();
}

#ifdef TARVO_PROGRAM_BUILT
TEST_F(SnapshotProgram, NoGuiConnectAndSnapshot) {
  dir.Write("TarvoTransfer.ini", "[General]\r\nUseSETfile=0\r\nAutoTpxFolder=" + dir.File("tpx") +
                                     "\r\nUpDownloadRetainDataEndAddr=10000008\r\n[Comm-Pathes]\r\n"
                                     "Line3 : " +
                                     sim.Link() + "\r\n");
  const auto run = tarvo_test::RunTransfer(
      dir, {"-nogui", "-root=" + dir.Path(), "-connect=0", "-snapshot=" + dir.File("snap")});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const auto results = Results("snap", "Line3");
  EXPECT_EQ(results.at("drive"), "ok");
  EXPECT_EQ(results.at("bootproject"), "ok");
  EXPECT_NE(run.out.find("snapshot saved: " + dir.File("snap")), std::string::npos) << run.out;

  // A second run does not replace it.
  const auto again = tarvo_test::RunTransfer(
      dir, {"-nogui", "-root=" + dir.Path(), "-connect=0", "-snapshot=" + dir.File("snap")});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("exists"), std::string::npos) << again.err;
}
#endif

}  // namespace
