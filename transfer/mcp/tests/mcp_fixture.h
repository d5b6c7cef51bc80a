#pragma once

// A simulated PLC with the simulated compact drive behind it, in-process, reached through the
// real socket driver on a virtual clock; a progress recorder and a notice sink.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/compact/compact_device.h"
#include "sim/simulator.h"
#include "test_support/updown_fixture.h"
#include "transfer/mcp/mcp_string.h"
#include "zeldra/notice.h"

namespace mcp_test {

using transfer::mcp::CMcpString;
using updown_test::Def;
using updown_test::TpxBuilder;

class Recorder : public CMcpString::CMcpProgressCallback {
 public:
  void BeginProgress(int steps) override { begun.push_back(steps); }
  // The text is stored before onStep runs, so the hook may change stopAt for this very step. With
  // stopAt at 3, two calls pass and the third refuses; a negative value lets all pass.
  bool StepProgress(int position, const char* text) override {
    positions.push_back(position);
    texts.emplace_back(text);
    if (onStep) onStep(texts.back());
    return stopAt < 0 || static_cast<int>(texts.size()) < stopAt;
  }
  void EndProgress() override { ++ended; }
  void ShowStatus(bool, int, int) override { ++shown; }
  void SetErrorText(const std::string& text) override { error = text; }

  bool Saw(const std::string& text) const {
    for (const auto& t : texts) {
      if (t == text) return true;
    }
    return false;
  }
  std::vector<int> begun;
  std::vector<int> positions;
  std::vector<std::string> texts;
  std::string error;
  int ended = 0;
  int shown = 0;
  int stopAt = -1;
  std::function<void(const std::string&)> onStep;
};

class NoticeRecorder : public zeldra::INoticeSink {
 public:
  void Notice(const std::string& text, zeldra::NoticeSeverity) override { notices.push_back(text); }
  // Answers at once so that a question cannot block a test; the question itself is not recorded.
  zeldra::NoticeAnswer Ask(const std::string&, zeldra::NoticeButtons b) override {
    return zeldra::SafeAnswer(b);
  }
  std::vector<std::string> notices;
};

// Ramp(3) gives 3, 1003, 2003: distinct, non-zero values that expose swapped or missing points.
inline std::vector<uint32_t> Ramp(std::size_t n, uint32_t step = 1000) {
  std::vector<uint32_t> p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<uint32_t>(i) * step + 3;
  return p;
}

class McpSim : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test processes running side by side out of each other's
    // folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("mcp_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    zeldra::SetNoticeSink(&notices_);
  }
  // The sink is detached before notices_ dies, and the channel closes while the simulator still
  // runs. The null checks cover tests that did not get through Start.
  void TearDown() override {
    zeldra::SetNoticeSink(nullptr);
    if (channel_) channel_->CloseChannel();
    channel_.reset();
    if (sim_) sim_->Stop();
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // A TPX with the drive's status block only: the MCP on its default addresses.
  static TpxBuilder PlainTpx() {
    TpxBuilder tpx;
    tpx.controllerType = 3000;
    tpx.AddStatusBlock();
    return tpx;
  }

  // The simulator with the compact drive of `tpx` (written to drive.tpx), no channel yet.
  void StartSimulator(const TpxBuilder& tpx, tarvo::sim::McpConfig mcp = {},
                      uint16_t controllerType = 3000, uint16_t firmwareId = 1363) {
    tpx.Write(Path("drive.tpx"));
    tarvo::sim::CompactConfig config;
    config.drive.tpx = Path("drive.tpx");
    config.drive.controllerType = controllerType;
    config.drive.firmwareId = firmwareId;
    config.mcp = mcp;
    std::string error;
    device_ = tarvo::sim::CompactDevice::Create(config, error);
    ASSERT_TRUE(device_) << error;
    sim_ = std::make_unique<tarvo::sim::Simulator>();
    sim_->AddDevice(device_);
    ASSERT_TRUE(sim_->StartTcp(0)) << sim_->ErrorText();
  }

  void Start(const TpxBuilder& tpx, tarvo::sim::McpConfig mcp = {}, int linkTimeoutMs = 2000) {
    StartSimulator(tpx, mcp);
    if (HasFatalFailure()) return;
    channel_ = std::make_unique<CPcos>(&clock_);
    const std::string params = "-ip 127.0.0.1 -p " + std::to_string(sim_->Port()) + " -TO " +
                               std::to_string(linkTimeoutMs);
    ASSERT_EQ(channel_->OpenChannel("SOCOMM.DLL", params.c_str(), 0, 1), 0)
        << channel_->GetLastCommErrorMessage();
  }

  // A CMcpString on the channel, the TPX and the recorder.
  std::unique_ptr<CMcpString> Mcp() {
    // The object points into the fixture and must not outlive it. No data file is set: a direct
    // RunMcpJob needs SetDataFile, while the Transfer calls set their own.
    auto m = std::make_unique<CMcpString>(token_);
    m->SetDefinitionFile(Path("drive.tpx"));
    m->SetChannel(channel_.get());
    m->SetProgressCallback(&progress_);
    m->SetTempFolder(dir_.string() + "/");
    return m;
  }

  tarvo::sim::CompactDevice& Device() { return *device_; }

  std::filesystem::path dir_;
  // Declared before channel_, which is given its address, so it is destroyed later.
  zeldra::ManualClock clock_;
  std::unique_ptr<tarvo::sim::Simulator> sim_;
  std::shared_ptr<tarvo::sim::CompactDevice> device_;
  std::unique_ptr<CPcos> channel_;
  // A test that holds this token makes transfers end with MCP_NOT_CONNECTED.
  transfer::CChannelToken token_;
  Recorder progress_;
  NoticeRecorder notices_;
};

}  // namespace mcp_test
