// The "Transfer List" page's start command: loading errors and their exit codes, the report
// file, close-after-run without the user file, the first signal as cancel, and a run against
// the simulated PLC through the socket driver.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

#include "sim/simulator.h"
#include "test_support/recording_steps.h"
#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "transfer/session/session.h"
#include "transfer/transferlist/dialog05.h"
#include "transfer/transferlist/tests/pcos_steps.h"
#include "transfer/transferlist/transferlist_page.h"
#include "transfer/ui/console_host.h"
#include "transfer/ui/scripted_host.h"

using namespace transfer;
using tarvo_test::TempFolder;
using transfer::testing::RecordingSteps;

namespace {

// Years count from 1900 and months from 0, so this is 2 January 2026, and report names carry
// 20260102_030405.
std::tm Fixed() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  return t;
}

using tarvo_test::EnvIn;

std::string List(const std::string& devices) {
  return "<TransferList ver=\"1.0\">\r\n" + devices + "</TransferList>\r\n";
}

// Tpd and Tpx are left empty, so a device built here has at most a boot project to load. With an
// empty prj as well, the run passes over it.
std::string Device(const std::string& name, const std::string& com, const std::string& prj) {
  return " <Device name=\"" + name + "\" com=\"" + com + "\">\r\n  <Prj>" + prj +
         "</Prj>\r\n  <Tpd></Tpd>\r\n  <Tpx></Tpx>\r\n </Device>\r\n\r\n";
}

// A template, so that the same setup serves the scripted host and the console host. The session is
// declared after the folder, settings and clock it works with, and is therefore destroyed before
// them. The page pointer is borrowed from the session.
template <class Host>
struct PageFixture {
  TempFolder dir;
  CGlobalSettings settings{EnvIn(dir)};
  Host& host;
  zeldra::ManualClock clock;
  std::unique_ptr<CSession> session;
  CTransferListPage* page = nullptr;

  // Uses a manual clock unless another is given. The tests that talk to the simulator through real
  // sockets pass the system clock, because their timeouts need time that really passes.
  explicit PageFixture(Host& h, zeldra::IClock* useClock = nullptr) : host(h) {
    // A hidden page would refuse to run a list, so it is made visible before the session is built.
    settings.HidePageTransferList = false;
    session = std::make_unique<CSession>(host, settings, StartupValues{},
                                         useClock != nullptr ? *useClock : clock);
    session->Initialise();
    page = session->PageAs<CTransferListPage>(PageId::TransferList);
    // Fixes the time in both the report's name and its text, so tests can compare them literally.
    page->SetLocalTimeSource(Fixed);
  }
};

}  // namespace

TEST(TransferListPage, LoadingErrors) {
  struct Case {
    const char* name;
    std::string field;
    std::string content;  // written to x.lst when not empty
    std::string message;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"empty field", "", "",
       "Error loading Transfer List:\r\n<< missing or invalid file name >>\r\nfile not found.",
       " --- "},
      {"missing", "none.lst", "", "Error loading Transfer List:\r\nnone.lst\r\nfile not found.",
       " --- "},
      {"drive letter", "D:\\x.lst", "",
       "Error loading Transfer List:\r\nD:\\x.lst\r\nfile not found.", " --- "},
      {"not a list", "x.lst", "hello\r\n",
       "Error loading Transfer List:\r\nx.lst\r\nnot a transfer list file",
       " list transfer aborted "},
      {"version", "x.lst", "<TransferList ver=\"3.0\">\r\n",
       "Error loading Transfer List:\r\nx.lst\r\nunknown version of transfer list file",
       " list transfer aborted "},
  };
  for (const Case& c : cases) {
    CScriptedHost host;
    PageFixture<CScriptedHost> f(host);
    if (!c.content.empty()) f.dir.Write("x.lst", c.content);
    f.page->Prepare(c.field, true);
    EXPECT_EQ(f.page->Start(), 1) << c.name;
    ASSERT_EQ(host.Messages().size(), 1u) << c.name;
    EXPECT_EQ(host.Messages()[0].text, c.message) << c.name;
    EXPECT_EQ(host.Messages()[0].icon, MessageIcon::Error);
    EXPECT_EQ(host.Status(kStatusTransferList)->text, c.status) << c.name;
    EXPECT_EQ(f.session->ExitCode(), 1) << c.name;
    EXPECT_TRUE(f.page->SkipsUserFileAtClose()) << c.name;
  }
}

TEST(TransferListPage, RunWritesTheReportAndTellsTheOutcome) {
  for (bool failing : {false, true}) {
    CScriptedHost host;
    PageFixture<CScriptedHost> f(host);
    RecordingSteps steps;
    steps.devices["b"].reachable = !failing;
    f.page->SetSteps(&steps);
    f.dir.Write("p.pro", "boot");
    f.dir.Write("x.lst", List(Device("a", "", "") + Device("b", "-ip 1 : SOCOMM.DLL", "p.pro")));
    f.page->Prepare("x.lst", false);
    EXPECT_EQ(f.page->Start(), failing ? 1 : 0);
    const std::string report = f.dir.Read("x_report_20260102_030405.txr");
    EXPECT_EQ(f.page->ReportPath(), f.dir.File("x_report_20260102_030405.txr"));
    EXPECT_EQ(report.rfind("\r\n-----", 0), 0u) << report;
    EXPECT_EQ(report.find("\r\n\r\r"), std::string::npos);
    ASSERT_EQ(host.Messages().size(), 1u);
    if (failing) {
      EXPECT_EQ(host.Messages()[0].text,
                " list transfer failed (1 errors)    \r\n\nSee report file for details..");
      EXPECT_EQ(host.Status(kStatusTransferList)->text, " list transfer failed (1 errors)");
      EXPECT_EQ(host.Status(kStatusTransferList)->colour, kPageFailure);
    } else {
      EXPECT_EQ(host.Messages()[0].text, " ok, list transfer successfull ");
      EXPECT_EQ(host.Messages()[0].icon, MessageIcon::Information);
      EXPECT_EQ(host.Status(kStatusTransferList)->colour, kPageOk);
    }
    EXPECT_EQ(f.session->ExitCode(), 0) << "no close-after-run";
    EXPECT_FALSE(f.page->SkipsUserFileAtClose());
    EXPECT_FALSE(f.session->Token().IsHeld());
    EXPECT_TRUE(f.page->State().startEnabled);
    EXPECT_TRUE(f.settings.ShowResultAfterDownload);
    EXPECT_EQ(f.page->StatusWindow()->State().title, " Transfer list \"x.lst\"");
  }
}

TEST(TransferListPage, FirstSignalCancelsAnUnattendedRun) {
  std::ostringstream out, err;
  CConsoleHost host(out, err);
  PageFixture<CConsoleHost> f(host);
  RecordingSteps steps;
  // Raises the signal from inside the boot step of the first device. std::raise returns after the
  // handler has run, so the stop request is already there when the step ends. Without a handler
  // installed for the run, the default action would end the test process.
  steps.after = [](const std::string& op) {
    if (op == "boot") std::raise(SIGINT);
  };
  f.page->SetSteps(&steps);
  f.dir.Write("p.pro", "boot");
  f.dir.Write("x.lst", List(Device("a", "-ip 1 : S", "p.pro") + Device("b", "-ip 2 : S", "p.pro")));
  f.page->Prepare("x.lst", true);
  // A cancelled run may have counted no errors at all, yet it must not look like a success, so
  // Start returns 1.
  EXPECT_EQ(f.page->Start(), 1);
  EXPECT_EQ(f.session->ExitCode(), 1);
  EXPECT_EQ(host.StatusText(kStatusTransferList), " canceled by user");
  // The report of the part that did run is still written, and its path is told on standard error.
  EXPECT_NE(err.str().find("transfer report: " + f.dir.File("x_report_20260102_030405.txr")),
            std::string::npos)
      << err.str();
  // The boot project of the first device was finished, but the second device must not be connected
  // any more.
  EXPECT_EQ(std::count(steps.calls.begin(), steps.calls.end(), "connect b : -ip 2 : S"), 0);
  // The handler was put back: a second run sees no stop request.
  struct sigaction now {};
  // With a null new action, sigaction merely reads the current handler and changes nothing.
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(TransferListPage, RunsAgainstTheSimulatedPlc) {
  tarvo::sim::Simulator sim{tarvo::sim::Scenario{}};
  ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
  // This second simulator exists to obtain a port that nobody listens on: it starts on any free
  // port, the number is noted, and it is stopped before the run.
  tarvo::sim::Simulator off{tarvo::sim::Scenario{}};
  ASSERT_TRUE(off.StartTcp(0)) << off.ErrorText();
  const uint16_t closedPort = off.Port();
  off.Stop();

  CScriptedHost host;
  PageFixture<CScriptedHost> f(host, &zeldra::SystemClock());
  transfer::testing::PcosSteps steps(*f.session);
  f.page->SetSteps(&steps);
  f.dir.Write("line.pro", "BOOTPROJECT-BYTES");
  const std::string link =
      "-ip 127.0.0.1 -p " + std::to_string(sim.Port()) + " -TO2000 : SOCOMM.DLL";
  const std::string dead =
      "-ip 127.0.0.1 -p " + std::to_string(closedPort) + " -TO500 : SOCOMM.DLL";
  // The reachable device comes first, so the list covers a full download and then a failed
  // connection in one run.
  f.dir.Write("x.lst", List(Device("plc1", link, "line.pro") + Device("gone", dead, "line.pro")));
  f.page->Prepare("x.lst", true);
  // One failed device is enough for 1, even though "plc1" was loaded completely.
  EXPECT_EQ(f.page->Start(), 1);
  EXPECT_EQ(f.session->ExitCode(), 1);
  const auto boot = sim.BootProject();
  ASSERT_TRUE(boot.has_value());
  // Looks at what arrived in the simulator, so the download is proved by its bytes and not just by
  // the "ok" in the report.
  EXPECT_EQ(std::string(boot->begin(), boot->end()), "BOOTPROJECT-BYTES");
  const std::string report = f.dir.Read("x_report_20260102_030405.txr");
  // The whole report is compared. Lines are joined by CRLF with none after the last one, and each
  // device section opens with an empty line before its separator.
  EXPECT_EQ(report,
            "\r\n----------------------------------------------------\r\n"
            "-- device \"plc1\" --------------\r\n"
            "plc1 : " +
                link +
                "\r\nconnected\r\nJanuary 02. 2026, 03:04:05\r\n"
                "no drive\r\nTarvo PLC (simulated)\r\n"
                "download bootproject:\r\nline.pro\r\nbootproject download ok\r\n"
                "\r\n----------------------------------------------------\r\n"
                "-- device \"gone\" --------------\r\n"
                "gone : " +
                dead + "\r\nconnect failed");
  EXPECT_TRUE(host.Messages().empty()) << "close-after-run shows no box";
  EXPECT_FALSE(f.session->Channel().IsLoggedIn());
}

TEST(TransferListPage, ListChoiceAndReportViewer) {
  CScriptedHost host;
  PageFixture<CScriptedHost> f(host);
  // Until a list has been chosen, the drop-down offers just the search pattern.
  EXPECT_EQ(f.page->State().listEntries, std::vector<std::string>{"*.lst"});
  f.dir.Write("a.lst", List(""));
  // The scripted host hands out prepared answers, so the file has to be queued before the page
  // asks for it.
  host.QueueFile(f.dir.File("a.lst"));
  f.page->ChooseList();
  EXPECT_EQ(host.FileRequests().back().request.title, "Select transfer list for download");
  EXPECT_EQ(host.FileRequests().back().request.filter,
            "transfer list files (*.lst)|*.lst|all files (*.*)|*.*||");
  EXPECT_EQ(host.FileRequests().back().request.defaultExtension, "lst");
  EXPECT_EQ(f.page->State().listFile, f.dir.File("a.lst"));
  // The field keeps the full path that was chosen, while the settings and the drop-down store it
  // relative to the base folder.
  EXPECT_EQ(f.settings.TxlFiles.front(), "./a.lst");
  EXPECT_EQ(f.page->State().listEntries.front(), "./a.lst");

  f.dir.Write("r.txr", "line 1\nline 2\n");
  host.QueueFile(f.dir.File("r.txr"));
  // An empty answer closes the viewer without any input.
  host.QueueText(std::nullopt);
  f.page->ShowReports();
  EXPECT_EQ(host.FileRequests().back().request.title, "Select transfer report");
  ASSERT_EQ(host.Inputs().size(), 1u);
  // The viewer is a text input whose prompt holds the file name, the content with CRLF line ends
  // and the read-only note.
  EXPECT_EQ(host.Inputs()[0], "r.txr  -  Transfer Report\n\nline 1\r\nline 2\r\n\n(read-only)");
  // A report that cannot be read gives a message box and does not open the viewer.
  host.QueueFile(f.dir.File("none.txr"));
  f.page->ShowReports();
  ASSERT_FALSE(host.Messages().empty());
  EXPECT_EQ(
      host.Messages().back().text.rfind("error reading Transfer Report\r\nFile error (code=2)", 0),
      0u)
      << host.Messages().back().text;
}

TEST(TransferListPage, ALinkDroppedInTheBootDownloadIsReported) {
  tarvo::sim::Simulator sim{tarvo::sim::Scenario{}};
  ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
  CScriptedHost host;
  PageFixture<CScriptedHost> f(host, &zeldra::SystemClock());
  // The PLC closes the link at the first frame of the download.
  struct DroppingSteps : transfer::testing::PcosSteps {
    using PcosSteps::PcosSteps;
    tarvo::sim::Simulator* sim = nullptr;
    // Arms the drop right before the real download starts, so connecting and logging in go through
    // undisturbed. Armed any earlier, it would hit the connection and the test would take a
    // different path.
    StepResult DownloadBootproject(const std::string& file) override {
      sim->AddFault({.kind = tarvo::sim::FaultKind::kDrop, .service = tarvo::sim::kAnyService});
      return PcosSteps::DownloadBootproject(file);
    }
  } steps(*f.session);
  // The inherited constructor takes just the session, so the simulator has to be set before the
  // run starts.
  steps.sim = &sim;
  f.page->SetSteps(&steps);
  f.dir.Write("line.pro", "BOOT");
  const std::string link =
      "-ip 127.0.0.1 -p " + std::to_string(sim.Port()) + " -TO1000 : SOCOMM.DLL";
  f.dir.Write("x.lst", List(Device("plc1", link, "line.pro")));
  f.page->Prepare("x.lst", true);
  EXPECT_EQ(f.page->Start(), 1);
  const std::string report = f.dir.Read("x_report_20260102_030405.txr");
  // The error number after "failed " is left open. What matters is that the download line is
  // followed by a line of its own for the lost link.
  EXPECT_NE(report.find("download bootproject:\r\nline.pro\r\nbootproject download failed "),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\r\n communication link broken"), std::string::npos) << report;
  const auto& rows = f.page->StatusWindow()->State().rows;
  // One lost link gives two rows: the failed download itself and a connect row that names the
  // cause. Both row texts have a space at the join, hence the double space expected below.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].status, " download failed");
  EXPECT_EQ(rows[1].file + rows[1].status, " connect  communication link broken");
  const auto boot = sim.BootProject();
  // The simulator may hold no boot project or an older one, but not the complete new one.
  EXPECT_TRUE(!boot || std::string(boot->begin(), boot->end()) != "BOOT");
}

TEST(TransferListPage, EditorRefillsTheListFieldAfterOk) {
  CScriptedHost host;
  PageFixture<CScriptedHost> f(host);
  f.dir.Write("x.lst", List(Device("a", "p", "b.pro")));
  std::string seenTitle;
  // Takes the place of the dialog: it notes the title and saves at once, as if OK had been
  // pressed. The runner is static and captures a local variable by reference, so it has to be
  // reset before this test returns.
  CTransferListPage::SetEditorRunner([&seenTitle](CDialog05& editor) {
    seenTitle = editor.Title();
    return editor.Save();
  });
  f.page->Prepare("x.lst", false);
  f.page->OpenEditor();
  EXPECT_EQ(seenTitle, " Edit transfer list \"x.lst\"");
  EXPECT_EQ(f.page->State().listFile, "x.lst");
  EXPECT_EQ(f.page->State().listEntries.front(), "x.lst");

  // Hiding the edit button does not block the dialog. It opens to view, which shows in the title
  // without "Edit".
  f.settings.HideButtonEditTransferList = true;
  f.page->OpenEditor();
  EXPECT_EQ(seenTitle, " Transfer list \"x.lst\"") << "view mode";
  CTransferListPage::SetEditorRunner(nullptr);
}
