// The simulated compact drive's scenario entry, the shipped scenario, and the MCP's own rules
// (B and D agree when a command completes; the cam commits only when whole).
#include <unistd.h>

#include <cstdlib>

#include "sim/compact/compact_scenario.h"
#include "sim/devices.h"
#include "sim/scenario.h"
#include "test_support/updown_fixture.h"

namespace {

using namespace updown_test;
using tarvo::sim::McpCommandFault;
using tarvo::sim::McpUploadFault;

// Scenario files name the device types of every device folder.
const bool kDeviceTypes = (tarvo::sim::RegisterDeviceTypes(), true);

// The good entry gives nearly every key a value, so a key the parser skips or mixes up shows as a
// wrong field. The bad list then checks that errors are reported through the result and not
// dropped.
TEST(CompactScenario, ParsesTheMcpAndRejectsBadEntries) {
  const auto r = tarvo::sim::ParseCompactConfig(
      R"({"type": "compact-drive", "tpx": "d.tpx", "powerUnit": "PU",
          "mcp": {"replyReads": 3, "busyReads": 1, "recordStatus": 4128, "options": 7,
                  "camSize": 1000, "camState": 2048, "image": "48001b00", "cam": [1, 2, 3],
                  "camOffset": 9, "camRequests": 2, "camLocked": true, "dsvBusyReads": -1,
                  "commandFaults": [{"command": 10, "argument": 33, "kind": "stall",
                                     "skip": 1, "count": 2}],
                  "uploadFaults": [{"request": 2, "block": 3, "kind": "refuse"}],
                  "refuseDownloadBlocks": [4]}})",
      "/base");
  ASSERT_TRUE(r.ok) << r.error;
  // A relative definition path is resolved against the base directory: "d.tpx" with "/base" gives
  // "/base/d.tpx".
  EXPECT_EQ(r.config.drive.tpx, "/base/d.tpx");
  // The entry names neither controllerType nor firmwareId, so these two checks cover the defaults.
  EXPECT_EQ(r.config.drive.controllerType, 3000);
  EXPECT_EQ(r.config.drive.firmwareId, 1363);
  const auto& m = r.config.mcp;
  EXPECT_EQ(m.replyReads, 3);
  EXPECT_EQ(m.recordStatus, 4128u);
  // The hex text becomes bytes in the order written, two digits each, and lower-case digits are
  // accepted: "48001b00" gives 48 00 1B 00.
  EXPECT_EQ(m.image, (std::vector<uint8_t>{0x48, 0, 0x1B, 0}));
  EXPECT_EQ(m.cam, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_TRUE(m.camLocked);
  // The size is asserted, not just expected, because the next lines index element 0.
  ASSERT_EQ(m.commandFaults.size(), 1u);
  EXPECT_EQ(m.commandFaults[0].kind, McpCommandFault::Kind::kStall);
  EXPECT_EQ(*m.commandFaults[0].argument, 33u);
  ASSERT_EQ(m.uploadFaults.size(), 1u);
  EXPECT_EQ(m.uploadFaults[0].kind, McpUploadFault::Kind::kRefuse);
  EXPECT_EQ(m.refuseDownloadBlocks, (std::vector<int>{4}));

  // Each text breaks one rule, among them an unknown key, an odd number of hex digits, a negative
  // cam value, a number where a bool belongs, and 70000, which does not fit the 16-bit controller
  // type.
  const char* bad[] = {
      "[]",
      R"({"mcp": []})",
      R"({"tpx": "a", "mcp": {"colour": 1}})",
      R"({"tpx": "a", "mcp": {"image": "4"}})",
      R"({"tpx": "a", "mcp": {"image": "zz"}})",
      R"({"tpx": "a", "mcp": {"cam": [-1]}})",
      R"({"tpx": "a", "mcp": {"commandFaults": [{"command": 3, "kind": "late"}]}})",
      R"({"tpx": "a", "mcp": {"uploadFaults": {}}})",
      R"({"tpx": "a", "mcp": {"camLocked": 1}})",
      R"({"tpx": "a", "controllerType": 70000})",
  };
  for (const char* text : bad) {
    const auto b = tarvo::sim::ParseCompactConfig(text, "/base");
    EXPECT_FALSE(b.ok) << text;
    EXPECT_FALSE(b.error.empty()) << text;
  }
}

class CompactSim : public DriveSim {};

TEST_F(CompactSim, TheShippedScenarioRunsAndTheMcpAnswers) {
  const char* source = std::getenv("TARVO_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const auto r =
      tarvo::sim::LoadScenarioFile(std::string(source) + "/sim/scenarios/compact-drive.json");
  ASSERT_TRUE(r.ok) << r.error;
  // The shipped TPX is the built-in one.
  EXPECT_EQ(ReadFile(std::string(source) + "/sim/compact/compact-drive.tpx"),
            tarvo::sim::kBuiltInCompactTpx);
  sim_ = std::make_unique<tarvo::sim::Simulator>(r.scenario);
  // Port 0 lets the system pick a free port, so the real number has to be asked for before the
  // link parameters are built and the channel reconnects.
  ASSERT_TRUE(sim_->StartTcp(0));
  linkParameters_ = "-ip 127.0.0.1 -p " + std::to_string(sim_->Port());
  Reconnect();
  uint16_t lc = 0, sw = 0, id = 0, fw = 0, table = 0;
  std::string pu;
  ASSERT_EQ(CUpDown::TesteTarvoDrive(Channel(), lc, sw, id, fw, table, pu), 0);
  EXPECT_EQ(lc, 3000);
  EXPECT_EQ(id, 1363);

  // Command 15 on the default addresses: B holds the options in the same fetch that shows
  // D = 0x100F.
  ASSERT_EQ(Channel().WriteVariable(10010608, 15, 2, CPcos::BEREICH_DRIVE, 'M', 8), 0);
  const CPcos::StructParamDef defs[] = {{10010604, CPcos::BEREICH_DRIVE, 4, 'M', 8},
                                        {10010612, CPcos::BEREICH_DRIVE, 2, 'M', 8}};
  int handle = 0;
  ASSERT_EQ(Channel().InitReading(defs, 2, handle), 0);
  uint32_t v[2] = {};
  int fetches = 0;
  // Both words come from one fetch, so they can be compared as a pair. Until the second shows
  // 0x100F (4096 + 15) the first must still be 0, and the limit of 10 ends the loop if no reply
  // comes.
  do {
    ASSERT_EQ(Channel().ReadVariables(v, 2, handle), 0);
    ++fetches;
    if (v[1] != 0x100F) {
      EXPECT_EQ(v[0], 0u);
    }
  } while (v[1] != 0x100F && fetches < 10);
  // One fetch without the reply, then one with it; a different count means the reply timing has
  // changed.
  EXPECT_EQ(fetches, 2);
  EXPECT_EQ(v[0], 305419896u);
}

TEST_F(CompactSim, TheCamCommitsOnlyWhenWhole) {
  TpxBuilder tpx;
  tpx.controllerType = 3000;
  tpx.AddStatusBlock();
  tpx.Write(Path("drive.tpx"));
  tarvo::sim::CompactConfig config;
  config.drive.tpx = Path("drive.tpx");
  // With no reads to wait for, the reply stands as soon as the command write returns. The checks
  // below depend on that, since they look at the device directly and do not poll.
  config.mcp.replyReads = 0;
  config.mcp.cam = {5, 6};
  std::string error;
  auto device = tarvo::sim::CompactDevice::Create(config, error);
  ASSERT_TRUE(device) << error;
  // Two values are configured, yet the cam has its full 512 entries.
  EXPECT_EQ(device->Cam().size(), 512u);
  sim_ = std::make_unique<tarvo::sim::Simulator>();
  sim_->AddDevice(device);
  ASSERT_TRUE(sim_->StartTcp(0));
  linkParameters_ = "-ip 127.0.0.1 -p " + std::to_string(sim_->Port());
  Reconnect();
  // An ASSERT inside the lambda leaves only the lambda, so a failed write is recorded while the
  // test runs on.
  const auto word = [&](uint32_t address, uint32_t value, unsigned size) {
    ASSERT_EQ(Channel().WriteVariable(address, value, size, CPcos::BEREICH_DRIVE, 'M', 8), 0);
  };
  word(10010604, 0, 4);  // B = 0: open
  // The argument has to be in place before this write, because writing the command word is what
  // starts the command.
  word(10010608, 30, 2);
  EXPECT_EQ(device->Word('B'), 0x402u);
  word(10010608, 4, 2);
  ASSERT_EQ(Channel().WriteStringVariable(10020500, std::string(80, '1').c_str(), 85,
                                          CPcos::BEREICH_DRIVE, 'M'),
            0);
  // The 80 characters lower the count by 20, one for every four characters: 1026 becomes 1006, so
  // the cam is far from whole.
  EXPECT_EQ(device->Word('B'), 0x402u - 20);
  word(10010604, 2, 4);  // unlock after one block: nothing committed
  word(10010608, 30, 2);
  EXPECT_EQ(device->Cam()[0], 5u);
  EXPECT_FALSE(device->CamLocked());
  // Commands 30, 4 and 30 are listed; the block write adds none. The last entry keeps the argument
  // 2 it was started with.
  EXPECT_EQ(device->Commands().size(), 3u);
  EXPECT_EQ(device->Commands()[2].b, 2u);
}

}  // namespace
