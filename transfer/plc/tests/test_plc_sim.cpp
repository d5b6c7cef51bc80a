// The PLC part against the simulated PLC in process, through the socket driver and a scripted
// host: connection and identification, the status timer, the boot project commands with their
// sequence, and the retain memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/scenario.h"
#include "sim/simulator.h"
#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "test_support/wait.h"
#include "transfer/plc/bootproject_page.h"
#include "transfer/plc/flash_page.h"
#include "transfer/plc/ident_page.h"
#include "transfer/plc/plc_connection.h"
#include "transfer/session/session.h"
#include "transfer/ui/scripted_host.h"

using namespace transfer;
using tarvo_test::TempFolder;
namespace sim = tarvo::sim;

namespace {

using tarvo_test::EnvIn;

// Binary, so that CR LF can be compared as written. A missing file reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Simulator, session and scripted host share the test's process. A test fills `settings` and
// `scenario` first, then calls Start and Connect. Members are destroyed from the bottom up, so the
// session goes before the simulator, clock, host and settings it works with.
struct PlcSim : ::testing::Test {
  TempFolder dir;
  CGlobalSettings settings{EnvIn(dir)};
  CScriptedHost host;
  sim::Scenario scenario;
  std::unique_ptr<sim::Simulator> plc;
  zeldra::ManualClock manual;
  // Has to be set before Start, which picks the clock when it creates the session.
  bool useManual = false;
  std::unique_ptr<CSession> session;

  // Work still queued is run here, while the fixture's members that it refers to exist. Tests that
  // tear down by themselves leave `session` null.
  void TearDown() override {
    if (session) {
      session->Channel().CloseChannel();
      session->RunUntilIdle();
    }
  }
  zeldra::IClock& Clock() {
    return useManual ? static_cast<zeldra::IClock&>(manual) : zeldra::SystemClock();
  }
  // The simulator comes first because Path needs its port. A failed assertion in here ends Start,
  // not the test that called it.
  void Start() {
    plc = std::make_unique<sim::Simulator>(scenario);
    ASSERT_TRUE(plc->StartTcp(0)) << plc->ErrorText();
    // No settings file yet: the values set in the test stay as they are.
    std::filesystem::remove(dir.Path() + "TarvoTransfer.ini");
    session = std::make_unique<CSession>(host, settings, StartupValues{}, Clock());
    session->Initialise();
  }
  // Name, link options and driver, separated by " : ". The simulator must be running, since its
  // port is part of the path.
  std::string Path() const {
    return "PLC : -ip 127.0.0.1 -p " + std::to_string(plc->Port()) + " -TO2000 : SOCOMM.DLL";
  }
  CPlcConnection& Conn() { return Ident().Connection(); }
  CIdentPage& Ident() { return *session->PageAs<CIdentPage>(PageId::Identification); }
  CBootprojectPage& Boot() { return *session->PageAs<CBootprojectPage>(PageId::Bootproject); }
  // Runs the connect as a posted command, the way the session expects its operations, and returns
  // when the queue is empty. The 99 shows a command that did not run, which a start value of 0
  // would pass off as success.
  int Connect(const std::string& path) {
    int rc = 99;
    session->PostCommand([&] { rc = Conn().Connect(path); });
    session->RunUntilIdle();
    return rc;
  }
  // Pumps (moving the virtual clock along) until the posted state is `state`.
  bool WaitState(int state) {
    // A thousand rounds of 5 ms give the simulator at least five seconds of real time. With the
    // virtual clock each round also adds 100 ms, up to 100 s in all, so timers of the session come
    // due.
    for (int i = 0; i < 1000; ++i) {
      host.PumpEvents();
      if (session->LastPlcState() == state) return true;
      if (useManual) manual.Advance(std::chrono::milliseconds(100));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Returns once the command and what it posted are finished, so a test can look at the log and
  // the state directly afterwards.
  void Run(BootCommand command) {
    session->PostCommand([&] { Boot().Run(command); });
    session->RunUntilIdle();
  }
  // Runs `action` from the event pump once the log holds `text`.
  void WhenLogged(const std::string& text, std::function<void()> action) {
    // The closure keeps a pointer to its own stored copy, and so can post itself again on every
    // pass until the text appears. It has to be set up before the command that writes the text,
    // because that command pumps the events while it runs.
    auto* step = Repeating();
    *step = [this, text, action, step] {
      if (host.LogText().find(text) != std::string::npos) {
        action();
      } else {
        session->Post(*step);
      }
    };
    session->Post(*step);
  }
  // A posted call that may post itself again; kept by the fixture.
  std::function<void()>* Repeating() {
    // Held by pointer, so that a function keeps its address when the vector grows; closures that
    // are already posted refer to it.
    steps.push_back(std::make_unique<std::function<void()>>());
    return steps.back().get();
  }
  std::vector<std::unique_ptr<std::function<void()>>> steps;
  std::string Log() const { return host.LogText(); }
  // The log lines from `from` on, in order, must all appear.
  void ExpectInOrder(const std::vector<std::string>& lines) {
    const std::string log = Log();
    size_t pos = 0;
    for (const std::string& line : lines) {
      const size_t at = log.find(line, pos);
      ASSERT_NE(at, std::string::npos) << "missing in order: " << line << "\nlog:\n" << log;
      pos = at + line.size();
    }
  }
  std::string BootFile(const std::string& name, size_t size) {
    std::string data(size, '\0');
    // Byte i is i * 7 cut to eight bits, so the content runs 0, 7, 14 and so on, with byte 37 at
    // 259 - 256 = 3. Lost or shifted bytes show up in a comparison, which a file of equal bytes
    // would hide.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7);
    WriteAll(dir.Path() + name, data);
    return dir.Path() + name;
  }
};

// ---- connection ----------------------------------------------------------------------------

TEST_F(PlcSim, IdentifiesThePlc) {
  Start();
  ASSERT_EQ(Connect(Path()), 0) << Log();
  ExpectInOrder({"-> Connect ", "OS: TarvoOS 3.10\r\nFirmware: 1436.12 TarvoSim", "\r\nTK-M-PLC-02",
                 "\r\nBootproject: SimProject    Project: SimProject"});
  EXPECT_EQ(Log().find("try to connect"), std::string::npos);  // emptied again
  const ConnectionRecord& r = session->Connection();
  EXPECT_TRUE(r.connected);
  EXPECT_TRUE(r.plcPresent);
  EXPECT_FALSE(r.drivePresent);
  EXPECT_EQ(r.plcModel, "TK-M-PLC-02");
  EXPECT_TRUE(Conn().Record().socket);
  EXPECT_EQ(Conn().Record().ipAddress, "127.0.0.1");
  EXPECT_EQ(Ident().State().plcField,
            (std::vector<std::string>{"PLC: TarvoOS 3.10   \tType: TK-M-PLC-02",
                                      "Firmware: 1436.12 TarvoSim"}));
  EXPECT_EQ(Ident().State().driveField, "Bootproject: SimProject  \tRAM-Project: SimProject");
  EXPECT_EQ(Conn().Record().driveSummary, "Drive controller:  not found");
  EXPECT_EQ(session->MainState().connectText, "Disconnect");
  // The button's text depends on the PLC's state, which arrives with the status timer and not with
  // the connect itself.
  ASSERT_TRUE(WaitState(2));
  EXPECT_TRUE(Boot().State().startStopEnabled);
  EXPECT_EQ(Boot().State().startStopText, "STOP PLC");
  EXPECT_TRUE(Boot().State().downloadEnabled);

  // While connected, the same button disconnects.
  session->PostCommand([&] { Conn().ConnectButton(Path()); });
  session->RunUntilIdle();
  EXPECT_NE(Log().find("\r\n-> Disconnect "), std::string::npos);
  EXPECT_FALSE(session->Connection().connected);
  EXPECT_EQ(session->MainState().connectText, "Connect");
  EXPECT_FALSE(Boot().State().downloadEnabled);
}

TEST_F(PlcSim, TheInformationListIsReadAndLoggedAfterTheConnection) {
  // The log shows the label followed by "= ", so "Count " with its blank gives "Count = " and the
  // heading gives "PLC details= ".
  dir.Write("plc.wlf", "TEXT;;PLC details\nMB10;;Count \n");
  // Set before the connection because the list is read as part of it.
  settings.PlcInfoList = dir.File("plc.wlf");
  Start();
  ASSERT_EQ(Connect(Path()), 0) << Log();
  EXPECT_NE(Log().find("\r\nPLC details= \r\nCount = "), std::string::npos) << Log();
}

TEST_F(PlcSim, UploadNameBuiltFromAPlainProjectName) {
  // The project name comes from the PLC and becomes part of a path on the PC. A name with a slash,
  // or "..", would lead out of the folder, so for these the field keeps its pattern "*.pro".
  const std::pair<const char*, bool> cases[] = {{"Line4", true}, {"a/b", false}, {"..", false}};
  std::filesystem::create_directories(dir.Path() + "up");
  for (const auto& [name, built] : cases) {
    SCOPED_TRACE(name);
    settings.AutoBuildUploadFileNameForBootprj = true;
    settings.AutoBootprjFolder = dir.Path() + "up/";
    scenario = sim::Scenario{};
    scenario.boot_project_name = name;
    scenario.project_name = name;
    Start();
    ASSERT_EQ(Connect(Path()), 0);
    EXPECT_EQ(Boot().State().bootFile,
              built ? dir.Path() + "up/" + name + ".pro" : std::string("*.pro"));
    // The order matters: channel, session, simulator. Start replaces the simulator first, so an
    // old session left in place would lose its partner while still connected.
    session->Channel().CloseChannel();
    session.reset();
    plc.reset();
  }
}

// A drive without a PLC still connects with 0, but leaves the model empty and says so in the
// field. Pending errors are listed and do not stop the identification.
TEST_F(PlcSim, DevicesWithoutAPlcAndPendingErrors) {
  struct Case {
    const char* name;
    std::function<void(sim::Scenario&)> change;
    bool plc;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"built into a drive", [](sim::Scenario& s) { s.built_into_drive = true; }, false, {}},
      {"bare drive", [](sim::Scenario& s) { s.bare_drive = true; }, false, {}},
      {"error flag",
       [](sim::Scenario& s) {
         // In 0x00100025 the low half 0x0025 finds the entry of the error text file, and the high
         // half 0x0010 fills its %u, which gives %MD16. The second code has no entry and is logged
         // as a bare number, padded to eight digits.
         s.pending_errors = {0x00100025, 0xC103};
       },
       true,
       {"\r\n== PLC-Error ==", "\r\nPLC-Error 0x00100025 /* access %MD16 */",
        "\r\nPLC-Error 0x0000c103 ", "\r\nTK-M-PLC-02"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(dir.Path() + "PLCERRORS.TXT", "0x0025  /* access %MD%u */\r\n");
    scenario = sim::Scenario{};
    c.change(scenario);
    Start();
    ASSERT_EQ(Connect(Path()), 0) << Log();
    EXPECT_EQ(session->Connection().plcPresent, c.plc);
    if (!c.plc) {
      EXPECT_EQ(Ident().State().plcField, std::vector<std::string>{" - no PLC -"});
      EXPECT_TRUE(session->Connection().plcModel.empty());
    }
    ExpectInOrder(c.lines);
    session->Channel().CloseChannel();
    session.reset();
    plc.reset();
  }
}

TEST_F(PlcSim, FailedThenGoodConnect) {
  Start();
  // The channel's reason in the log and in the status field, also after a timer beat.
  const std::pair<const char*, const char*> failures[] = {
      {"PLC : -ip 127.0.0.1 -p 1 -TO500 : SOCOMM.DLL", "connect failed: LinkOpen() failed"},
      {"PLC : -ip no.such.host.invalid -TO500 : SOCOMM.DLL", "connect failed: LinkOpen() failed"},
      {"PLC : -ip 127.0.0.1 : NOSUCH.DLL", "connect failed: COMM.DLL not found"},
  };
  for (const auto& [path, text] : failures) {
    EXPECT_NE(Connect(path), 0);
    EXPECT_NE(Log().find(std::string("\r\n") + text), std::string::npos) << Log();
    session->Tick();
    EXPECT_EQ(host.Status(kStatusMain)->text, text);
  }
  // A path with two fields instead of three is refused as well.
  EXPECT_NE(Connect("only : one"), 0);
  // None of the failed attempts may leave the channel in a state that blocks a good one.
  ASSERT_EQ(Connect(Path()), 0) << Log();
  EXPECT_TRUE(session->Connection().connected);
}

TEST_F(PlcSim, TimerNoticesALostLinkOnce) {
  Start();
  ASSERT_EQ(Connect(Path()), 0);
  session->Tick();
  plc->DropClient();
  // The channel learns of the drop some time after it happens, so the test waits up to four
  // seconds before it lets the timer beat.
  tarvo_test::Eventually([&] { return !session->Channel().IsLoggedIn(); }, std::chrono::seconds(4));
  ASSERT_FALSE(session->Channel().IsLoggedIn());
  // The first beat reports the loss; the second must stay silent.
  session->Tick();
  session->Tick();
  const std::string log = Log();
  const size_t first = log.find("\r\ndisconnect -> ");
  ASSERT_NE(first, std::string::npos);
  // The first hit begins with CR LF, so five characters further on lies inside its word and the
  // search finds a second message or nothing.
  EXPECT_EQ(log.find("disconnect -> ", first + 5), std::string::npos);
  EXPECT_FALSE(session->Connection().connected);
  EXPECT_EQ(session->MainState().connectText, "Connect");
  EXPECT_EQ(Boot().State().startStopText, "START/STOP");
  EXPECT_FALSE(Boot().State().startStopEnabled);
}

// Lets a timer beat fall into a running upload. The upload occupies the channel, and this must
// neither be taken for a lost link nor disturb the transfer.
TEST_F(PlcSim, TickInsideAnUploadMeetsABusyChannelWithoutALostLink) {
  settings.HideButtonUploadBootproject = false;
  scenario.state = sim::PlcState::kStop;
  // Large enough for the upload to pass through the event pump several times after its second step
  // is logged.
  scenario.boot_project = std::vector<uint8_t>(20000, 0x5A);
  Start();
  ASSERT_EQ(Connect(Path()), 0);
  ASSERT_TRUE(WaitState(4));
  Boot().SetBootFile(dir.Path() + "up.pro");
  int ticks = 0;
  int refused = 0;
  std::string shown;
  WhenLogged("2. Transmit Bootproject", [&] {
    auto* again = Repeating();
    *again = [&, again] {
      // Without this return the step would go on posting itself after the upload, and the queue
      // would not run empty.
      if (!session->OperationRunning()) return;
      ExtendedPLCState st{};
      // An event handler's service is refused as "channel busy" without touching the running
      // upload's last error, which the tick then shows.
      if (session->Channel().GetPLCState(&st) == -1 &&
          std::string(session->Channel().GetCallRefusal()) == "channel busy") {
        ++refused;
      }
      session->Tick();
      ++ticks;
      if (auto s = host.Status(kStatusMain)) shown = s->text;
      // Three beats are enough; after that the upload finishes undisturbed.
      if (ticks < 3) session->Post(*again);
    };
    session->Post(*again);
  });
  Run(BootCommand::Upload);
  EXPECT_GE(ticks, 1);
  // Each beat must have met the busy channel, otherwise the test would have looked outside the
  // upload.
  EXPECT_EQ(refused, ticks);
  EXPECT_EQ(shown.find("channel busy"), std::string::npos) << shown;
  EXPECT_EQ(Log().find("disconnect -> "), std::string::npos);
  EXPECT_NE(Log().find("bootproject upload done"), std::string::npos) << Log();
  EXPECT_EQ(Boot().LastResult(), 0) << "the hidden retain box leaves the upload done";
}

// ---- boot project download sequence -----------------------------------------------------------

TEST_F(PlcSim, DownloadFromRunStopAndPowerOn) {
  struct Case {
    sim::PlcState state;
    bool project;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {sim::PlcState::kRun,
       true,
       {"\r\nDownload plc bootproject", "\r\n-> Download ", "\r\n1. Stop PLC ", "\r\nok, stopped",
        "\r\n2. Reset PLC ", "\r\nok, no project", "\r\n3. Transmit Bootproject (..please wait) ",
        "\r\nok, transmitted ", "\r\n4. Activate Bootproject ", "\r\nok, stopped",
        "\r\n5. Restart PLC ", "\r\n( Make sure the plc's run/stop/reset switch is at \"run\"! )",
        "\r\nok, running", "\r\nbootproject download done "}},
      {sim::PlcState::kStop,
       true,
       {"\r\n1. Stop PLC  - skipped", "\r\n2. Reset PLC ", "\r\nok, no project",
        "\r\nok, running"}},
      {sim::PlcState::kPowerOn,
       false,
       {"\r\n1. Stop PLC  - skipped", "\r\n2. Reset PLC  - skipped", "\r\n3. Transmit",
        "\r\nok, running"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    scenario = sim::Scenario{};
    scenario.state = c.state;
    scenario.project_loaded = c.project;
    scenario.downloaded_boot_project_name = "Line4";
    Start();
    ASSERT_EQ(Connect(Path()), 0);
    // The sequence is chosen by the state the session knows, so the first state report has to be
    // in before the download starts.
    ASSERT_TRUE(WaitState(static_cast<int>(c.state)));
    const std::string file = BootFile("line4.pro", 3000);
    Boot().SetBootFile(file);
    Run(BootCommand::Download);
    ExpectInOrder(c.lines);
    EXPECT_EQ(host.Status(kStatusBootproject)->text, " download done");
    EXPECT_EQ(host.Status(kStatusBootproject)->colour, kColourSuccess);
    // Compares the bytes that arrived with the file, since the log alone would not show a damaged
    // transfer.
    const auto project = plc->BootProject();
    ASSERT_TRUE(project);
    EXPECT_EQ(std::string(project->begin(), project->end()), ReadAll(file));
    EXPECT_EQ(plc->State(), 2);
    EXPECT_FALSE(Boot().DownloadInProgress());
    session->Channel().CloseChannel();
    session.reset();
    plc.reset();
    // The host outlives the cases, so lines of one case could otherwise satisfy the next.
    host.ClearLog();
  }
}

// The simulator ignores one state command per case, so the step that waits for its effect runs
// into its limit: 1 holds up the stop, 0 the reset and 5 the activation.
TEST_F(PlcSim, SequenceTimeOutsOnTheClock) {
  useManual = true;
  struct Case {
    const char* name;
    sim::PlcState state;
    bool project;
    std::vector<uint8_t> ignored;
    std::vector<std::string> lines;
    int result;
  };
  const std::vector<Case> cases = {
      {"stop", sim::PlcState::kRun, true, {1}, {"\r\ntimeout stopping plc"}, -15},
      {"reset", sim::PlcState::kStop, true, {0}, {"\r\ntimeout reset plc"}, -15},
      {"activate",
       sim::PlcState::kPowerOn,
       false,
       {5},
       {"\r\ntimeout activating bootproject", "\r\nno active project"},
       -15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scenario = sim::Scenario{};
    scenario.state = c.state;
    scenario.project_loaded = c.project;
    scenario.ignore_state_commands = c.ignored;
    Start();
    ASSERT_EQ(Connect(Path()), 0);
    ASSERT_TRUE(WaitState(static_cast<int>(c.state)));
    // Measured on the virtual clock, so the waiting costs hardly any real time.
    const auto before = manual.Elapsed();
    int rc = 0;
    session->PostCommand([&] { rc = Boot().DownloadBootproject(BootFile("a.pro", 500)); });
    session->RunUntilIdle();
    EXPECT_EQ(rc, c.result);
    ExpectInOrder(c.lines);
    ExpectInOrder({"\r\nbootproject download aborted"});
    EXPECT_EQ(host.Status(kStatusBootproject)->text, " download aborted");
    // The lower bound shows that the step did wait, the upper one that it gave up by its limit.
    EXPECT_GE(manual.Elapsed() - before, std::chrono::seconds(5));
    EXPECT_LT(manual.Elapsed() - before, std::chrono::seconds(60));
    // The limit starts at 0 and is set to 5 when the activation step uses it. The cases share one
    // settings object, so "activate" has to stay the last case for this check to hold.
    EXPECT_EQ(settings.TimeOutActivateBootProject_sec, std::string(c.name) == "activate" ? 5 : 0);
    session->Channel().CloseChannel();
    session.reset();
    plc.reset();
    host.ClearLog();
  }
}

TEST_F(PlcSim, RestartTimeOutAfterALongActivationLimit) {
  useManual = true;
  scenario.state = sim::PlcState::kPowerOn;
  scenario.project_loaded = false;
  // Activation is answered here and the restart is not, so the sequence gets through step 4 and
  // fails in step 5.
  scenario.ignore_state_commands = {4};
  settings.TimeOutActivateBootProject_sec = 100000;  // room for the keep-alive on the clock
  Start();
  ASSERT_EQ(Connect(Path()), 0);
  ASSERT_TRUE(WaitState(1));
  int rc = 0;
  session->PostCommand([&] { rc = Boot().DownloadBootproject(BootFile("a.pro", 500)); });
  session->RunUntilIdle();
  EXPECT_EQ(rc, -15);
  ExpectInOrder(
      {"\r\nok, stopped", "\r\n5. Restart PLC ", "\r\ntimeout restart plc ( run/stop switch? )"});
  // The limit was not set by the test; the sequence has put in its default.
  EXPECT_EQ(settings.TimeOutRestartPlc_sec, 5);
}

// Each case spoils one point of the sequence. The result code tells where it ended: -14 for an
// invalid project, -12 for errors after activation, -16 for a failed transfer.
TEST_F(PlcSim, SequenceFailures) {
  struct Case {
    const char* name;
    std::function<void(sim::Scenario&, CGlobalSettings&)> change;
    std::vector<std::string> lines;
    int result;
  };
  const std::vector<Case> cases = {
      {"invalid project",
       [](sim::Scenario& s, CGlobalSettings&) { s.downloaded_boot_project_name = "None"; },
       {"\r\nbootproject invalid"},
       -14},
      {"errors after activation",
       [](sim::Scenario& s, CGlobalSettings&) { s.errors_on_activate = {0x00000025}; },
       {"\r\n== PLC-Error ==", "\r\nPLC-Error 0x00000025 ", "\r\nplc state unknown"},
       -12},
      {"warnings without the setting",
       [](sim::Scenario& s, CGlobalSettings&) { s.errors_on_activate = {0xC103}; },
       {"\r\nPLC-Error 0x0000c103 ", "\r\nplc state unknown"},
       -12},
      {"warnings ignored",
       [](sim::Scenario& s, CGlobalSettings& g) {
         // With the setting on, both codes count as warnings: they are still logged, but the
         // sequence goes on to the restart and returns 0.
         s.errors_on_activate = {0xC103, 0x0001C053};
         g.IgnoreBootprojectPlcAppWarnings = true;
       },
       {"\r\nPLC-Error 0x0001c053 ", "\r\n..warnings don't abort", "\r\nok, running"},
       0},
      {"refused at the end of the transfer",
       [](sim::Scenario& s, CGlobalSettings&) {
         // The data blocks pass and the closing request is refused, so the failure shows after the
         // file has gone over completely.
         s.faults.push_back({.kind = sim::FaultKind::kStatus,
                             .service = sim::service::kActivateFile,
                             .count = sim::kForever,
                             .status = 0x10});
       },
       {"\r\n3. Transmit Bootproject", "\r\nplcSendBootProject() failed",
        "\r\nbootproject download aborted"},
       -16},
      {"error despite the setting",
       [](sim::Scenario& s, CGlobalSettings& g) {
         // One real error among the warnings is enough to abort, even with the setting on.
         s.errors_on_activate = {0xC103, 0x26};
         g.IgnoreBootprojectPlcAppWarnings = true;
       },
       {"\r\nPLC-Error 0x00000026 "},
       -12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scenario = sim::Scenario{};
    scenario.state = sim::PlcState::kPowerOn;
    scenario.project_loaded = false;
    // Some cases turn it on in the settings that all cases share, so it goes back before each
    // change.
    settings.IgnoreBootprojectPlcAppWarnings = false;
    c.change(scenario, settings);
    Start();
    ASSERT_EQ(Connect(Path()), 0);
    ASSERT_TRUE(WaitState(1));
    int rc = 0;
    session->PostCommand([&] { rc = Boot().DownloadBootproject(BootFile("a.pro", 500)); });
    session->RunUntilIdle();
    EXPECT_EQ(rc, c.result) << Log();
    ExpectInOrder(c.lines);
    // After a refused transfer the PLC must not be told to activate what it received, so steps 4
    // and 5 may not appear.
    if (c.result == -16) {
      EXPECT_EQ(Log().find("ok, transmitted"), std::string::npos) << Log();
      EXPECT_EQ(Log().find("4. Activate"), std::string::npos) << "no activation, no restart";
      EXPECT_EQ(host.Status(kStatusBootproject)->text, " download aborted");
    }
    session->Channel().CloseChannel();
    session.reset();
    plc.reset();
    host.ClearLog();
  }
}

TEST_F(PlcSim, LinkLostDuringActivation) {
  scenario.state = sim::PlcState::kPowerOn;
  scenario.project_loaded = false;
  // An ignored activation keeps the sequence waiting in step 4, which gives the dropped link a
  // sure place to strike.
  scenario.ignore_state_commands = {5};
  Start();
  ASSERT_EQ(Connect(Path()), 0);
  ASSERT_TRUE(WaitState(1));
  // Drops the link from the event pump as soon as the step is announced. The result is -11 and not
  // the -15 of a time-out.
  WhenLogged("4. Activate Bootproject", [&] { plc->DropClient(); });
  int rc = 0;
  session->PostCommand([&] { rc = Boot().DownloadBootproject(BootFile("a.pro", 500)); });
  session->RunUntilIdle();
  EXPECT_EQ(rc, -11) << Log();
  ExpectInOrder({"\r\nplc state unknown", "\r\nbootproject download aborted"});
}

TEST_F(PlcSim, DownloadFileErrorsAndTypeCheck) {
  settings.CheckPlcType2BootfileExtension = 1;
  Start();
  ASSERT_EQ(Connect(Path()), 0);
  // A missing file and an empty one have codes of their own, -1 and -2.
  EXPECT_EQ(Boot().DownloadBootproject(dir.Path() + "missing.pro"), -1);
  EXPECT_NE(Log().find("\r\nfile not found or access denied."), std::string::npos);
  WriteAll(dir.Path() + "empty.pro", "");
  EXPECT_EQ(Boot().DownloadBootproject(dir.Path() + "empty.pro"), -2);
  EXPECT_NE(Log().find("\r\nfile is empty."), std::string::npos);
  Boot().SetBootFile(BootFile("a.p01", 100));  // the PLC is a -02
  Run(BootCommand::Download);
  ASSERT_FALSE(host.Messages().empty());
  EXPECT_EQ(host.Messages().back().text,
            "PLC type check mismatch! \r\nThe connected PLC is type : TK-M-PLC-02\r\nbut "
            "bootproject is for type : ..-PLC-01");
  // The mismatch is found before the sequence begins, so the PLC keeps its project.
  EXPECT_EQ(Log().find("-> Download "), std::string::npos);
}

// ---- upload, remove, start and stop -----------------------------------------------------------

TEST_F(PlcSim, UploadWritesTheFileAndTheRetainWords) {
  settings.HideUpDownloadRetainData = false;
  settings.SetUpDownloadRetainData = true;
  // Start and end are both included: 10000000, 10000004 and 10000008 make three words.
  settings.UpDownloadRetainDataStartAddr = 10000000;
  settings.UpDownloadRetainDataEndAddr = 10000008;
  scenario.boot_project = std::vector<uint8_t>(5000, 0x33);
  Start();
  // The PLC stores the low byte first, so these bytes are the value 0x12345678 in the file.
  plc->WriteMemory('M', 0, 10000004, {0x78, 0x56, 0x34, 0x12});
  ASSERT_EQ(Connect(Path()), 0);
  ASSERT_TRUE(WaitState(2));
  const std::string file = dir.Path() + "up.pro";
  // An old retain file must be replaced, not added to.
  WriteAll(file + ".dat", "stale");
  Boot().SetBootFile(file);
  // The frames of the connection would spoil the count further down.
  plc->ClearFrameLog();
  Run(BootCommand::Upload);
  ExpectInOrder({"\r\n-> Upload ", "\r\n1. Stop PLC ", "\r\nok, stopped",
                 "\r\n2. Transmit Bootproject (..please wait) ", "\r\nok, transmitted ",
                 "\r\nbootproject upload done ", "\r\n3. Upload remanent memory (..please wait) ",
                 "\r\nremanent memory upload done "});
  EXPECT_EQ(ReadAll(file), std::string(5000, 0x33));
  EXPECT_EQ(ReadAll(file + ".dat"),
            "<Remanent a=\"10000000\" e=\"10000008\">\r\n"
            " <md a=\"10000000\" v=\"00000000\"/>\r\n"
            " <md a=\"10000004\" v=\"12345678\"/>\r\n"
            " <md a=\"10000008\" v=\"00000000\"/>\r\n</Remanent>");
  EXPECT_EQ(Boot().State().statusTitle, "Upload status");
  int listFrames = 0;
  for (const auto& f : plc->FrameLog()) {
    if (f.service == sim::service::kVariableList || f.service == sim::service::kDataRequest) {
      ++listFrames;
    }
  }
  EXPECT_EQ(listFrames, 6);  // two frames per word

  // A new project without retain data: the retain file of the one before does not stay.
  Boot().SetRetain(false);
  Run(BootCommand::Upload);
  ExpectInOrder({"\r\nbootproject upload done "});
  EXPECT_FALSE(std::filesystem::exists(file + ".dat"));
}

// Three ways to fail: the PLC does not stop, the link drops in the transfer, or there is nothing
// to upload. In each of them the project file and its retain file must keep their old content.
TEST_F(PlcSim, FailedUploadsLeaveThePriorFiles) {
  struct Case {
    const char* name;
    std::vector<uint8_t> ignored;
    bool dropOnUpload;
  };
  const std::vector<Case> cases = {
      {"stop time-out", {1}, false}, {"link dropped", {}, true}, {"no boot project", {}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stop time-out would take real seconds on the system clock.
    useManual = true;
    settings.HideUpDownloadRetainData = false;
    settings.SetUpDownloadRetainData = true;
    scenario = sim::Scenario{};
    scenario.ignore_state_commands = c.ignored;
    scenario.has_boot_project = std::string(c.name) != "no boot project";
    Start();
    ASSERT_EQ(Connect(Path()), 0);
    ASSERT_TRUE(WaitState(2));
    const std::string file = dir.Path() + "keep.pro";
    WriteAll(file, "old project");
    WriteAll(file + ".dat", "old retain");
    if (c.dropOnUpload) {
      // Added after the connection, so that only blocks requested from here on can meet it.
      plc->AddFault({.kind = sim::FaultKind::kDrop, .service = sim::service::kRequestBlock});
    }
    Boot().SetBootFile(file);
    Run(BootCommand::Upload);
    ExpectInOrder({"\r\nbootproject upload aborted", "\r\nold file kept"});
    EXPECT_EQ(host.Status(kStatusBootproject)->text, " upload aborted");
    EXPECT_EQ(ReadAll(file), "old project");
    EXPECT_EQ(ReadAll(file + ".dat"), "old retain");
    session->Channel().CloseChannel();
    session.reset();
    plc.reset();
    host.ClearLog();
  }
}

// The commands build on each other: the PLC runs, is stopped, loses its project and is then told
// to start.
TEST_F(PlcSim, RemoveStopAndStart) {
  Start();
  ASSERT_EQ(Connect(Path()), 0);
  ASSERT_TRUE(WaitState(2));
  Run(BootCommand::Stop);
  ExpectInOrder({"\r\nStop PLC ", "\r\n ok, stopped"});
  ASSERT_TRUE(WaitState(4));
  EXPECT_EQ(Boot().State().startStopText, "START PLC");
  // A second stop is no error; the log just notes that there was nothing to do.
  Run(BootCommand::Stop);
  ExpectInOrder({"\r\n always stopped"});
  Run(BootCommand::Remove);
  ExpectInOrder({"\r\n-> Remove Bootproject ", "\r\nRemove Bootproject done "});
  // Asks the simulator itself, as the log would also claim success for a command that had no
  // effect.
  EXPECT_FALSE(plc->BootProject());
  Run(BootCommand::ColdStart);
  ExpectInOrder({"\r\nCold Start PLC ",
                 "\r\n..please check \"Device Status\" indicator ( run/stop switch at PLC? )"});
}

// ---- the stall limit of the run without windows ------------------------------------------------

TEST_F(PlcSim, APlcBusyForEverIsGivenUpOnAfterTheStallLimit) {
  useManual = true;
  struct Case {
    const char* name;
    int busyService;  // answered busy for ever; -1: none
    // Returns 0 for success. Page commands without a result of their own are judged by the status
    // text they leave.
    std::function<int()> run;
    std::vector<std::string> lines;
    bool stalled;
  };
  const std::vector<Case> cases = {
      {"boot download",
       sim::service::kFileBlock,
       [&] { return Boot().DownloadBootproject(BootFile("a.pro", 3000)); },
       {"\r\nsend file aborted: no progress for 30 s", "\r\nbootproject download aborted"},
       true},
      {"boot upload",
       sim::service::kRequestBlock,
       [&] {
         Boot().SetBootFile(dir.Path() + "up.pro");
         Boot().Run(BootCommand::Upload);
         // An aborted upload leaves a different status text and so counts as 1.
         return host.Status(kStatusBootproject)->text == " upload done" ? 0 : 1;
       },
       {"\r\nupload file aborted: no progress for 30 s", "\r\nbootproject upload aborted"},
       true},
      {"remove",
       sim::service::kRemoveBootProject,
       [&] {
         Boot().Run(BootCommand::Remove);
         return host.Status(kStatusBootproject)->text == " Remove Bootproject done" ? 0 : 1;
       },
       {"\r\nremove boot project aborted: no progress for 30 s", "\r\nRemove Bootproject aborted "},
       true},
      {"flash directory",
       sim::service::kRequestBlock,
       [&] {
         session->PageAs<CFlashPage>(PageId::FlashFiles)->ReadDirectory();
         return host.Status(kStatusFlashFiles)->text == " failed " ? 1 : 0;
       },
       {"\r\nupload file aborted: no progress for 30 s", "\r\nerror reading file directory"},
       true},
      // A slow download that keeps moving outlasts the limit: a second per frame, 80 blocks.
      {"moving",
       -1,
       [&] {
         // 80 blocks of 256 bytes are 20480 bytes. With a second or more for each block the
         // download takes far longer than the limit of 30 s, although no single pause reaches it.
         return session->PageAs<CFlashPage>(PageId::FlashFiles)
             ->Download(BootFile("big.csv", 80 * 256), std::string("big.csv"));
       },
       {"\r\ndownload done"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scenario = sim::Scenario{};
    scenario.state = sim::PlcState::kPowerOn;  // no stop and reset before the transfer
    scenario.project_loaded = false;
    scenario.boot_project = std::vector<uint8_t>(3000, 1);
    Start();
    // The fixture's other tests run without this call; here the session gets the limit of the run
    // without windows.
    session->SetStallLimit(CSession::kConsoleStallLimit);
    ASSERT_EQ(Connect(Path()), 0);
    ASSERT_TRUE(WaitState(1));
    if (c.busyService >= 0) {
      // Set after the connection, which must succeed before the operation under test can stall.
      plc->AddFault(
          {.kind = sim::FaultKind::kBusy, .service = c.busyService, .count = sim::kForever});
    }
    // Every pass of the event pump (between frames) costs a second; a run past five minutes
    // is stopped, so a missing limit fails instead of hanging.
    bool done = false;
    const auto start = manual.Elapsed();
    auto* tick = Repeating();
    *tick = [&, tick] {
      // Ends the chain of posts once the operation has returned, so that RunUntilIdle can finish.
      if (done) return;
      manual.Advance(std::chrono::seconds(1));
      // Turns a transfer that would not end into a failed check of the elapsed time.
      if (manual.Elapsed() - start > std::chrono::minutes(5)) session->Channel().RequestStop();
      session->Post(*tick);
    };
    session->Post(*tick);
    int rc = 0;
    session->PostCommand([&] {
      rc = c.run();
      // Set after the operation, so the clock moves for as long as it runs.
      done = true;
    });
    session->RunUntilIdle();
    EXPECT_EQ(rc != 0, c.stalled) << Log();
    EXPECT_LT(manual.Elapsed() - start, std::chrono::minutes(5)) << Log();
    ExpectInOrder(c.lines);
    if (!c.stalled) {
      // Twice the limit has passed and the download still went through: the limit counts from the
      // last progress, not from the start.
      EXPECT_GT(manual.Elapsed() - start, std::chrono::seconds(60));
      EXPECT_EQ(Log().find("no progress"), std::string::npos) << Log();
    }
    session->Channel().CloseChannel();
    session.reset();
    plc.reset();
    host.ClearLog();
  }
}

// ---- retain memory -------------------------------------------------------------------------

TEST_F(PlcSim, RetainOpenEndAndDownloadRanges) {
  settings.HideUpDownloadRetainData = false;
  settings.SetUpDownloadRetainData = true;
  settings.UpDownloadRetainDataEndAddr = 0;  // "- end -"
  Start();
  // Twelve bytes from 10000000 hold the words 10000000, 10000004 and 10000008; 10000012 is the
  // first address outside.
  plc->SetRanges({{'M', 0, 10000000, 12}});
  plc->WriteMemory('M', 0, 10000008, {1, 0, 0, 0});
  ASSERT_EQ(Connect(Path()), 0);
  const std::string boot = dir.Path() + "r.pro";
  EXPECT_EQ(Boot().State().retainEnd, "- end -");
  EXPECT_EQ(Boot().RetainUpload(boot), 0) << Log();
  ExpectInOrder({"\r\nused area ends at MD10000012", "\r\nremanent memory upload done "});
  // The read that found the end raised an error in the PLC. It must be cleared there and must not
  // alarm the user in the log.
  EXPECT_EQ(Log().find("PLC-Error 0x00000025"), std::string::npos);
  EXPECT_TRUE(plc->PendingErrors().empty());
  EXPECT_EQ(ReadAll(boot + ".dat"),
            "<Remanent a=\"10000000\" e=\"0\">\r\n <md a=\"10000000\" v=\"00000000\"/>\r\n"
            " <md a=\"10000004\" v=\"00000000\"/>\r\n <md a=\"10000008\" v=\"00000001\"/>\r\n"
            "</Remanent>");

  // Written back in one frame per word, only inside the fields' range.
  WriteAll(boot + ".dat",
           "<Remanent a=\"1\" e=\"2\">\n <md a=\"10000004\" v=\"0000abcd\"/>\n"
           " <md a=\"10000008\" v=\"00000002\"/>\n <md a=\"99\" v=\"00000003\"/>\n</Remanent>");
  // Lets 10000004 and 10000008 through and leaves out 99, hence the two words written.
  Boot().SetRetainRange("10000004", "10000008");
  plc->ClearFrameLog();
  EXPECT_EQ(Boot().RetainDownload(boot, nullptr), 0);
  ExpectInOrder({"\r\n6. Download remanent memory ", "\r\nremanent memory download done ",
                 "\r\n 2 DWORD written"});
  // 0x0000abcd with its low byte first.
  EXPECT_EQ(plc->ReadMemory('M', 0, 10000004, 4), (std::vector<uint8_t>{0xcd, 0xab, 0, 0}));
  int writes = 0;
  for (const auto& f : plc->FrameLog()) {
    // Idle frames keep the link alive at times of their own and say nothing about the writes.
    if (f.service != sim::service::kIdle) ++writes;
  }
  EXPECT_EQ(writes, 2);

  // The start lies above all words of the file. Nothing to write is still a success.
  Boot().SetRetainRange("20000000", "- end -");
  EXPECT_EQ(Boot().RetainDownload(boot, nullptr), 0);
  ExpectInOrder({"\r\n 0 DWORD written"});

  bool cancel = true;
  // The range is opened because the flag is looked at for words inside it. With the range before,
  // the download would have ended with 0 and not with 1.
  Boot().SetRetainRange("0", "- end -");
  EXPECT_EQ(Boot().RetainDownload(boot, &cancel), 1);
  ExpectInOrder({"\r\nremanent memory download canceled by user ", "\r\n 0 DWORD written"});
  EXPECT_EQ(host.Status(kStatusBootproject)->text, " download canceled");

  // The head has no end number, so the content is refused with -7; a file that is not there gives
  // -6.
  WriteAll(boot + ".dat", "<Remanent a=\"1\">\r\n");
  EXPECT_EQ(Boot().RetainDownload(boot, nullptr), -7);
  ExpectInOrder({"\r\nerror reading data file", "\r\nwrong file content"});
  EXPECT_EQ(Boot().RetainDownload(dir.Path() + "none.pro", nullptr), -6);

  // The same missing address that ended the open upload normally is an error once an end is given.
  Boot().SetRetainRange("10000000", "10000020");  // beyond the used area, without open end
  EXPECT_EQ(Boot().RetainUpload(boot), -5);
  ExpectInOrder({"\r\nunknown address MD10000012", "\r\nunable to read",
                 "\r\nremanent memory upload aborted"});

  // A word above the PLC's memory: the log tells why its write failed.
  WriteAll(boot + ".dat",
           "<Remanent a=\"10000000\" e=\"0\">\r\n <md a=\"10000008\" v=\"00000005\"/>\r\n"
           " <md a=\"10000012\" v=\"00000006\"/>\r\n</Remanent>");
  Boot().SetRetainRange("10000000", "- end -");
  // The failed upload above has already logged this unknown address, so the old lines have to go.
  host.ClearLog();
  EXPECT_EQ(Boot().RetainDownload(boot, nullptr), -8);
  ExpectInOrder({"\r\nunknown address MD10000012 ", "\r\nerror writing remanent memory ",
                 "\r\nthe address MD10000012 lies outside the PLC's memory"});
  // The words are written in the file's order and nothing is rolled back: the 5 stays although the
  // word after it failed.
  EXPECT_EQ(plc->ReadMemory('M', 0, 10000008, 4), (std::vector<uint8_t>{5, 0, 0, 0}));
}

TEST_F(PlcSim, ARetainWriteThePlcRefusesOtherwiseNamesItsAnswer) {
  settings.HideUpDownloadRetainData = false;
  settings.SetUpDownloadRetainData = true;
  // A download takes an address for unknown when status bit 0x20 and info bit 0x01 are both set. A
  // status of 0x10 without info is therefore reported as a refusal, with the PLC's own text.
  scenario.access_error_status = 0x10;  // QS_ERROR, no info
  scenario.access_error_info = 0;
  Start();
  // Eight bytes cover the words 10000000 and 10000004, so the one in the file lies outside.
  plc->SetRanges({{'M', 0, 10000000, 8}});
  ASSERT_EQ(Connect(Path()), 0);
  const std::string boot = dir.Path() + "r.pro";
  WriteAll(boot + ".dat",
           "<Remanent a=\"10000000\" e=\"0\">\r\n <md a=\"10000012\" v=\"00000006\"/>\r\n"
           "</Remanent>");
  Boot().SetRetainRange("10000000", "- end -");
  EXPECT_EQ(Boot().RetainDownload(boot, nullptr), -8);
  ExpectInOrder(
      {"\r\nerror writing remanent memory ", "\r\nthe PLC refused the write of MD10000012: "});
}

// ---- flash files ---------------------------------------------------------------------------

TEST_F(PlcSim, FlashPageCommands) {
  scenario.flash_files = {{"cam1.sk", std::vector<uint8_t>(300, 1)}};
  Start();
  CFlashPage& page = *session->PageAs<CFlashPage>(PageId::FlashFiles);
  EXPECT_FALSE(page.State().dirEnabled);
  ASSERT_EQ(Connect(Path()), 0);
  EXPECT_TRUE(page.State().dirEnabled);
  page.ReadDirectory();
  ASSERT_EQ(page.State().files.size(), 1u);
  EXPECT_EQ(page.State().files[0].name, "cam1.sk");
  EXPECT_TRUE(page.State().eraseEnabled);
  EXPECT_TRUE(page.State().downloadEnabled);
  ExpectInOrder({"\r\n-> Read Flash File Directory ", "FlashFile.dir", "\r\n1 files, ",
                 " Bytes free", "\r\ncam1.sk, 300 Bytes"});
  // The directory is kept on disk as the raw structure the PLC sent, so its size is that of the
  // type.
  EXPECT_EQ(ReadAll(page.DirectoryFile()).size(), sizeof(t_FlashFileDirectory));

  WriteAll(dir.Path() + "table.csv", "1;2;3\r\n");
  // Answers for the two dialogs, the file to send and the name on the PLC. They must be queued
  // before Download, which asks for them while it runs.
  host.QueueFile(dir.Path() + "table.csv");
  host.QueueText(std::string("table.csv"));
  EXPECT_EQ(page.Download(), 0);
  EXPECT_NE(host.Inputs().back().find("confirm flash file name (8.3) on target plc\ntable.csv"),
            std::string::npos);
  EXPECT_EQ(host.Status(kStatusFlashFiles)->text, " ok, file written. ");
  ASSERT_TRUE(plc->FlashFileData("table.csv"));
  // The page has read the directory again after the download, without being told to.
  ASSERT_EQ(page.State().files.size(), 2u);

  page.Select(0);
  EXPECT_EQ(page.State().selectedText, "cam1.sk : 300 Bytes");
  host.QueueFile(dir.Path() + "back.sk");
  EXPECT_EQ(page.Upload(), 0);
  // The save dialog proposes the name the file has on the PLC.
  EXPECT_EQ(host.FileRequests().back().request.fileName, "cam1.sk");
  EXPECT_EQ(ReadAll(dir.Path() + "back.sk"), std::string(300, 1));

  // Eleven characters before the dot do not fit an 8.3 name, so the download is refused with -1.
  EXPECT_EQ(page.Download(dir.Path() + "table.csv", std::string("toolongname.csv")), -1);
  ExpectInOrder({"\r\nerror: ", "\r\nfilename too long", "\r\ndownload failed"});

  EXPECT_EQ(page.EraseAll(), 0);
  ExpectInOrder({"\r\n-> Erase all flash files on target ", "\r\nerase done"});
  // The list is empty without a new ReadDirectory by the test.
  EXPECT_TRUE(page.State().files.empty());
  EXPECT_EQ(host.Status(kStatusFlashFiles)->text, " ok, erased. ");

  session->PostCommand([&] { Conn().Disconnect(); });
  session->RunUntilIdle();
  EXPECT_FALSE(page.State().dirEnabled);
  EXPECT_FALSE(page.State().eraseEnabled);
}

TEST_F(PlcSim, FlashRefusedAndTheListDownload) {
  // 900 of 1000 bytes are taken, so a file of 500 does not fit until the flash has been erased.
  scenario.flash_size = 1000;
  scenario.flash_files = {{"old.sk", std::vector<uint8_t>(900, 2)}};
  Start();
  ASSERT_EQ(Connect(Path()), 0);
  CPcos& channel = session->Channel();
  const std::string file = dir.Path() + "cam.sk";
  WriteAll(file, std::string(500, 'c'));
  std::string log;
  // The PC file is read first: the log ends there and no directory is asked for. The last argument
  // may be null when nobody wants to see the progress.
  EXPECT_EQ(DownloadFlashFileForList(channel, "cam.sk", dir.Path() + "none.sk", log, nullptr), -1);
  EXPECT_EQ(log, "reading PC file\r\nunable to read file\r\n");

  // Full: erased first, then written.
  log.clear();
  std::vector<std::string> shown;
  const std::function<void(const std::string&)> activity = [&](const std::string& t) {
    shown.push_back(t);
  };
  EXPECT_EQ(DownloadFlashFileForList(channel, "cam.sk", file, log, &activity), 0) << log;
  EXPECT_NE(log.find("need to erase flash files\r\nerase done\r\n"), std::string::npos);
  EXPECT_EQ(shown.back(), "download done");
  // The erase covers the whole flash, so the older file is gone as well.
  EXPECT_FALSE(plc->FlashFileData("old.sk"));
  EXPECT_TRUE(plc->FlashFileData("cam.sk"));

  // Refused by the PLC at the end of the transfer.
  const int fault = plc->AddFault({.kind = sim::FaultKind::kStatus,
                                   .service = sim::service::kActivateFile,
                                   .count = sim::kForever,
                                   .status = 0x20,
                                   .info = 0x04});
  log.clear();
  EXPECT_EQ(DownloadFlashFileForList(channel, "cam2.sk", file, log, nullptr), -6) << log;
  EXPECT_NE(log.find("download failed\r\n"), std::string::npos);
  CFlashPage& page = *session->PageAs<CFlashPage>(PageId::FlashFiles);
  // The page meets the same refusal and must show it in its status field.
  EXPECT_NE(page.Download(file, std::string("cam3.sk")), 0);
  EXPECT_EQ(host.Status(kStatusFlashFiles)->text, " write file failed. ");
  // Removed so that the next failure can come from the directory alone.
  plc->RemoveFault(fault);

  // The directory cannot be read.
  plc->AddFault({.kind = sim::FaultKind::kStatus,
                 .service = sim::service::kBeginUpload,
                 .count = sim::kForever,
                 .status = 0x20,
                 .info = 0x04});
  log.clear();
  // Without the directory the free space is unknown, so the download stops with -3 before a
  // transfer.
  EXPECT_EQ(DownloadFlashFileForList(channel, "cam.sk", file, log, nullptr), -3) << log;
  EXPECT_NE(log.find("error reading file directory\r\n"), std::string::npos);
}

}  // namespace

// Error codes may be given as hexadecimal strings or as plain numbers. A state command of 6 and a
// single number in place of a list are refused, so a mistyped scenario fails at once instead of
// testing something else.
TEST(SimScenario, StateCommandsIgnoredAndErrorsOnActivate) {
  const auto ok = tarvo::sim::ParseScenario(
      R"({"ignoreStateCommands": [1, 5], "errorsOnActivate": ["0xC103", 37]})", ".");
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.scenario.ignore_state_commands, (std::vector<uint8_t>{1, 5}));
  EXPECT_EQ(ok.scenario.errors_on_activate, (std::vector<uint32_t>{0xC103, 37}));
  EXPECT_FALSE(tarvo::sim::ParseScenario(R"({"ignoreStateCommands": [6]})", ".").ok);
  EXPECT_FALSE(tarvo::sim::ParseScenario(R"({"errorsOnActivate": 5})", ".").ok);
}
