// The master check, the bus monitor as a tick handler and the bus control window on the
// simulated master.
#include "ethercat_fixture.h"

using namespace ethercat_test;
using transfer::CEtherCatPage;

namespace {

// Fixture for the tests that need a master already found. Each test picks the simulated master's
// behaviour through a JSON entry and then drives the page directly or through the session's ticks.
class Monitor : public EtherCatSim {
 protected:
  // A fatal assertion inside Start only leaves Start, so HasFatalFailure must be asked before the
  // page is touched. Tests that loop over cases call this again after TearDown, once for each
  // simulated master.
  void Ready(const std::string& entry = "{}") {
    Start(entry);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(page->CheckMaster());
  }
  const CEtherCatPage::Field& Bus() const { return page->View().busState; }
};

}  // namespace

// The memory offset 16708 is 0x4144, so bytes 1 to 4 fall on the word that is left out and 5 to
// 255 fill the three words from 0x4148. Version 110 and state 3 then follow with the low byte
// first, as 6E 00 and 03 00.
TEST_F(Monitor, CheckMasterReportsTheMaster) {
  // The user code is read from 0x4148, 0x414C, 0x4150 and the dictionary word at 0x4114; the
  // word at 0x4144 before it is not part of it.
  Start(R"({"firmware": {"variant": 1, "major": 2, "minor": 14},
            "dictionary": {"version": 110, "state": 3}, "memory": [{"offset": 16708,
            "bytes": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 255]}]})");
  // The date object counts days from January 1, 1984: 0x10 is 16 days, which gives January 17.
  master->SetObject(0x1020, 1, {{0x10, 0x00, 0x00, 0x00}, {0, 0, 0, 0}, 4, 3});
  // The time object counts milliseconds after midnight, low byte first: 0x001B7740 is 1,800,000
  // ms, which is half an hour.
  master->SetObject(0x1020, 2, {{0x40, 0x77, 0x1B, 0x00}, {0, 0, 0, 0}, 4, 3});  // 00:30:00
  EXPECT_FALSE(page->View().downloadEnabled);
  ASSERT_TRUE(page->CheckMaster());
  for (const char* line :
       {"\r\ncheck EtherCAT master at \"Modul 1, Slot G\" :", "BoardClassID=0x00000207",
        "IPv4 address=127.0.0.1", "FW=2.0014  FPGA=1.0000", "EtherCAT master device found.",
        "DataSetUserCode= 05 06 07 08 09 0A 0B 0C 0D 0E 0F FF 6E 00 03 00",
        "DataSetDate= [4 Byte] = 0x00000010 January 17. 1984",
        "DataSetTime= [4 Byte] = 0x001B7740 00:30:00", "DataSetUserCode = not supported.",
        "actual bus state = PRE_OPERATIONAL "}) {
    EXPECT_TRUE(Logged(line)) << line;
  }
  EXPECT_EQ(page->ModuleAddress(), "127.0.0.1");
  EXPECT_TRUE(page->View().downloadEnabled);
  EXPECT_TRUE(page->View().uploadEnabled);
  EXPECT_TRUE(page->View().controlEnabled);
  // The check takes the token only for its own duration; a token left held would keep the monitor
  // from polling.
  EXPECT_FALSE(session->Token().IsHeld());
  // A second check without a button press is not verbose.
  const size_t length = host.LogText().size();
  // The log still holds the verbose lines of the first check, so the search for BoardClassID
  // begins at the old length of the log.
  ASSERT_TRUE(page->CheckMaster());
  EXPECT_EQ(host.LogText().find("BoardClassID", length), std::string::npos);
}

TEST_F(Monitor, CheckMasterFindsNoMaster) {
  struct Case {
    const char* entry;
    int slot;
    const char* line;
  };
  // The first case looks at a slot next to the simulated master, the second makes the identity
  // unreadable in the right slot, and the third offers a board with another class ID (0x100
  // instead of 0x207).
  const Case cases[] = {
      {"{}", 1, "empty slot -> no EtherCAT master found."},
      {R"({"faults": [{"kind": "unstable-identity", "count": -1}]})", 0,
       "empty slot -> no EtherCAT master found."},
      {R"({"boardClassId": 256})", 0, "not an EtherCAT master device."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // The fixture is torn down and started by hand for each case. The host is replaced as well,
    // since a log line of an earlier case would otherwise satisfy Logged.
    TearDown();
    host = PumpHost{};
    Start(c.entry);
    page->SelectSlot(c.slot);
    EXPECT_FALSE(page->CheckMaster());
    EXPECT_TRUE(Logged(c.line)) << host.LogText();
    EXPECT_EQ(page->View().masterStatus.text, " NOT FOUND ");
    EXPECT_EQ(page->View().masterStatus.colour, transfer::kColourMagenta);
    EXPECT_FALSE(page->View().downloadEnabled);
  }
  // This repeats the check on the last case's master, which sits in slot 0 and has the wrong
  // class. The repeated check reports its failure with a line that names the place.
  EXPECT_FALSE(page->CheckMaster());
  EXPECT_TRUE(Logged("no EtherCAT master at Modul 1, Slot G"));
  session->Connection().connected = false;
  page->UpdateControls(session->Connection(), false);
  EXPECT_FALSE(page->CheckMaster());
  EXPECT_TRUE(Logged("no connection -> EtherCAT master status is unknown."));
}

// The object list given here has neither a date nor a time object, so both are reported as not
// supported. In the second half the mailbox job does not finish in time; the check still succeeds,
// but after the time-out it goes no further to the time object.
TEST_F(Monitor, CheckMasterWithoutTheDateObjectsAndWithASilentMailbox) {
  Start(R"({"objects": [{"idx": "0x2000:1", "size": 2, "value": 1}]})");
  ASSERT_TRUE(page->CheckMaster());
  EXPECT_TRUE(Logged("DataSetDate = not supported."));
  EXPECT_TRUE(Logged("DataSetTime = not supported."));
  TearDown();
  host = PumpHost{};
  Start(R"({"jobReads": 100000000})");
  ASSERT_TRUE(page->CheckMaster());
  EXPECT_TRUE(Logged("Time out error accessing EMX-2 command channel."));
  EXPECT_FALSE(Logged("DataSetTime"));
}

// Activation alone leaves the status undecided, shown by question marks, until the setting lets it
// run the check.
TEST_F(Monitor, ActivationChecksOnlyWithCheckMasterAuto) {
  Start();
  page->Activate();
  EXPECT_EQ(page->View().downloadStatus.text, " --- ");
  EXPECT_EQ(page->View().masterStatus.text, " - ? ? ? - ");
  EXPECT_FALSE(page->MasterPresent());
  settings.CheckMasterAuto = true;
  page->Activate();
  EXPECT_TRUE(page->MasterPresent());
}

TEST_F(Monitor, NamesColoursAndOneLogLinePerChange) {
  struct Case {
    const char* state;
    const char* name;
    transfer::Colour colour;
  };
  // BOOT stands for a state the page has no name for: it must show UNKNOWN in the ordinary colour
  // and not as a failure.
  const Case cases[] = {
      {"POWERON", " POWER_ON ", transfer::kColourYellowGreen},
      {"INIT", " INIT ", transfer::kColourYellowGreen},
      {"PRE-OPERATIONAL", " PRE_OPERATIONAL ", transfer::kColourYellowGreen},
      {"SAFE-OPERATIONAL", " SAFE_OPERATIONAL ", transfer::kColourYellowGreen},
      {"OPERATIONAL", " OPERATIONAL ", transfer::kColourSuccess},
      {"FATAL-ERROR", " FATAL_ERROR ", transfer::kColourFailure},
      {"RESET", " RESET ", transfer::kColourYellowGreen},
      {"BOOT", " UNKNOWN ", transfer::kColourYellowGreen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    TearDown();
    host = PumpHost{};
    Ready(std::string(R"({"errorCode": 65795, "busState": ")") + c.state + "\"}");
    // CheckMaster writes a bus state line of its own, so only the text logged from here on is
    // counted.
    const size_t before = host.LogText().size();
    session->Tick();
    // Only the beginning is compared, because the heartbeat may add a dot after the name.
    EXPECT_EQ(Bus().text.rfind(c.name, 0), 0u) << Bus().text;
    EXPECT_EQ(Bus().colour, c.colour);
    // Two more ticks with an unchanged state must add no log line, although the heartbeat keeps
    // changing the field's text.
    session->Tick();
    session->Tick();
    const std::string log = host.LogText().substr(before);
    size_t lines = 0;
    for (size_t at = log.find(" - actual bus state ="); at != std::string::npos;
         at = log.find(" - actual bus state =", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_NE(log.find(std::string(" - actual bus state =") + c.name), std::string::npos);
    // The simulated master carries error code 65795 (0x00010103) in all the cases, but the log may
    // mention it only for FATAL-ERROR.
    EXPECT_EQ(log.find("error code = 0x00010103 = ethernet link broken") != std::string::npos,
              std::string(c.state) == "FATAL-ERROR")
        << log;
  }
}

TEST_F(Monitor, TheHeartbeatShowsDotsAndAStopShowsQuestionMarks) {
  Ready();
  session->Tick();
  const std::string first = Bus().text;
  session->Tick();
  EXPECT_NE(Bus().text, first);  // the dot comes and goes with the counter
  // The starting phase of the dot is left open: either the first or the second tick shows it, but
  // not both.
  EXPECT_TRUE(first == " PRE_OPERATIONAL ." || Bus().text == " PRE_OPERATIONAL .");
  tarvo::sim::MasterFault stop;
  stop.kind = "heartbeat-stop";
  stop.count = -1;
  master->AddFault(stop);
  // Within two ticks the standing counter must be noticed. The last known state stays in the text,
  // and the question marks and the failure colour mark it as stale.
  session->Tick();
  session->Tick();
  EXPECT_EQ(Bus().text, " PRE_OPERATIONAL  ??? ");
  EXPECT_EQ(Bus().colour, transfer::kColourFailure);
}

TEST_F(Monitor, NoFrameWhileTheTokenIsHeldAndRegistrationAgainAfterwards) {
  Ready();
  session->Tick();
  ASSERT_TRUE(page->MonitorRegistered());
  {
    // The hold lasts until the end of this block. While it exists a tick must not poll the master,
    // and the monitor gives up its registration, so another list can take over the channel.
    auto hold = session->Token().TryAcquire("another user");
    const int polls = master->Polls();
    session->Tick();
    EXPECT_EQ(master->Polls(), polls);
    EXPECT_FALSE(page->MonitorRegistered());
    // Another user's list replaces the monitor's.
    CPcos::StructParamDef other{master->Base() + 0x0008, CPcos::BEREICH_DRIVE, 4, 'M', 8};
    int handle = 0;
    ASSERT_EQ(session->Channel().InitReading(&other, 1, handle), 0);
  }
  // With the token free again, a single tick is enough to register the monitor's list once more.
  session->Tick();
  EXPECT_TRUE(page->MonitorRegistered());
  EXPECT_EQ(Bus().text.rfind(" PRE_OPERATIONAL ", 0), 0u) << Bus().text;
  // A disconnected PLC suspends it until the next check.
  session->Connection().connected = false;
  session->Tick();
  EXPECT_TRUE(page->MonitorSuspended());
  // The count is taken after the tick that noticed the lost connection, so it shows that a
  // suspended monitor sends nothing more.
  const int polls = master->Polls();
  session->Tick();
  EXPECT_EQ(master->Polls(), polls);
}

TEST_F(Monitor, TheControlWindowSetsTheBusAndSuspendsTheMonitor) {
  Ready();
  page->ControlButton();
  ASSERT_TRUE(page->View().controlOpen);
  EXPECT_EQ(page->View().controlTitle, "EtherCAT Master  Modul 1, Slot G");
  // The monitor rests while the window is open; the window read the state itself.
  EXPECT_EQ(page->View().controlBusState.text, " PRE_OPERATIONAL ");
  EXPECT_EQ(page->View().controlBusState.colour, transfer::kColourYellowGreen);
  EXPECT_TRUE(page->MonitorSuspended());
  // Taken after the window has opened, because opening it reads the bus state and may itself count
  // as a poll.
  const int polls = master->Polls();
  session->Tick();
  EXPECT_EQ(master->Polls(), polls);
  // Without KeepFbcControlWindowOpen, setting a state closes the window, and closing it lets the
  // monitor run again.
  EXPECT_EQ(page->ControlSetState(transfer::fieldbus::emx2::kBusOperational), 0);
  EXPECT_FALSE(page->View().controlOpen);
  EXPECT_FALSE(page->MonitorSuspended());
  // The bus changes in the course of the ticks, so the test allows up to four and leaves the
  // verdict to the comparison below.
  for (int i = 0; i < 4 && master->BusState() != transfer::fieldbus::emx2::kBusOperational; ++i)
    session->Tick();
  EXPECT_EQ(master->BusState(), 8);

  // With the window kept open the monitor is not suspended, and its ticks bring the window's own
  // bus state field up to date.
  settings.KeepFbcControlWindowOpen = true;
  page->ControlButton();
  EXPECT_FALSE(page->MonitorSuspended());
  namespace emx2 = transfer::fieldbus::emx2;
  // Neighbouring targets must differ, and the first must differ from the operational state reached
  // above. Setting a state drops the registration and only a tick restores it, so a target already
  // reached would run no tick and fail the check for it. The operational state comes last because
  // the window's text is compared with it after the loop.
  const int targets[] = {emx2::kBusReset, emx2::kBusInit, emx2::kBusPreOperational,
                         emx2::kBusSafeOperational, emx2::kBusOperational};
  for (int target : targets) {
    SCOPED_TRACE(target);
    EXPECT_EQ(page->ControlSetState(target), 0);
    EXPECT_TRUE(page->View().controlOpen);
    EXPECT_FALSE(page->MonitorRegistered());
    for (int i = 0; i < 4 && master->BusState() != target; ++i) session->Tick();
    EXPECT_EQ(master->BusState(), target);
    EXPECT_TRUE(page->MonitorRegistered());
  }
  EXPECT_EQ(page->View().controlBusState.text.rfind(" OPERATIONAL ", 0), 0u);
  page->ControlClose();
  EXPECT_FALSE(page->View().controlOpen);
  // Without a master the window does not open.
  page->SelectSlot(2);
  page->ControlButton();
  EXPECT_FALSE(page->View().controlOpen);
}
