// The tarvo-sim program as other tests and the demo start it: ready line, a client, signals.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "sim/tests/frame_client.h"
#include "tarvo_version.h"
#include "test_support/subprocess.h"
#include "test_support/temp_folder.h"

using namespace simtest;

namespace {

std::string Program() { return tarvo_test::BuiltProgram("tarvo-sim"); }

TEST(SimProgram, ServesAndStopsOnSignals) {
  // Both signals must lead to an orderly end with exit code 0, each tried on a fresh process.
  for (int sig : {SIGTERM, SIGINT}) {
    tarvo_test::Child sim;
    ASSERT_TRUE(sim.Start(Program(), {"--port", "0", "--scenario",
                                      tarvo_test::SourceDir() + "sim/scenarios/plc-stop.json"}));
    // Port 0 lets the system choose a free port, so the printed line is the only source of the
    // number. It also tells that connecting may begin.
    const std::string line = sim.ReadLine();
    const std::string prefix = "tarvo-sim: listening on 127.0.0.1:";
    // rfind with position 0 matches only at the start of the line, so it works as a prefix test.
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const int port = std::stoi(line.substr(prefix.size()));
    FrameClient c;
    ASSERT_TRUE(c.Connect(static_cast<uint16_t>(port)));
    ASSERT_TRUE(c.Call(13));
    const auto k = c.Call(10);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->data.at(0), 4) << "the scenario's state";
    c.Close();
    sim.Signal(sig);
    EXPECT_EQ(sim.Wait(), 0);
  }
}

TEST(SimProgram, ASilentClientIsDroppedAfterTheIdleTimeOut) {
  tarvo_test::Child sim;
  ASSERT_TRUE(sim.Start(Program(), {"--port", "0", "--idle-timeout", "1"}));
  const std::string line = sim.ReadLine();
  const std::string prefix = "tarvo-sim: listening on 127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const auto port = static_cast<uint16_t>(std::stoi(line.substr(prefix.size())));
  FrameClient silent;
  ASSERT_TRUE(silent.Connect(port));
  // Only the first three bytes of a head: the limit must also end a client that has begun a frame
  // and then stops.
  ASSERT_TRUE(silent.SendRaw({0xCC, 0x01, 0x00}));
  // Three seconds leave ample room over the one-second limit given on the command line.
  EXPECT_TRUE(silent.PeerClosed(std::chrono::milliseconds(3000)));
  FrameClient next;
  ASSERT_TRUE(next.Connect(port));
  EXPECT_TRUE(next.Call(10)) << "served once the silent client is gone";
  next.Close();
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
}

// Arguments that cannot be accepted, such as port 70000 above 65535, end with code 2. Well-formed
// ones that fail when used, such as a missing scenario file, end with code 1. In both cases the
// line read is empty.
TEST(SimProgram, HelpVersionAndBadArguments) {
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string first_line;
  } cases[] = {
      {{"--help"}, 0, "Usage: tarvo-sim [OPTIONS]"},
      {{"--version"}, 0, std::string("tarvo-sim ") + TARVO_VERSION},
      {{"--port", "70000"}, 2, ""},
      {{"--port"}, 2, ""},
      {{"--segment-size", "4"}, 2, ""},
      {{"--idle-timeout", "soon"}, 2, ""},
      {{"--idle-timeout", "-1"}, 2, ""},
      {{"--frobnicate"}, 2, ""},
      {{"--scenario", "/nonexistent.json"}, 1, ""},
      {{"--port", "0", "--bind", "not-an-address"}, 1, ""},
  };
  for (const auto& c : cases) {
    tarvo_test::Child sim;
    ASSERT_TRUE(sim.Start(Program(), c.args));
    // Programs that print nothing must give an empty line here rather than block, since the exit
    // code is collected afterwards.
    const std::string line = sim.ReadLine();
    EXPECT_EQ(sim.Wait(), c.exit_code) << c.args[0];
    EXPECT_EQ(line, c.first_line) << c.args[0];
  }
}

TEST(SimProgram, PtyPrintsTheSlavePath) {
  tarvo_test::Child sim;
  ASSERT_TRUE(sim.Start(Program(), {"--pty"}));
  const std::string line = sim.ReadLine();
  const std::string prefix = "tarvo-sim: listening on /dev/pts/";
  // The number after the prefix differs from run to run, so only the start of the line is
  // compared.
  EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
}

}  // namespace
