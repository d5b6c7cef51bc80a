// The drive's scenario entry: its keys and errors, and a scenario file with a drive behind
// the PLC that the library identifies.
#include "sim/devices.h"
#include "sim/drive/drive_scenario.h"
#include "sim/scenario.h"
#include "test_support/updown_fixture.h"

namespace {

using namespace updown_test;

// Covers the parser alone, with no simulator: one text that sets many keys at once, then a list of
// texts that must each be refused.
TEST(DriveScenario, ParsesEveryKeyAndRejectsBadEntries) {
  const auto r = tarvo::sim::ParseDriveConfig(
      R"({"type": "drive", "tpx": "d.tpx", "controllerType": 3000, "firmwareVersion": 310,
          "powerUnit": "PU", "command": {"startReads": 1, "busyReads": 3, "ignoredClears": 1,
          "outcome": {"1": 1002}}, "dataSets": 3, "activeDataSet": 2, "status87": 4,
          "autotuning": 1, "refuseWrites": [{"key": 1000, "dataSet": -1, "bits": 512}],
          "writeEnableWord": 4660, "values": [{"key": 5, "value": 7}]})",
      "/base");
  ASSERT_TRUE(r.ok) << r.error;
  // The relative path is joined to the base directory passed as second argument, so "d.tpx"
  // becomes "/base/d.tpx".
  EXPECT_EQ(r.config.tpx, "/base/d.tpx");
  EXPECT_EQ(r.config.controllerType, 3000);
  EXPECT_EQ(r.config.firmwareVersion, 310);
  EXPECT_EQ(r.config.busyReads, 3);
  EXPECT_EQ(r.config.outcome.at(1), 1002u);
  EXPECT_EQ(r.config.activeDataSet, 2u);
  ASSERT_EQ(r.config.refuseWrites.size(), 1u);
  EXPECT_EQ(r.config.refuseWrites[0].errorBits, 512u);
  EXPECT_EQ(*r.config.writeEnableWord, 4660u);
  ASSERT_EQ(r.config.values.size(), 1u);
  // The entry has no "dataSet" key, so -1 here is the parser's default.
  EXPECT_EQ(r.config.values[0].dataSet, -1);

  // Each text breaks one rule: not an object, "tpx" missing or not a string, an unknown key, a
  // number beyond 16 bits, a non-numeric outcome key, an object in place of a list, and no JSON at
  // all.
  const char* bad[] = {
      "[]",
      "{}",
      R"({"tpx": 5})",
      R"({"tpx": "a", "colour": 1})",
      R"({"tpx": "a", "controllerType": 70000})",
      R"({"tpx": "a", "command": {"outcome": {"x": 1}}})",
      R"({"tpx": "a", "refuseWrites": {}})",
      "not json",
  };
  for (const char* text : bad) {
    const auto b = tarvo::sim::ParseDriveConfig(text, "/base");
    EXPECT_FALSE(b.ok) << text;
    EXPECT_FALSE(b.error.empty()) << text;
  }
}

class ScenarioDrive : public DriveSim {};

TEST_F(ScenarioDrive, ADriveFromTheDevicesListAnswersTheIdentification) {
  // Registration has to come before ParseScenario, which looks up "drive" by its type name.
  tarvo::sim::RegisterDeviceTypes();
  TpxBuilder tpx;
  tpx.AddStatusBlock();
  tpx.Write(Path("drive.tpx"));
  const std::string json = R"({"devices": [{"type": "drive", "tpx": ")" + Path("drive.tpx") +
                           R"(", "firmwareId": 1392, "powerUnit": "PU 9"}]})";
  const auto r = tarvo::sim::ParseScenario(json, dir_);
  ASSERT_TRUE(r.ok) << r.error;
  sim_ = std::make_unique<tarvo::sim::Simulator>(r.scenario);
  // Port 0 lets the system choose a free port; Port() then gives the number for the link
  // parameters.
  ASSERT_TRUE(sim_->StartTcp(0));
  linkParameters_ = "-ip 127.0.0.1 -p " + std::to_string(sim_->Port());
  Reconnect();
  uint16_t lc = 0, sw = 0, id = 0, fw = 0, table = 0;
  std::string pu;
  EXPECT_EQ(CUpDown::TesteTarvoDrive(Channel(), lc, sw, id, fw, table, pu), 0);
  // The scenario sets no controller type, so 3 comes from the defaults, while 1392 and "PU 9" come
  // from the JSON.
  EXPECT_EQ(lc, 3);
  EXPECT_EQ(id, 1392);
  EXPECT_EQ(pu, "PU 9");

  // An unreadable definition file already fails the parse, before any simulator exists.
  const auto missing =
      tarvo::sim::ParseScenario(R"({"devices": [{"type": "drive", "tpx": "/no/such.tpx"}]})", dir_);
  EXPECT_FALSE(missing.ok);
}

}  // namespace
