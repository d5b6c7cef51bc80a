// The stall limit on a virtual clock: a transfer that moves is never ended, one that stops
// moving ends once the limit has passed since its last acknowledged or received block.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "plc_session.h"
#include "test_support/hostile_peer.h"
#include "zeldra/clock.h"

using namespace std::chrono_literals;

namespace {

// Each step costs a second of virtual time, as frames of a slow link would.
class SlowSteps : public tarvoctl::StallProgress {
 public:
  SlowSteps(CPcos& channel, zeldra::ManualClock& clock)
      : StallProgress(channel, clock), clock_(clock) {}
  bool StepProgress(int position, const char* activity) override {
    clock_.Advance(1s);
    ++steps;
    return StallProgress::StepProgress(position, activity);
  }
  int steps = 0;

 private:
  zeldra::ManualClock& clock_;
};

}  // namespace

TEST(TarvoctlStall, EndsAStalledTransferAfterTheLimitOnly) {
  std::vector<uint8_t> project(3000, 0x5A);
  struct Row {
    hostile::Rule rule;
    double limit;
    int result;
    uint64_t moved;
  };
  for (const Row& row : {Row{{86, hostile::Mode::kBusy, 3}, 30, 1, 512},
                         Row{{86, hostile::Mode::kEmptyMore, 4}, 30, 1, 768},
                         Row{{86, hostile::Mode::kBusy, 3, 20}, 30, 0, 3000},
                         Row{{99, hostile::Mode::kSilent}, 30, 0, 3000}}) {
    hostile::Peer peer;
    peer.SetBootProject(project);
    peer.AddRule(row.rule);
    zeldra::ManualClock clock;
    tarvoctl::PlcSession session(clock);
    ASSERT_TRUE(session.Open("plc : " + peer.LinkParameters() + " : SOCOMM.DLL"));
    SlowSteps progress(session.Channel(), clock);
    progress.SetLimit(row.limit);
    session.Channel().SetProgressCallback(progress);
    const auto start = clock.Elapsed();
    std::vector<uint8_t> back;
    EXPECT_EQ(session.Channel().UploadBootProject(back, 64u << 20, 1), row.result);
    EXPECT_EQ(progress.Stalled(), row.result == 1);
    EXPECT_EQ(session.Channel().TransferredBytes(), row.moved);
    // Ended within the limit and a few steps after the last progress.
    EXPECT_LE(clock.Elapsed() - start, 45s);
  }
}

TEST(TarvoctlStall, NoLimitAndOptions) {
  zeldra::ManualClock clock;
  CPcos channel(&clock);
  tarvoctl::StallProgress progress(channel, clock);
  progress.SetLimit(0);
  progress.BeginProgress(32);
  clock.Advance(std::chrono::hours(10));
  EXPECT_TRUE(progress.StepProgress(1, "x"));

  std::vector<std::string> args = {"f", "--stall", "2.5", "--no-wait"};
  double seconds = 30;
  EXPECT_TRUE(tarvoctl::TakeSecondsOption(args, "--stall", seconds));
  EXPECT_EQ(seconds, 2.5);
  EXPECT_TRUE(tarvoctl::TakeFlag(args, "--no-wait"));
  EXPECT_EQ(args, std::vector<std::string>{"f"});
  for (const char* bad : {"-1", "x", ""}) {
    std::vector<std::string> more = {"--stall", bad};
    EXPECT_FALSE(tarvoctl::TakeSecondsOption(more, "--stall", seconds)) << bad;
  }
  std::vector<std::string> missing = {"--stall"};
  EXPECT_FALSE(tarvoctl::TakeSecondsOption(missing, "--stall", seconds));
}
