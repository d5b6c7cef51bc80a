// The flat function interface: life-cycle edge cases and forwarding to the one channel.
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "sim/simulator.h"
#include "zeldra/channel/oc.h"

#include <gtest/gtest.h>

TEST(FlatInterface, LifeCycleEdges) {
  ASSERT_EQ(ocDeInitialize(), 1);
  EXPECT_EQ(ocCloseChannel(), -1);
  EXPECT_EQ(ocGetLastCommErrorMessage(), nullptr);
  EXPECT_EQ(ocSetPLCState(1), -1);
  ocExtendedPLCState s{};
  EXPECT_EQ(ocGetPLCState(&s), -1);
  char text[8];
  EXPECT_EQ(ocReadStringVariable(0, text, sizeof text, OC_AREA_DRIVE, 'M', 85), -1);

  EXPECT_EQ(ocInitialize(), 1);
  EXPECT_EQ(ocInitialize(), 0);
  ASSERT_NE(ocGetLastCommErrorMessage(), nullptr);
  EXPECT_EQ(ocReadStringVariable(0, nullptr, 8, OC_AREA_DRIVE, 'M', 85), -2);
  EXPECT_EQ(ocSetPLCState(1), 2);  // not logged in
  EXPECT_EQ(ocCloseChannel(), 0);
  EXPECT_STREQ(ocGetLastCommErrorMessage(), "plcCloseChannel() done");
  EXPECT_EQ(ocDeInitialize(), 1);
  EXPECT_EQ(ocDeInitialize(), 1);
  EXPECT_EQ(ocGetLastCommErrorMessage(), nullptr);
}

TEST(FlatInterface, ForwardsToTheChannel) {
  tarvo::sim::Simulator sim;
  ASSERT_TRUE(sim.StartTcp(0));
  const std::string params = "-ip 127.0.0.1 -p " + std::to_string(sim.Port()) + " -TO1000";
  ASSERT_EQ(ocInitialize(), 1);
  ASSERT_EQ(ocOpenChannel("SOCOMM.DLL", params.c_str(), 1026, 1), 0);
  ocExtendedPLCState s{};
  ASSERT_EQ(ocGetPLCState(&s), 0);
  EXPECT_STREQ(s.firmware, "1436.12 TarvoSim");

  const ocParamDef defs[2] = {{8, OC_AREA_DRIVE, 4, 'M', 8}, {12, OC_AREA_DRIVE, 1, 'M', 8}};
  ASSERT_EQ(ocWriteVariable(8, 0x01020304, 4, OC_AREA_DRIVE, 'M', 8), 0);
  ASSERT_EQ(ocWriteVariable(12, 0xFE, 1, OC_AREA_DRIVE, 'M', 8), 0);
  int32_t handle = 0;
  ASSERT_EQ(ocInitReading(defs, 2, &handle), 0);
  EXPECT_EQ(handle, 1);
  uint32_t values[2] = {};
  ASSERT_EQ(ocReadVariables(values, 2, handle), 0);
  EXPECT_EQ(values[0], 0x01020304u);
  EXPECT_EQ(values[1], 0xFFFFFFFEu);

  ASSERT_EQ(ocWriteStringVariable(300, "flat text", 85, OC_AREA_DRIVE, 'M'), 0);
  char small[5] = "zzzz";
  ASSERT_EQ(ocReadStringVariable(300, small, sizeof small, OC_AREA_DRIVE, 'M', 85), 0);
  EXPECT_STREQ(small, "flat");

  const uint8_t project[300] = {1, 2, 3};
  ASSERT_EQ(ocSendBootProject(project, sizeof project, 1), 0);
  EXPECT_STREQ(ocGetLastCommErrorMessage(), "plcSendBootProject() ok");
  ASSERT_EQ(ocSetPLCState(1), 0);
  EXPECT_EQ(sim.State(), 4);
  EXPECT_EQ(ocCloseChannel(), 0);
  EXPECT_EQ(ocDeInitialize(), 1);
}

// A call on another thread never meets a channel destroyed under it: each call sees the channel
// whole or sees none.
TEST(FlatInterface, DestructionWaitsForRunningCalls) {
  std::atomic<bool> done{false};
  std::atomic<int> unexpected{0};
  std::thread caller([&] {
    while (!done) {
      const int state = ocSetPLCState(1);
      const int close = ocCloseChannel();
      if ((state != -1 && state != 2) || (close != -1 && close != 0)) ++unexpected;
      const char* text = ocGetLastCommErrorMessage();
      if (text != nullptr && std::strlen(text) > 100) ++unexpected;
    }
  });
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(ocInitialize(), 1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    EXPECT_EQ(ocDeInitialize(), 1);
  }
  done = true;
  caller.join();
  EXPECT_EQ(unexpected, 0);
}
