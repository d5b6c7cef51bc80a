// End to end: the library's channel with the real socket driver against the simulator. Log in,
// keep-alives about every 500 ms, the status texts, logout on close; and the drive check of an
// empty PLC through the channel's variable services.
#include <gtest/gtest.h>

#include <thread>

#include "sim/simulator.h"
#include "test_support/wait.h"
#include "zeldra/channel/pcos.h"

using namespace std::chrono_literals;
using tarvo::sim::LoggedFrame;
using tarvo::sim::Scenario;
using tarvo::sim::Simulator;

namespace {

std::string Params(const Simulator& sim) {
  return "-ip 127.0.0.1 -p " + std::to_string(sim.Port()) + " -TO2000";
}

std::vector<LoggedFrame> Only(const std::vector<LoggedFrame>& log, uint8_t service) {
  std::vector<LoggedFrame> out;
  for (const auto& f : log) {
    if (f.service == service) out.push_back(f);
  }
  return out;
}

TEST(SimZeldra, SessionThroughTheSocketDriver) {
  Scenario scenario;
  scenario.os_text = "TarvoOS 4.01";
  scenario.type_number = 1276;
  scenario.project_name = "Line4";
  scenario.boot_project_name = "Line4";
  Simulator sim(scenario);
  ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();

  CPcos channel;
  std::mutex m;
  std::vector<intptr_t> states;
  channel.SetNotificationSink([&](unsigned, uintptr_t, intptr_t l) {
    std::lock_guard g(m);
    states.push_back(l);
  });
  ASSERT_EQ(channel.OpenChannel("SOCOMM.DLL", Params(sim).c_str(), 1026, 0), 0);
  tarvo_test::Eventually([&] { return channel.IsBusy() == 0; }, 3s);
  ASSERT_TRUE(channel.IsLoggedIn()) << channel.GetLastCommErrorMessage();
  EXPECT_TRUE(sim.LoggedIn());

  ExtendedPLCState st{};
  ASSERT_EQ(channel.GetPLCState(&st), 0) << channel.GetLastCommErrorMessage();
  EXPECT_STREQ(st.operatingSystem, "TarvoOS 4.01");
  EXPECT_STREQ(st.firmware, "1276.12 TarvoSim");
  EXPECT_STREQ(st.projectName, "Line4");
  EXPECT_STREQ(st.bootProjectName, "Line4");
  EXPECT_EQ(st.flags, 0);

  // Keep-alives from the worker: about every 500 ms, each posting the PLC's state.
  ASSERT_TRUE(sim.WaitForLog([](const auto& log) { return Only(log, 10).size() >= 4; }, 5s));
  const auto keep = Only(sim.FrameLog(), 10);
  // Loose bounds per gap (a frame may be held up on a loaded machine), tighter on the mean.
  for (std::size_t i = 1; i < keep.size(); ++i) {
    const auto gap = keep[i].time - keep[i - 1].time;
    EXPECT_GE(gap, 300ms) << "keep-alive " << i;
    EXPECT_LE(gap, 2000ms) << "keep-alive " << i;
  }
  const auto mean = (keep.back().time - keep.front().time) / static_cast<int>(keep.size() - 1);
  EXPECT_GE(mean, 400ms);
  EXPECT_LE(mean, 1200ms);
  {
    std::lock_guard g(m);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), 2) << "RUN";
  }

  // No drive behind this PLC: the identification words do not answer, the PLC flags an error.
  CPcos::StructParamDef id{10000000, CPcos::BEREICH_DRIVE, 2, 'M', 8};
  int handle = 0;
  ASSERT_EQ(channel.InitReading(&id, 1, handle), 0);
  uint32_t value = 1234;
  ASSERT_EQ(channel.ReadVariables(&value, 1, handle), 0);
  EXPECT_EQ(value, 0u);
  PLCState shortState{};
  ASSERT_EQ(channel.GetPLCState1(&shortState), 0);
  EXPECT_EQ(shortState.flags & 0x20, 0x20);
  uint32_t codes[4] = {};
  EXPECT_EQ(channel.ReadClearPlcErrors(codes, 4), 1);
  EXPECT_EQ(codes[0], 37u);

  EXPECT_EQ(channel.CloseChannel(), 0);
  EXPECT_FALSE(sim.LoggedIn());
  const auto log = sim.FrameLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front().service, 13);
  EXPECT_EQ(log.back().service, 14);
  const auto c = sim.Counters();
  EXPECT_EQ(c.ProtocolErrors(), 0u) << "the channel kept every frame rule";
  EXPECT_EQ(c.unknown_services, 0u);
}

}  // namespace

namespace {

// The same frames over a pseudo-terminal through the serial driver: a boot project travels
// both ways unchanged, bytes such as 0x11, 0x13 and 0x0D included.
TEST(SimZeldra, SerialDriverOnAPseudoTerminal) {
  Simulator sim;
  ASSERT_TRUE(sim.StartPty()) << sim.ErrorText();
  CPcos channel;
  const std::string params = "-dev " + sim.PtyPath() + " -r 115200 -TO2000";
  ASSERT_EQ(channel.OpenChannel("SERCOMM.DLL", params.c_str(), 1026, 1), 0)
      << channel.GetLastCommErrorMessage();
  std::vector<uint8_t> project(700);
  for (std::size_t i = 0; i < project.size(); ++i) {
    project[i] = static_cast<uint8_t>(i % 3 == 0 ? 0x11 : i % 3 == 1 ? 0x13 : i);
  }
  ASSERT_EQ(channel.SendBootProject(project.data(), static_cast<uint32_t>(project.size()), 1), 0);
  EXPECT_EQ(channel.GetLastCommErrorCode(), 0) << channel.GetLastCommErrorMessage();
  EXPECT_EQ(sim.BootProject(), project);
  std::vector<uint8_t> back(4096);
  uint32_t length = static_cast<uint32_t>(back.size());
  ASSERT_EQ(channel.UploadBootProject(back.data(), length, 1), 0);
  back.resize(length);
  EXPECT_EQ(back, project);
  EXPECT_EQ(channel.CloseChannel(), 0);
  EXPECT_EQ(sim.Counters().ProtocolErrors(), 0u);
}

}  // namespace
