/*
 * Runs the command channel against a simulated master module in the same process, over a real
 * local TCP connection. Start turns a JSON configuration into a device, puts it in a simulator on
 * a free port, opens the channel to it and builds the command channel on top; log lines, progress
 * and pump calls then land in members the tests inspect. TearDown takes this apart in the opposite
 * order, and a test may call it and then Start again to get a fresh master.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fieldbus_fixture.h"
#include "sim/master/master_device.h"
#include "sim/simulator.h"
#include "transfer/fieldbus/emx2_cmd_channel.h"
#include "zeldra/clock.h"

namespace fieldbus_test {

// tarvo-sim in process with a master module, a logged-in channel on a virtual clock and the
// command channel with its progress view and log.
class MasterSim : public ::testing::Test {
 protected:
  // The command channel holds raw pointers to pcos_ and progress_, so it must go first, and the
  // connection closes before the simulator stops. The null checks let this run before any Start
  // and again after a test has called it itself.
  void TearDown() override {
    cmd_.reset();
    if (pcos_) pcos_->CloseChannel();
    pcos_.reset();
    if (sim_) sim_->Stop();
  }

  void Start(const std::string& masterJson = "{}") {
    std::string error;
    auto config = tarvo::sim::ParseMasterConfig(masterJson, dir_.Path(), error);
    ASSERT_TRUE(config) << error;
    master_ = std::make_shared<tarvo::sim::MasterDevice>(*config);
    sim_ = std::make_unique<tarvo::sim::Simulator>();
    sim_->AddDevice(master_);
    ASSERT_TRUE(sim_->StartTcp(0)) << sim_->ErrorText();
    pcos_ = std::make_unique<CPcos>(&clock_);
    const std::string link = "-ip 127.0.0.1 -p " + std::to_string(sim_->Port()) + " -TO 2000";
    ASSERT_EQ(pcos_->OpenChannel("SOCOMM.DLL", link.c_str(), 0, 1), 0)
        << pcos_->GetLastCommErrorMessage();
    cmd_ = std::make_unique<transfer::fieldbus::COnlineEmx2CmdChannel>(
        pcos_.get(), transfer::fieldbus::MasterWindowBase(config->slot), token_);
    ASSERT_EQ(cmd_->InitResult(), 0);
    cmd_->SetProgress(&progress_);
    cmd_->SetLog([this](const std::string& line) { log_.push_back(line); });
    // From pump number abortAfterPumps_ on, every pump raises the flag again, so a test that
    // resets the abort must also put the threshold back to -1, which turns this off.
    cmd_->SetPump([this] {
      ++pumps_;
      if (abortAfterPumps_ >= 0 && pumps_ >= abortAfterPumps_) progress_.RequestAbort();
    });
  }

  // A plain object of the master.
  void Put(uint16_t index, uint8_t sub, std::vector<uint8_t> value, uint32_t size = 0,
           uint8_t access = 3) {
    // A size of 0 stands for the length of the value. The copy into o.value must come before the
    // move into o.initial.
    tarvo::sim::MasterObject o;
    o.size = size != 0 ? size : static_cast<uint32_t>(value.size());
    o.value = value;
    o.initial = std::move(value);
    o.access = access;
    master_->SetObject(index, sub, o);
  }

  bool LogHas(const std::string& line) const {
    for (const auto& l : log_) {
      if (l == line) return true;
    }
    return false;
  }

  TempDir dir_;
  zeldra::ManualClock clock_;
  transfer::CChannelToken token_;
  std::shared_ptr<tarvo::sim::MasterDevice> master_;
  std::unique_ptr<tarvo::sim::Simulator> sim_;
  std::unique_ptr<CPcos> pcos_;
  std::unique_ptr<transfer::fieldbus::COnlineEmx2CmdChannel> cmd_;
  transfer::fieldbus::CFieldbusProgress progress_;
  std::vector<std::string> log_;
  int pumps_ = 0;
  int abortAfterPumps_ = -1;
};

// The i >> 8 term keeps blocks of 256 bytes from being equal: with seed 3, byte 0 is 3 and byte
// 256 is 4, so a segment stored at the wrong offset shows up.
inline std::vector<uint8_t> Pattern(size_t n, unsigned seed = 3) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
  return v;
}

}  // namespace fieldbus_test
