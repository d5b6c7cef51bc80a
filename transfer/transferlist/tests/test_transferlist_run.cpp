// The device loop of a transfer list run against recorded device steps: report lines, status
// rows and colours, error counts, stop on errors, cancel, lost links, the first-state wait and
// the texts of every step.
#include <gtest/gtest.h>

#include "test_support/recording_steps.h"
#include "test_support/temp_folder.h"
#include "transfer/transferlist/transfer_list_run.h"
#include "transfer/ui/scripted_host.h"

using namespace transfer;
using tarvo_test::TempFolder;
using transfer::testing::RecordingSteps;

namespace {

// Gives 29 July 2015, 10:15, which the reports print as "July 29. 2015, 10:15:00". The seconds are
// zero from the initialisation.
std::tm Fixed() {
  std::tm t{};
  t.tm_year = 115;
  t.tm_mon = 6;
  t.tm_mday = 29;
  t.tm_hour = 10;
  t.tm_min = 15;
  return t;
}

// All rows share one path, so a connection is recorded as "connect", the name, " : " and this same
// path, and devices differ by name alone.
CDezodirez Row(const std::string& name, const std::string& boot, const std::string& tpd,
               const std::string& tpx = "") {
  CDezodirez r;
  r.name = name;
  r.path = "-ip 127.0.0.1 : libsocomm.so";
  r.bootProject = boot;
  r.tpd = tpd;
  r.tpx = tpx;
  return r;
}

struct RunFixture : ::testing::Test {
  TempFolder dir;
  CScriptedHost host;
  zeldra::ManualClock clock;
  CStatusWindowModel window{host};
  RecordingSteps steps;

  RunFixture() {
    // Because p.pro.dat lies beside p.pro, loading p.pro brings a download of remanent variables
    // with it. p.dat exists as well, but the golden test shows that p.pro.dat is the one taken.
    for (const char* f : {"p.pro", "p.pro.dat", "p.dat", "a.tpd", "a.tpx", "c.cam", "f.ecm"}) {
      dir.Write(f, "x");
    }
  }
  // Each call gives a new run with an empty report, but the steps and the window are shared and
  // keep what an earlier run left in them. The last argument maps file names from the list into
  // the test folder.
  CTransferListRun MakeRun() {
    return CTransferListRun(
        {host, steps, window, clock, Fixed, [this](const std::string& f) { return dir.File(f); }});
  }
  // Flattens each row to device, file, status and colour, so a whole table can be compared at
  // once. A success row shows 65280, which is 0xFF00 or full green, and a failure row shows 255.
  std::vector<std::string> Statuses() const {
    std::vector<std::string> out;
    for (const auto& r : window.State().rows) {
      out.push_back(r.device + "|" + r.file + "|" + r.status + "|" + std::to_string(r.colour));
    }
    return out;
  }
};

}  // namespace

TEST_F(RunFixture, GoldenReport) {
  steps.devices["off"].reachable = false;
  // This file is offered when a row has a tpd but no tpx. In the report it appears for d4, while
  // d1 keeps its own a.tpx.
  steps.chosenTpx = "auto.tpx";
  dir.Write("auto.tpx", "x");
  // The second row uses the two "none" markers in place of empty names. They must count as no
  // file, so "empty" gets neither a connection nor a report section.
  std::vector<CDezodirez> rows = {Row("d1", "p.pro", "a.tpd", "a.tpx"),
                                  Row("empty", kNoBootproject, kNoParameterSet),
                                  Row("off", "p.pro", ""), Row("d4", "", "a.tpd", "")};
  auto run = MakeRun();
  // The one error is the unreachable device. With the stop flag off, the run goes on to d4.
  EXPECT_EQ(run.Run(rows, false), 1);
  // Fixes the order within a device: boot project, remanent variables, then drive parameters with
  // the tpx named before the tpd. Nothing is printed for a step that has no file.
  EXPECT_EQ(run.ReportText(),
            "\r\n----------------------------------------------------\r\n"
            "-- device \"d1\" --------------\r\n"
            "d1 : -ip 127.0.0.1 : libsocomm.so\r\nconnected\r\nJuly 29. 2015, 10:15:00\r\n"
            "drive of d1\r\nplc of d1\r\n"
            "download bootproject:\r\np.pro\r\nbootproject download ok\r\n"
            "download remanent variables:\r\nremanent variables download ok\r\n"
            "download drive parameter:\r\na.tpx\r\na.tpd\r\ndownload drive parameter ok\r\n"
            "\r\n----------------------------------------------------\r\n"
            "-- device \"off\" --------------\r\n"
            "off : -ip 127.0.0.1 : libsocomm.so\r\nconnect failed\r\n"
            "\r\n----------------------------------------------------\r\n"
            "-- device \"d4\" --------------\r\n"
            "d4 : -ip 127.0.0.1 : libsocomm.so\r\nconnected\r\nJuly 29. 2015, 10:15:00\r\n"
            "drive of d4\r\nplc of d4\r\n"
            "download drive parameter:\r\nauto.tpx\r\na.tpd\r\ndownload drive parameter ok");
  const std::vector<std::string> expected = {
      "d1|p.pro| success|65280", "d1|p.pro.dat| success|65280", "d1|a.tpd| success|65280",
      "off| connect | connect failed |255", "d4|a.tpd| success|65280"};
  EXPECT_EQ(Statuses(), expected);
  EXPECT_EQ(steps.calls.front(), "connect d1 : -ip 127.0.0.1 : libsocomm.so");
  // The step is called with the boot project's path, although the status row names the .dat file.
  EXPECT_NE(std::find(steps.calls.begin(), steps.calls.end(), "retain " + dir.File("p.pro")),
            steps.calls.end());
  // The connection to the last device is closed as well, not just those before another device.
  EXPECT_EQ(steps.calls.back(), "disconnect");
  EXPECT_EQ(window.State().status, " --- ");
  EXPECT_EQ(host.Status(kStatusTransferList)->text, " --- ");
}

TEST_F(RunFixture, AllRowsWithoutFilesConnectNothing) {
  auto run = MakeRun();
  // Empty names and the marker are treated alike. Not even a report header is written, which lets
  // the caller skip the report file.
  EXPECT_EQ(run.Run({Row("a", "", ""), Row("b", kNoBootproject, "")}, true), 0);
  EXPECT_TRUE(steps.calls.empty());
  EXPECT_EQ(run.ReportText(), "");
}

TEST_F(RunFixture, StopOnErrorsEndsAfterTheFailedDevice) {
  steps.devices["off"].reachable = false;
  for (bool stop : {true, false}) {
    // The recorder is shared by both passes, so a connection from the first one would otherwise be
    // found in the second.
    steps.calls.clear();
    auto run = MakeRun();
    const int errors = run.Run({Row("off", "p.pro", ""), Row("next", "p.pro", "")}, stop);
    // The count is 1 both times. The flag changes whether the next device is tried, not how errors
    // are counted.
    EXPECT_EQ(errors, 1);
    const bool triedNext =
        std::find(steps.calls.begin(), steps.calls.end(),
                  "connect next : -ip 127.0.0.1 : libsocomm.so") != steps.calls.end();
    EXPECT_EQ(triedNext, !stop);
  }
}

TEST_F(RunFixture, DeviceFailures) {
  struct Case {
    const char* name;
    std::function<void(RecordingSteps&)> setup;
    CDezodirez row;
    int errors;
    std::vector<std::string> lines;  // expected among the report lines, in order
    std::string lastStatus;
  };
  CDezodirez camRow = Row("d", "", "");
  camRow.camFile = "c.cam";
  camRow.camName = "cams";
  CDezodirez fbcRow = Row("d", "", "");
  fbcRow.fbcFile = "f.ecm";
  fbcRow.fbcOptions = "slot=1";
  // A null setup keeps the default device, which has a PLC and a drive and whose steps succeed.
  // Expected lines are compared whole, so the layout of code and text in each failure message is
  // fixed here as well. In the lost-link case the download itself reports ok, and the one error
  // comes from the check after the step.
  const std::vector<Case> cases = {
      {"no plc",
       [](RecordingSteps& s) { s.devices["d"].plc = false; },
       Row("d", "p.pro", ""),
       1,
       {"no plc to download bootproject:", "p.pro"},
       " no plc to download bootproject"},
      {"missing boot project",
       nullptr,
       Row("d", "q.pro", ""),
       1,
       {"file not found:", "q.pro"},
       " file not found"},
      {"boot download fails",
       [](RecordingSteps& s) {
         // The boot line shows the code -7 alone; the detail "x" does not appear in it.
         s.results["boot"] = {-7, "x"};
       },
       Row("d", "p.pro", ""),
       1,
       {"download bootproject:", "p.pro", "bootproject download failed -7"},
       " download failed"},
      {"retain fails",
       [](RecordingSteps& s) {
         s.results["retain"] = {3, ""};
       },
       Row("d", "p.pro", ""),
       1,
       {"download remanent variables:", "remanent variables download failed 3"},
       " download failed"},
      {"link lost in boot download",
       [](RecordingSteps& s) { s.after = [&s](const std::string&) { s.connected = false; }; },
       Row("d", "p.pro", ""),
       1,
       {"bootproject download ok", " communication link broken"},
       " communication link broken"},
      {"missing tpd",
       nullptr,
       Row("d", "", "b.tpd"),
       1,
       {"file not found:", "b.tpd"},
       " tpd file not found"},
      {"no drive",
       [](RecordingSteps& s) { s.devices["d"].drive = false; },
       Row("d", "", "a.tpd"),
       1,
       {"no drive controller identified, unable to download drive parameter file:", "a.tpd"},
       " no drive controller to download parameter set"},
      {"no tpx found",
       nullptr,
       Row("d", "", "a.tpd"),
       1,
       {"no suitable TPX file found in \"AutoTpxFolder\" "},
       " no suitable TPX file found in \"AutoTpxFolder\" "},
      {"parameter download fails",
       [](RecordingSteps& s) {
         // Here it is the other way round: the parameter line shows the text and not the code.
         s.results["params"] = {-3, "why"};
       },
       Row("d", "", "a.tpd", "a.tpx"),
       1,
       {"download drive parameter failed: why"},
       " download failed"},
      {"cam set",
       nullptr,
       camRow,
       0,
       {"download cam set:", "c.cam", "cam set download ok"},
       " success"},
      {"cam set fails",
       [](RecordingSteps& s) {
         // The cam line carries both, as "-2 : full".
         s.results["cam"] = {-2, "full"};
       },
       camRow,
       1,
       {"cam set download failed -2 : full"},
       " download failed"},
      {"cam set without plc",
       [](RecordingSteps& s) { s.devices["d"].plc = false; },
       camRow,
       1,
       {"no plc to download cam set:", "c.cam"},
       " no plc to download cam set"},
      {"fbc ok", nullptr, fbcRow, 0, {"Fbc download:", "f.ecm", "Fbc download ok."}, " success"},
      {"fbc cancelled",
       [](RecordingSteps& s) {
         // A result of 1 is shown as canceled in the status row, but it still counts as an error
         // and is a failure in the report.
         s.results["fbc"] = {1, "reset refused"};
       },
       fbcRow,
       1,
       {"Fbc download failed 1 : reset refused"},
       " download canceled"},
      {"fbc fails silently",
       [](RecordingSteps& s) {
         // With no text to explain it, the report line ends in a full stop and leaves the code out
         // too.
         s.results["fbc"] = {-4, ""};
       },
       fbcRow,
       1,
       {"Fbc download failed."},
       " download failed"},
      {"fbc not in this build",
       [](RecordingSteps& s) {
         // Missing() builds the result from the name of the feature, giving the code -1 and the
         // sentence expected below.
         s.results["fbc"] = CSessionSteps::Missing("the fieldbus download");
       },
       fbcRow,
       1,
       {"Fbc download failed -1 : the fieldbus download is not part of this build"},
       " download failed"},
      {"fbc without plc",
       [](RecordingSteps& s) { s.devices["d"].plc = false; },
       fbcRow,
       1,
       {"no plc to download fbc:", "f.ecm"},
       " no plc to download fbc"},
  };
  for (const Case& c : cases) {
    // Clears the results and hooks of the previous case. This must come before the setup, which
    // changes the same object.
    steps = RecordingSteps();
    window.State();
    // A window of its own for each case, so the last row looked at below cannot come from an
    // earlier one.
    CStatusWindowModel w(host);
    if (c.setup) c.setup(steps);
    CTransferListRun run(
        {host, steps, w, clock, Fixed, [this](const std::string& f) { return dir.File(f); }});
    EXPECT_EQ(run.Run({c.row}, false), c.errors) << c.name;
    const auto& lines = run.ReportLines();
    auto at = lines.begin();
    for (const std::string& l : c.lines) {
      // Each search begins where the last match was found, which checks the order of the lines
      // while allowing others in between.
      at = std::find(at, lines.end(), l);
      EXPECT_NE(at, lines.end()) << c.name << ": " << l << "\n" << run.ReportText();
    }
    // Has to stop the test here, because back() on an empty row list is undefined.
    ASSERT_FALSE(w.State().rows.empty()) << c.name;
    EXPECT_EQ(w.State().rows.back().status, c.lastStatus) << c.name;
    EXPECT_EQ(w.State().rows.back().colour, c.errors == 0 ? kRowSuccess : kRowFailure) << c.name;
  }
}

TEST_F(RunFixture, CompactDriveSubSteps) {
  // The extra files are found by adding ".kbin" and ".cos" to the tpd name, and they matter for
  // compact drives.
  dir.Write("a.tpd.kbin", "k");
  dir.Write("a.tpd.cos", "c");
  // Software id 1363 gets all three downloads. With 1200 the CANopen step is skipped with a line
  // in the report, and this is not an error.
  for (int id : {1363, 1200}) {
    steps = RecordingSteps();
    steps.devices["d"].compact = true;
    steps.devices["d"].softwareId = id;
    auto run = MakeRun();
    EXPECT_EQ(run.Run({Row("d", "", "a.tpd", "a.tpx")}, false), 0);
    std::vector<std::string> ops;
    for (const auto& call : steps.calls) {
      // A recorded call starts with its operation, so the part before the first space is enough to
      // filter and compare the order.
      const std::string op = call.substr(0, call.find(' '));
      if (op == "kbin" || op == "cos" || op == "params") ops.push_back(op);
    }
    if (id == 1363) {
      EXPECT_EQ(ops, (std::vector<std::string>{"kbin", "cos", "params"}));
      EXPECT_NE(run.ReportText().find("TarvoM6 download CANopen configuration:\r\na.tpd.cos\r\n"
                                      "CANopen config download ok\r\n"
                                      "TarvoM6 download drive parameter:\r\na.tpd\r\n"),
                std::string::npos);
    } else {
      EXPECT_EQ(ops, (std::vector<std::string>{"kbin", "params"}));
      EXPECT_NE(run.ReportText().find("TarvoM6 download cam data:\r\na.tpd.kbin\r\n"
                                      "cam data download ok\r\n"
                                      "TarvoM6 download CANopen configuration:\r\na.tpd.cos\r\n"
                                      "skipped, because target device SoftwareID <> 1363.\r\n"),
                std::string::npos);
    }
  }
  steps = RecordingSteps();
  steps.devices["d"].compact = true;
  // The failure of the cam data alone has to make the run count one error.
  steps.results["kbin"] = {-5, ""};
  auto run = MakeRun();
  EXPECT_EQ(run.Run({Row("d", "", "a.tpd", "a.tpx")}, false), 1);
  EXPECT_NE(run.ReportText().find("cam data download failed -5\r\n"), std::string::npos);
}

TEST_F(RunFixture, CancelEndsAfterTheStep) {
  // Cancels from within the boot step, as a user would while a download is running. The step is
  // not interrupted; the run ends once it returns.
  steps.after = [this](const std::string& op) {
    if (op == "boot") window.Cancel();
  };
  auto run = MakeRun();
  // Cancelling is not an error, so the count stays 0. Telling a cancelled run from a good one is
  // left to the caller.
  EXPECT_EQ(run.Run({Row("d", "p.pro", "a.tpd", "a.tpx"), Row("e", "p.pro", "")}, false), 0);
  EXPECT_TRUE(steps.abortFlag == false);
  // Counts calls that begin with "connect", which leaves "disconnect" out. One match means that
  // device "e" was not tried.
  EXPECT_EQ(std::count_if(steps.calls.begin(), steps.calls.end(),
                          [](const std::string& c) { return c.rfind("connect", 0) == 0; }),
            1);
  EXPECT_EQ(window.State().activity, " --- ");
}

TEST_F(RunFixture, DisconnectThatFailsAbortsTheRun) {
  steps.connected = true;
  // The recorder starts out connected and stays so after a disconnect. The old link has to be gone
  // before a new device is addressed, so the run gives up with kRunAborted in place of an error
  // count.
  steps.stuckConnected = true;
  auto run = MakeRun();
  EXPECT_EQ(run.Run({Row("d", "p.pro", "")}, false), kRunAborted);
  EXPECT_EQ(run.ReportLines().back(), "unable to connect");
}

TEST_F(RunFixture, FirstStateWait) {
  struct Case {
    const char* name;
    std::function<void(RecordingSteps&)> setup;
    CTransferListRun::WaitEnd end;
    std::chrono::milliseconds elapsed;
  };
  // Two looks are made per 10 ms step: looks 1 and 2 at 0 ms, 3 and 4 at 10 ms, 5 and 6 at 20 ms.
  // The state is there after five looks, so the sixth finds it with 20 ms elapsed.
  const std::vector<Case> cases = {
      {"state on the 6th look (two per 10 ms step)",
       [](RecordingSteps& s) { s.devices["d"].firstStateAfter = 5; },
       CTransferListRun::WaitEnd::State, std::chrono::milliseconds(20)},
      {"link lost",
       [](RecordingSteps& s) {
         s.devices["d"].neverState = true;
         // Connects first and then takes the login away, so the wait sees a link that was lost. It
         // has to notice this at once, with no time passed.
         s.Connect("d : x");
         s.loggedIn = false;
       },
       CTransferListRun::WaitEnd::LinkLost, std::chrono::milliseconds(0)},
      {"ten seconds", [](RecordingSteps& s) { s.devices["d"].neverState = true; },
       CTransferListRun::WaitEnd::TimedOut, std::chrono::milliseconds(10000)},
  };
  for (const Case& c : cases) {
    steps = RecordingSteps();
    c.setup(steps);
    // Connects the cases whose setup did not. The lost-link case has already recorded its connect
    // call and must keep its dropped login.
    if (steps.calls.empty()) steps.Connect("d : x");
    // A new clock for each case makes the elapsed time start at zero, and the full ten seconds
    // pass without real waiting.
    zeldra::ManualClock local;
    CStatusWindowModel w(host);
    CTransferListRun run({host, steps, w, local, Fixed, nullptr});
    EXPECT_EQ(run.WaitForFirstState(), c.end) << c.name;
    EXPECT_EQ(local.Elapsed(), c.elapsed) << c.name;
  }
  steps = RecordingSteps();
  steps.devices["d"].neverState = true;
  steps.Connect("d : x");
  CStatusWindowModel w(host);
  // The cancel is already set when the wait begins, so it must end the wait although no state will
  // ever come.
  w.Cancel();
  CTransferListRun run({host, steps, w, clock, Fixed, nullptr});
  EXPECT_EQ(run.WaitForFirstState(), CTransferListRun::WaitEnd::Cancelled);

  // Expiry takes the connect-failed path.
  steps = RecordingSteps();
  steps.devices["d"].neverState = true;
  auto failed = MakeRun();
  EXPECT_EQ(failed.Run({Row("d", "p.pro", "")}, false), 1);
  EXPECT_EQ(failed.ReportLines().back(), "connect failed");
}
