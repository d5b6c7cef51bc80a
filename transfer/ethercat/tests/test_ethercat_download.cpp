// The page download and upload on the simulated master: object by object, by FTP with the
// check, the FTP decision and its questions, the bus and PLC steps and their failures.
#include <sys/stat.h>

#include "ethercat_fixture.h"
#include "transfer/fieldbus/ecm_files.h"
#include "transfer/fieldbus/tests/ftp_servers.h"

using namespace ethercat_test;
using transfer::Answer;
using transfer::CEtherCatPage;

namespace {

const std::string kConfig =
    EcmText({{"0x2000:1", 2, "0x00000003", "0x07D0"}, {"0x1020:1", 4, "0x00000003", "0x00000A1B"}});

class Download : public EtherCatSim {
 protected:
  int Run(std::string* message = nullptr) {
    std::string m;
    const int rc = page->DownloadConfigurationFromPage(file, 0, m);
    if (message != nullptr) *message = m;
    return rc;
  }
  void Ready(const std::string& entry = "{}", int plcState = 2, bool manual = true) {
    Start(entry, plcState, manual);
    if (HasFatalFailure()) return;
    settings.FbcPreferFTPDownload = 0;
    settings.ShowFbcContentBeforeDownload = false;
    file = Write("cfg.ecm", kConfig);
    ASSERT_TRUE(page->CheckMaster());
  }
  std::string file;
};

}  // namespace

TEST_F(Download, ObjectByObjectWritesStoresAndReports) {
  Ready();
  settings.ShowFbcResultAfterDownload = true;
  settings.ShowFbcContentBeforeDownload = true;
  EXPECT_EQ(Run(), 0) << host.LogText();
  EXPECT_EQ(Value(0x2000, 1), (std::vector<uint8_t>{0xD0, 0x07}));
  EXPECT_EQ(Value(0x1020, 1), (std::vector<uint8_t>{0x1B, 0x0A, 0, 0}));
  EXPECT_EQ(master->StoredCount(), 1);
  EXPECT_EQ(master->DefaultLoads(), 1);
  EXPECT_EQ(master->BusState(), 15);
  EXPECT_TRUE(Asked("Download successful."));
  EXPECT_EQ(page->View().downloadStatus.text, " Download done. ");
  EXPECT_EQ(page->View().downloadStatus.colour, transfer::kColourSuccess);
  for (const char* line :
       {"Reading FBC file", "Check EtherCAT operation = 2 = PRE-OPERATIONAL", "Stop EtherCAT, ok",
        "EtherCAT in RESET, ok.", "Load default configuration  (..please wait)",
        "Download ECM objects  (..please wait)", "Download done."}) {
    EXPECT_TRUE(Logged(line)) << line;
  }
  ASSERT_FALSE(host.Progress().empty());
  EXPECT_EQ(host.Progress().back().title, " EtherCAT Configuration Download");
  EXPECT_EQ(host.Progress().back().steps, 10);
  EXPECT_TRUE(host.Progress().back().ended);
  EXPECT_FALSE(session->Token().IsHeld());
}

TEST_F(Download, UnreadableFileAndDeclinedPreview) {
  Ready();
  file = Write("bad.ecm", "not a configuration");
  EXPECT_NE(Run(), 0);
  EXPECT_TRUE(Logged("error reading file "));
  EXPECT_EQ(page->View().downloadStatus.text, "error reading file");

  struct Cancelling : transfer::ethercat::IRowSelector {
    transfer::ethercat::RowSelection seen;
    bool SelectRows(const transfer::ethercat::RowSelection& s) override {
      seen = s;
      return false;
    }
  } selector;
  page->SetRowSelector(&selector);
  settings.ShowFbcContentBeforeDownload = true;
  file = Write("cfg.ecm", kConfig);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(selector.seen.title, " configuration download - master objects");
  ASSERT_EQ(selector.seen.rows.size(), 2u);
  EXPECT_EQ(selector.seen.rows[0], (std::vector<std::string>{"2000", "1", "rw", "n", "0x07D0"}));
  EXPECT_EQ(selector.seen.columns[4].heading, "Value");
  EXPECT_EQ(selector.seen.columns[4].width, 340);
  EXPECT_TRUE(Logged("canceled by user"));
  EXPECT_EQ(master->StoredCount(), 0);
}

TEST_F(Download, OperationalBusAsksBeforeItIsStopped) {
  Ready(R"({"busState": "OPERATIONAL"})");
  host.QueueAnswer(Answer::No);
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(
      Asked("Fieldbus EtherCAT is OPERATIONAL !\r\nDownload needs to stop the bus.\r\n"
            "Do you really want to stop the bus ?"));
  EXPECT_EQ(master->BusState(), 8);
  host.QueueAnswer(Answer::Yes);
  EXPECT_EQ(Run(), 0) << host.LogText();
  EXPECT_EQ(master->BusState(), 15);
  settings.DontAskUserToConfirmBusReset = true;
  const size_t asked = host.Messages().size();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(host.Messages().size(), asked);
}

TEST_F(Download, BusFailures) {
  struct Case {
    const char* entry;
    bool preop;
    int result;
    const char* text;
  };
  const Case cases[] = {
      {R"({"faults": [{"kind": "bus-stuck"}]})", false, -123, "Timeout stopping the bus."},
      {R"({"busState": "RESET", "faults": [{"kind": "bus-stuck"}]})", true, -123,
       "Timeout starting the bus."},
      {R"({"faults": [{"kind": "bus-fatal"}]})", true, -124,
       "Fatal error on bus, cfg doesn't fit."},
      {R"({"faults": [{"kind": "bus-refuse"}]})", false, -44, "Stop EtherCAT failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    TearDown();
    host = transfer::ScriptedHost{};
    Ready(c.entry);
    settings.StartToPreopAfterFbcDownload = c.preop;
    std::string message;
    EXPECT_EQ(Run(&message), c.result) << host.LogText();
    EXPECT_NE(message.find(c.text), std::string::npos) << message;
    EXPECT_TRUE(Logged(std::string("error : ") + c.text));
    EXPECT_EQ(page->View().downloadStatus.text, " Download failed. ");
  }
}

TEST_F(Download, StartToPreopReachesPreoperational) {
  Ready();
  settings.StartToPreopAfterFbcDownload = true;
  EXPECT_EQ(Run(), 0) << host.LogText();
  EXPECT_EQ(master->BusState(), 2);
  EXPECT_TRUE(Logged("EtherCAT in PREOP, ok."));
}

TEST_F(Download, PlcStopAndStartFollowTheSettings) {
  struct Case {
    int startMode;
    int plcBefore;
    bool stopFirst;
    int plcAfter;
  };
  const Case cases[] = {
      {0, 2, true, 4}, {1, 2, true, 2}, {2, 2, true, 2}, {3, 2, true, 2},
      {4, 2, true, 2}, {3, 4, true, 4}, {4, 4, true, 4}, {1, 4, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.startMode) + " from " + std::to_string(c.plcBefore));
    TearDown();
    host = transfer::ScriptedHost{};
    Ready("{}", c.plcBefore);
    settings.StopPlcBeforeDownload = c.stopFirst;
    settings.StartPlcAfterDownload = c.startMode;
    EXPECT_EQ(Run(), 0) << host.LogText();
    EXPECT_EQ(sim->WithPlc([](auto& plc) { return plc.State(); }), c.plcAfter);
  }
}
