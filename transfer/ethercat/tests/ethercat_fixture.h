#pragma once

// A session on a scripted host with the simulated PLC and its master module in process, the
// "EtherCAT" page made on it, and the files of one test in a private folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "sim/master/master_device.h"
#include "sim/simulator.h"
#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "transfer/ethercat/ethercat_page.h"
#include "transfer/session/session.h"
#include "transfer/ui/scripted_host.h"
#include "zeldra/clock.h"

namespace ethercat_test {

using tarvo_test::TempFolder;

inline std::string SourceDir() {
  const char* s = std::getenv("TARVO_SOURCE_DIR");
  return s != nullptr ? s : ".";
}
inline std::string Definitions() { return SourceDir() + "/sim/scenarios/master-definitions.ecm"; }

using tarvo_test::EnvIn;

// One XML master-object file with the given <EcmObj> entries (idx, size, attribute, data).
struct Obj {
  const char* idx;
  int size;
  const char* attribute;
  const char* data;
};
inline std::string EcmText(std::initializer_list<Obj> objects) {
  std::string t = "<EMX-2-Download>\r\n";
  for (const auto& o : objects) {
    t += std::string("<EcmObj><idx>") + o.idx + "</idx><Size>" + std::to_string(o.size) +
         "</Size><Attribute>" + o.attribute + "</Attribute><Name>n</Name><Data>" + o.data +
         "</Data></EcmObj>\r\n";
  }
  return t + "</EMX-2-Download>\r\n";
}

// The scripted host with a hook run at every pump (a fault that strikes in the middle of a
// wait).
class PumpHost : public transfer::CScriptedHost {
 public:
  std::function<void()> onPump;
  bool PumpEvents() override {
    if (onPump) onPump();
    return CScriptedHost::PumpEvents();
  }
};

class EtherCatSim : public ::testing::Test {
 protected:
  void TearDown() override {
    page.reset();
    if (session) session->Channel().CloseChannel();
    session.reset();
    if (sim) sim->Stop();
  }

  // The master (a "master" device entry; its dictionary is the definition file's unless the
  // entry names objects) behind a PLC in `plcState`; `manualClock` false for a real FTP server.
  // `serial`: the simulator serves a pseudo-terminal, reached through the serial driver.
  void Start(const std::string& masterEntry = "{}", int plcState = 2, bool manualClock = true,
             bool serial = false) {
    settings.EcmDefinitionFile = Definitions();
    settings.ShowFbcResultAfterDownload = false;
    sim = std::make_unique<tarvo::sim::Simulator>();
    std::string entry = masterEntry;
    auto add = [&entry](const std::string& key, const std::string& value) {
      if (entry.find("\"" + key + "\"") != std::string::npos) return;
      entry.insert(1, "\"" + key + "\": " + value + (entry == "{}" ? "" : ","));
    };
    if (entry.find("\"objects\"") == std::string::npos) {
      add("definitions", "\"" + Definitions() + "\"");
    }
    add("busState", "\"PRE-OPERATIONAL\"");
    std::string error;
    master = tarvo::sim::AddMasterFromJson(*sim, entry, dir.Path(), error);
    ASSERT_TRUE(master) << error;
    sim->SetState(static_cast<uint8_t>(plcState));
    if (serial) {
      ASSERT_TRUE(sim->StartPty()) << sim->ErrorText();
    } else {
      ASSERT_TRUE(sim->StartTcp(0)) << sim->ErrorText();
    }
    zeldra::IClock& c = manualClock ? static_cast<zeldra::IClock&>(clock) : zeldra::SystemClock();
    session = std::make_unique<transfer::CSession>(host, settings, transfer::StartupValues{}, c);
    host.SetEventLoop(&session->Loop());
    const std::string link = serial
                                 ? "-dev " + sim->PtyPath() + " -r 115200 -TO2000"
                                 : "-ip 127.0.0.1 -p " + std::to_string(sim->Port()) + " -TO 2000";
    const char* driver = serial ? "SERCOMM.DLL" : "SOCOMM.DLL";
    ASSERT_EQ(session->Channel().OpenChannel(driver, link.c_str(),
                                             transfer::CSession::kChannelNotification, 1),
              0)
        << session->Channel().GetLastCommErrorMessage();
    auto& record = session->Connection();
    record.connected = true;
    record.plcPresent = true;
    record.plcState = plcState;
    record.path = "PLC:" + link + ":" + driver;
    page = std::make_unique<transfer::CEtherCatPage>(transfer::PageContext{host, *session});
    page->ApplySettings(settings);
    page->UpdateControls(record, false);
    page->SetTemporaryFolder(dir.Path());
    // The state as the PLC tells it now: the keep-alive's reports lag behind a virtual clock.
    page->SetPlcStateSource([this] {
      PLCState st{};
      return session->Channel().GetPLCState1(&st) == 0 ? static_cast<int>(st.state) : 0;
    });
    page->SetWallClock([] { return std::time_t{448934400}; });  // 24 Mar 1984, 00:00 UTC
  }

  std::string Write(const std::string& name, const std::string& text) {
    dir.Write(name, text);
    return dir.File(name);
  }
  bool Logged(const std::string& text) const {
    return host.LogText().find(text) != std::string::npos;
  }
  bool Asked(const std::string& text) const {
    for (const auto& m : host.Messages()) {
      if (m.text == text) return true;
    }
    return false;
  }
  std::vector<uint8_t> Value(uint16_t index, uint8_t sub) const {
    return master->Object(index, sub).value_or(std::vector<uint8_t>{});
  }

  TempFolder dir;
  CGlobalSettings settings{EnvIn(dir)};
  PumpHost host;
  zeldra::ManualClock clock;
  std::unique_ptr<tarvo::sim::Simulator> sim;
  std::shared_ptr<tarvo::sim::MasterDevice> master;
  std::unique_ptr<transfer::CSession> session;
  std::unique_ptr<transfer::CEtherCatPage> page;
};

}  // namespace ethercat_test
