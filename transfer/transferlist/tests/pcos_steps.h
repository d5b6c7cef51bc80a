#pragma once

// The PLC-only device steps on the session's channel, for the end-to-end tests of the run
// until the connection's own steps take their place: connect and disconnect through
// OpenChannel and CloseChannel, the boot project sent whole.

#include <chrono>
#include <fstream>
#include <iterator>

#include "transfer/common/comm_path.h"
#include "transfer/session/session.h"
#include "transfer/transferlist/transfer_list_steps.h"

namespace transfer::testing {

class PcosSteps : public CSessionSteps {
 public:
  explicit PcosSteps(CSession& session) : CSessionSteps(session) {}

  void Connect(const std::string& pathText) override {
    Session().Connection() = {};
    const auto parsed = ParseCommPath(pathText);
    if (!parsed) return;
    const CommPath& path = parsed.value;
    CPcos& channel = Session().Channel();
    if (channel.OpenChannel(path.driver.c_str(), path.parameters.c_str(),
                            CSession::kChannelNotification, 0) != 0) {
      return;
    }
    // The channel logs in in the background.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!channel.IsLoggedIn() && std::chrono::steady_clock::now() < until) {
      Session().Host().PumpEvents();
      Session().Host().WaitEvents(std::chrono::milliseconds(10));
    }
    if (!channel.IsLoggedIn()) {
      channel.CloseChannel();
      return;
    }
    ConnectionRecord& r = Session().Connection();
    r.connected = true;
    r.path = pathText;
    r.plcPresent = true;
    r.plcModel = "simulated";
    r.descriptionLines = {"no drive", "Tarvo PLC (simulated)"};
  }
  void Disconnect() override {
    Session().Channel().CloseChannel();
    Session().Connection() = {};
  }
  StepResult DownloadBootproject(const std::string& file) override {
    std::ifstream in(file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int rc =
        Session().Channel().SendBootProject(data.data(), static_cast<uint32_t>(data.size()), 1);
    return {rc, rc == 0 ? std::string() : Session().Channel().GetLastCommErrorMessage()};
  }
};

}  // namespace transfer::testing
