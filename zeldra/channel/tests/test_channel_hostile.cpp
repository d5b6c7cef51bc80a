// The channel against a PLC that answers late, twice, never, busy for ever or with refusals,
// through the real socket driver: every multi-frame service either ends with the right data
// or fails with a reason, and the status of every frame of the call stays visible.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_support/hostile_peer.h"
#include "zeldra/channel/pcos.h"
#include "zeldra/clock.h"

using hostile::Mode;
using hostile::Rule;
using namespace std::chrono_literals;

namespace {

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + i / 256);
  return v;
}

// Ends a transfer after `limit` steps, as a caller's stall check would.
class StepLimit : public CPcos::CProgressCallback {
 public:
  explicit StepLimit(int limit) : limit_(limit) {}
  void BeginProgress(int) override {}
  bool StepProgress(int, const char*) override { return ++steps < limit_; }
  void EndProgress() override {}
  int steps = 0;

 private:
  int limit_;
};

class HostileChannel : public ::testing::Test {
 public:
  void Open() {
    channel = std::make_unique<CPcos>(&clock);
    ASSERT_EQ(channel->OpenChannel("SOCOMM.DLL", peer->LinkParameters().c_str(), 0, 1), 0)
        << channel->GetLastCommErrorMessage();
    channel->SetProgressCallback(limit);
  }
  void TearDown() override {
    if (channel) channel->CloseChannel();
  }
  std::string Text() const { return channel->GetLastCommErrorMessage(); }

  zeldra::ManualClock clock;
  // A new peer for the next row, the channel closed first.
  void Fresh() {
    if (channel) channel->CloseChannel();
    channel.reset();
    peer = std::make_unique<hostile::Peer>();
  }

  std::unique_ptr<hostile::Peer> peer = std::make_unique<hostile::Peer>();
  StepLimit limit{400};
  std::unique_ptr<CPcos> channel;
};

}  // namespace

// Stale and duplicated answers in the multi-frame services: skipped, never taken as data.
TEST_F(HostileChannel, StaleAndDuplicatedAnswersAreSkipped) {
  const auto project = Pattern(3000);
  struct Row {
    const char* name;
    Rule rule;
    std::function<void(HostileChannel&)> check;
  };
  const Row rows[] = {
      {"upload block", Rule{86, Mode::kDuplicate, 2, 1},
       [&](HostileChannel& t) {
         std::vector<uint8_t> back;
         ASSERT_EQ(t.channel->UploadBootProject(back, 64u << 20, 1), 0) << t.Text();
         EXPECT_EQ(back, project);
         EXPECT_EQ(t.Text(), "plcUploadFile() ok");
       }},
      {"upload end", Rule{87, Mode::kDuplicate, 1, 1},
       [&](HostileChannel& t) {
         std::vector<uint8_t> buffer(4000);
         uint32_t length = 4000;
         ASSERT_EQ(t.channel->UploadBootProject(buffer.data(), length, 1), 0) << t.Text();
         EXPECT_EQ(length, 3000u);
         buffer.resize(length);
         EXPECT_EQ(buffer, project);
       }},
      {"download blocks", Rule{81, Mode::kDuplicate, 2, 3},
       [&](HostileChannel& t) {
         const auto other = Pattern(1000);
         ASSERT_EQ(t.channel->SendBootProject(other.data(), 1000, 1), 0) << t.Text();
         EXPECT_EQ(t.Text(), "plcSendBootProject() ok");
         EXPECT_EQ(t.peer->BootProject(), other);
       }},
      {"download end and activate", Rule{83, Mode::kDuplicate, 1, 1},
       [&](HostileChannel& t) {
         ASSERT_EQ(t.channel->SendFile(project.data(), 700, "a.bin", 0), 0) << t.Text();
         EXPECT_EQ(t.Text(), "plcSendBootProject() ok");
       }},
      {"flash directory", Rule{86, Mode::kDuplicate, 3, 0},
       [&](HostileChannel& t) {
         t_FlashFileDirectory dir{};
         ASSERT_EQ(t.channel->UploadFlashFileDirectory(&dir, 1), 0) << t.Text();
         EXPECT_EQ(dir.fileCount, 1u);
         EXPECT_STREQ(dir.entries[0].name, "cam.bin");
         EXPECT_EQ(dir.entries[0].size, 900u);
       }},
      {"missing block answer", Rule{86, Mode::kStaleOnly, 2, 1},
       [&](HostileChannel& t) {
         std::vector<uint8_t> back;
         EXPECT_EQ(t.channel->UploadBootProject(back, 64u << 20, 1), -2);
         EXPECT_EQ(t.Text(), "no response");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    peer->SetBootProject(project);
    peer->SetFlashFile("cam.bin", std::vector<uint8_t>(900, 0x42), 900);
    peer->AddRule(row.rule);
    Open();
    row.check(*this);
  }
}

// A refusal in an earlier frame stays visible after later frames succeeded.
TEST_F(HostileChannel, WorstStatusOfTheCall) {
  peer->AddRule(Rule{32, Mode::kStatus, 2, 1, 0x20, 0x01});
  peer->AddRule(Rule{81, Mode::kStatus, 3, 1, 0x20, 0x01});
  Open();
  std::vector<CPcos::StructParamDef> defs;
  std::vector<uint32_t> values;
  for (uint32_t i = 0; i < 30; ++i) {
    defs.push_back({100 + 4 * i, CPcos::BEREICH_DRIVE, 4, 'M', 8});
    values.push_back(i);
  }
  // Twelve 4-byte elements fit a frame: the second frame (elements 12 to 23) is refused.
  ASSERT_EQ(channel->WriteVariables(defs.data(), values.data(), 30), 0);
  CPcos::CallStatus call = channel->GetLastCallStatus();
  EXPECT_EQ(call.worst & CPcos::kRefusalBits, 0x20);
  EXPECT_EQ(call.firstRefused, 12);
  EXPECT_EQ(call.answers, 3);

  const auto project = Pattern(1000);
  ASSERT_EQ(channel->SendBootProject(project.data(), 1000, 1), 0);
  EXPECT_EQ(Text(), "plcSendBootProject() ok");
  call = channel->GetLastCallStatus();
  EXPECT_EQ(call.firstRefused, 2);
  EXPECT_EQ(call.refusedStatus, 0x20);

  // A refused end request: no block to name, the bits still show.
  peer->AddRule(Rule{82, Mode::kStatus, 2, 1, 0x40, 0});
  ASSERT_EQ(channel->SendBootProject(project.data(), 1000, 1), 0);
  call = channel->GetLastCallStatus();
  EXPECT_EQ(call.firstRefused, -1);
  EXPECT_EQ(call.worst & 0x40, 0x40);

  // A clean call clears it.
  ASSERT_EQ(channel->WriteVariables(defs.data(), values.data(), 5), 0);
  EXPECT_EQ(channel->GetLastCallStatus().worst, 0);
  EXPECT_EQ(channel->GetLastCallStatus().firstRefused, -1);
}

// A PLC busy for ever or announcing empty data for ever keeps the transfer asking until the
// caller's progress callback ends it; no step is left without a call to the callback.
TEST_F(HostileChannel, EndlessAnswersAreEndedThroughTheProgressCallback) {
  struct Row {
    const char* name;
    Rule rule;
    std::function<int(CPcos&)> call;
  };
  const auto project = Pattern(600);
  const Row rows[] = {
      {"busy 81", Rule{81, Mode::kBusy},
       [&](CPcos& c) { return c.SendBootProject(project.data(), 600, 1); }},
      {"busy 86", Rule{86, Mode::kBusy},
       [&](CPcos& c) {
         std::vector<uint8_t> back;
         return c.UploadBootProject(back, 64u << 20, 1);
       }},
      {"busy 88", Rule{88, Mode::kBusy}, [&](CPcos& c) { return c.RemoveBootProject(1); }},
      {"empty more data 86", Rule{86, Mode::kEmptyMore},
       [&](CPcos& c) {
         std::vector<uint8_t> back;
         return c.UploadBootProject(back, 64u << 20, 1);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    peer->SetBootProject(project);
    peer->AddRule(row.rule);
    limit = StepLimit(200);
    const auto before = clock.Elapsed();
    Open();
    EXPECT_EQ(row.call(*channel), 1);
    EXPECT_EQ(limit.steps, 200);
    EXPECT_EQ(channel->TransferredBytes(), 0u);
    // The only pauses are the removal's 10 ms between repetitions.
    EXPECT_LE(clock.Elapsed() - before, 3s);
  }
}

// A size the PLC announces does not decide the memory taken: the upload grows with the data.
TEST_F(HostileChannel, UploadGrowsWithTheDataNotWithTheAnnouncedSize) {
  peer->SetFlashFile("big.bin", Pattern(900), 0xFFFFFFFF);
  Open();
  std::vector<uint8_t> back;
  ASSERT_EQ(channel->UploadFile(back, 0xFFFFFFFF, "big.bin", 1), 0) << Text();
  EXPECT_EQ(back, Pattern(900));
  EXPECT_LT(back.capacity(), size_t{1} << 20);
  EXPECT_EQ(channel->TransferredBytes(), 900u);
  // Capacity still bounds it.
  ASSERT_EQ(channel->UploadFile(back, 500, "big.bin", 1), 0);
  EXPECT_EQ(back.size(), 500u);
  EXPECT_EQ(Text(), "not enought buffer");
}

// The login answer's status is the open's call status: a refusing device or an echoing line
// shows there.
TEST_F(HostileChannel, LoginAnswerStatusIsKept) {
  struct Row {
    Rule rule;
    uint8_t worst;
  };
  for (const Row& row : {Row{Rule{13, Mode::kStatus, 1, 0, 0x40, 0}, 0x40},
                         Row{Rule{13, Mode::kEcho}, 13}, Row{Rule{99, Mode::kSilent}, 0}}) {
    Fresh();
    peer->AddRule(row.rule);
    Open();
    EXPECT_EQ(channel->GetLastCallStatus().worst, row.worst);
    EXPECT_EQ(channel->GetLastCallStatus().answers, 1);
  }
}
