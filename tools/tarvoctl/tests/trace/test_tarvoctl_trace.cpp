// tarvoctl's frame trace as a user turns it on: the environment variable TARVO_TRACE (a file,
// or "-" for standard error) and the option --trace show every frame the simulator saw.
#include <gtest/gtest.h>

#include <string>

#include "sim/simulator.h"
#include "test_support/subprocess.h"
#include "test_support/tarvoctl.h"
#include "test_support/temp_folder.h"

namespace {

using tarvo_test::RunProgram;
using tarvo_test::Words;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(TarvoctlTrace, EnvironmentAndOptionShowEveryFrame) {
  tarvo::sim::Simulator sim;
  ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
  const std::string program = std::string(std::getenv("TARVO_BUILD_DIR")) + "/bin/tarvoctl";
  const std::string path = "-c '" + tarvo_test::SimPath(sim.Port()) + "'";
  const tarvo_test::TempFolder dir;
  const std::string file = dir.File("trace");

  tarvo_test::RunOptions traced;
  traced.extraEnv = {"TARVO_TRACE=" + file};
  const std::string status = RunProgram(program, Words(path + " status"), traced).out;
  EXPECT_NE(status.find("state:"), std::string::npos) << "the trace leaves standard output alone";
  const std::size_t frames = sim.FrameLog().size();
  const std::string fromEnv = tarvo_test::ReadFile(file);
  EXPECT_EQ(Count(fromEnv, " tx "), frames) << fromEnv;
  EXPECT_EQ(Count(fromEnv, " rx "), frames);
  EXPECT_EQ(Count(fromEnv, "-- link open\n"), 1u);
  EXPECT_EQ(Count(fromEnv, "-- link close\n"), 1u);
  EXPECT_NE(fromEnv.find("service 11 (get status)"), std::string::npos);

  // --trace - writes to standard error, in the same form.
  const std::string toStderr = RunProgram(program, Words("--trace - " + path + " status")).err;
  EXPECT_EQ(Count(toStderr, " tx "), sim.FrameLog().size() - frames) << toStderr;
  EXPECT_NE(toStderr.find("service 11 (get status)"), std::string::npos);

  EXPECT_EQ(
      RunProgram(program, Words("--trace /no/such/folder/trace " + path + " status")).exitCode, 2);
}

}  // namespace
