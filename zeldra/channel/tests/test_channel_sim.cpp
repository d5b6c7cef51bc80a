// The channel core through the real socomm driver against tarvo-sim: blocking and background
// login, keep-alive cadence with the PLC's state, logout on close, and a PLC that drops the
// link.
#include <memory>
#include <string>

#include "sim/simulator.h"
#include "test_support.h"

using testing_support::Eventually;
using testing_support::TestClock;
using namespace std::chrono_literals;
using tarvo::sim::PlcState;
using tarvo::sim::Simulator;

namespace {

// The id handed to OpenChannel comes back as the sink's first argument; the sink drops other ids,
// so only state notifications are recorded.
constexpr unsigned kMessage = 1026;

class ChannelSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Started before the parameters are built, because the port number in them is read back from
    // the running simulator.
    ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
    params = "-ip 127.0.0.1 -p " + std::to_string(sim.Port()) + " -TO2000";
    channel = std::make_unique<CPcos>(&clock);
    channel->SetNotificationSink([this](unsigned m, uintptr_t, intptr_t l) {
      std::lock_guard<std::mutex> g(mutex);
      if (m == kMessage) {
        states.push_back(l);
      }
    });
    // The worker must already be waiting on the clock, or the first Advance in Period could come
    // before there is a sleeper to wake.
    ASSERT_TRUE(clock.AwaitEntries(1));
  }
  // The sink uses mutex and states, which are declared after channel and so would be destroyed
  // before it; resetting here ends the channel while both still exist.
  void TearDown() override { channel.reset(); }

  std::vector<intptr_t> States() {
    std::lock_guard<std::mutex> g(mutex);
    return states;
  }

  // One worker period; returns when the worker sleeps again.
  void Period() {
    // Read before the advance: a fast worker could otherwise be counted already, and the wait
    // would be for one entry too many.
    const int entries = clock.Entries();
    clock.Advance(500ms);
    ASSERT_TRUE(clock.AwaitEntries(entries + 1));
  }

  Simulator sim;
  std::string params;
  TestClock clock;
  std::unique_ptr<CPcos> channel;
  std::mutex mutex;
  std::vector<intptr_t> states;
};

TEST_F(ChannelSimTest, KeepAliveCarriesThePlcStateAndCloseLogsOut) {
  ASSERT_EQ(channel->OpenChannel("SOCOMM.DLL", params.c_str(), kMessage, 1), 0);
  EXPECT_TRUE(sim.LoggedIn());
  sim.SetState(static_cast<uint8_t>(PlcState::kRun));
  Period();
  sim.SetState(static_cast<uint8_t>(PlcState::kStop));
  Period();
  // One notification per period: 2 for kRun, then 4 for kStop. The login adds none.
  EXPECT_EQ(States(), (std::vector<intptr_t>{2, 4}));
  EXPECT_EQ(channel->CloseChannel(), 0);
  EXPECT_FALSE(sim.LoggedIn());
  EXPECT_EQ(States().back(), 0);

  std::vector<uint8_t> services;
  for (const auto& f : sim.FrameLog()) {
    services.push_back(f.service);
    EXPECT_TRUE(f.check_ok);
  }
  // Login 13, one keep-alive 10 for each of the two periods, logout 14.
  EXPECT_EQ(services, (std::vector<uint8_t>{13, 10, 10, 14}));
  EXPECT_EQ(sim.Counters().ProtocolErrors(), 0u);
}

TEST_F(ChannelSimTest, BackgroundLoginThenDroppedLinkClosesTheChannel) {
  ASSERT_EQ(channel->OpenChannel("SOCOMM.DLL", params.c_str(), kMessage, 0), 0);
  // With 0 as last argument the open returns before the login is done, so its result is polled
  // for.
  ASSERT_TRUE(Eventually([&] { return channel->IsBusy() == 0; }));
  ASSERT_TRUE(channel->IsLoggedIn());
  EXPECT_EQ(channel->GetLastCommErrorMessage(), "LogIn successfull");

  sim.DropClient();
  // The loss shows only once the worker has run its next period.
  Period();
  EXPECT_FALSE(channel->IsLoggedIn());
  EXPECT_EQ(channel->GetLastCommErrorCode(), 1);
  EXPECT_EQ(channel->GetLastCommErrorMessage(), "link broken, channel closed");
  ASSERT_FALSE(States().empty());
  EXPECT_EQ(States().back(), 0);
  PLCState state{};
  EXPECT_EQ(channel->GetPLCState1(&state), 2);
  EXPECT_EQ(channel->SetPLCState(1), 2);

  // The channel opens again on a new connection.
  ASSERT_EQ(channel->OpenChannel("SOCOMM.DLL", params.c_str(), kMessage, 1), 0);
  EXPECT_EQ(channel->CloseChannel(), 0);
}

}  // namespace
