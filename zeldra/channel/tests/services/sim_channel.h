#pragma once

// A channel logged in to an in-process simulator through the real socket driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sim/simulator.h"
#include "test_support/wait.h"
#include "zeldra/channel/pcos.h"
#include "zeldra/clock.h"

class SimChannel : public ::testing::Test {
 protected:
  explicit SimChannel(tarvo::sim::Scenario scenario = {}) : sim(scenario), channel(&clock) {}

  void SetUp() override {
    ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
    // The worker logs in; on the manual clock it then waits for time that only the tests'
    // own pauses advance, so no keep-alive crosses a test's frames.
    ASSERT_EQ(channel.OpenChannel("SOCOMM.DLL", LinkParameters().c_str(), 0, 0), 0)
        << channel.GetLastCommErrorMessage();
    tarvo_test::Eventually([&] { return channel.IsBusy() == 0; }, std::chrono::seconds(5));
    ASSERT_TRUE(channel.IsLoggedIn()) << channel.GetLastCommErrorMessage();
    sim.ClearFrameLog();
  }

  void TearDown() override { channel.CloseChannel(); }

  std::string LinkParameters(int timeoutMs = 1000) const {
    return "-ip 127.0.0.1 -p " + std::to_string(sim.Port()) + " -TO" + std::to_string(timeoutMs);
  }

  // Requests of one service received since the log was cleared.
  std::vector<tarvo::sim::LoggedFrame> Frames(int service) const {
    std::vector<tarvo::sim::LoggedFrame> out;
    for (const auto& f : sim.FrameLog()) {
      if (f.service == service) out.push_back(f);
    }
    return out;
  }

  // Requests other than keep-alives since the log was cleared.
  std::vector<tarvo::sim::LoggedFrame> ServiceFrames() const {
    std::vector<tarvo::sim::LoggedFrame> out;
    for (const auto& f : sim.FrameLog()) {
      if (f.service != 10) out.push_back(f);
    }
    return out;
  }

  std::string LastText() const { return channel.GetLastCommErrorMessage(); }
  int LastCode() const { return channel.GetLastCommErrorCode(); }

  static std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 7) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
    return v;
  }

  tarvo::sim::Simulator sim;
  zeldra::ManualClock clock;
  CPcos channel;
};
