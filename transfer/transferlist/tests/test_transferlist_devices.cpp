// The program without a display runs a transfer list against the simulator program with the
// real device steps: the compact drive's cam data and CANopen settings before its parameter
// set, and a PLC's boot project with its retain data and a parameter set of its drive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/sim_program.h"
#include "test_support/subprocess.h"
#include "test_support/temp_folder.h"
#include "test_support/transfer_program.h"
#include "transfer/mcp/mcp_files.h"

using tarvo_test::TempFolder;

namespace {

using Sim = tarvo_test::SimProgram;

// Builds the text of a parameter set file with CRLF line ends. `table` goes into the "#Ver" line,
// `controllerType` into its own header line, and `lines` must hold complete rows including their
// line ends, such as "1000;-1;7;SpeedLimit;1000\r\n".
std::string Tpd(unsigned controllerType, unsigned table, const std::string& firmware,
                const std::string& lines) {
  return ";list\r\n;18. December 2026 , 10:00\r\n#Dvs 0002\r\n#Typ: Tarvo-LC\r\n#Ver: " +
         std::to_string(table) + "\r\n#ControllerType: " + std::to_string(controllerType) +
         "\r\n#FirmVer: " + firmware + "\r\n\r\nP-Nr; DS; Value; Name; P-Key\r\n" + lines;
}

// Writes the settings shared by the tests that need no upload and no stored communication path.
// The boot project test writes its own file instead, because it needs both.
void Ini(const TempFolder& dir) {
  dir.Write("TarvoTransfer.ini",
            "[General]\r\nUseSETfile=0\r\nHidePageTransferList=0\r\nShowTPDContentBeforeDownload=0"
            "\r\nHideUpDownloadRetainData=0\r\nSetUpDownloadRetainData=1\r\n"
            "SaveParameterAfterDownload=1\r\n");
}

struct ListRun {
  tarvo_test::RunResult result;
  std::vector<std::string> report;  // the report's lines
};

// Writes the list as "x.lst", runs the program on it without a display and splits the report into
// lines. The report stays empty when the program names no report file, so the checks on it then
// fail with nothing found.
ListRun RunList(const TempFolder& dir, const std::string& list) {
  dir.Write("x.lst", list);
  ListRun run;
  tarvo_test::RunOptions options;
  // The limit keeps a hanging run from blocking the whole test program.
  options.limit = std::chrono::seconds(60);
  run.result = tarvo_test::RunTransfer(
      dir, {"-nogui", "-root=" + dir.Path(), "-txl=x.lst", "-txlstart=1", "-txlclose=1"}, options);
  const auto at = run.result.err.find("transfer report: ");
  if (at == std::string::npos) return run;
  // 17 is the length of "transfer report: ", so the path runs from behind that text to the end of
  // its line.
  const std::string path = run.result.err.substr(at + 17, run.result.err.find('\n', at) - at - 17);
  // The folder helper reads by file name, so the path is cut down to its last component. The
  // report is expected in the test folder, beside the list.
  const std::string text = dir.Read(path.substr(path.rfind('/') + 1));
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      // Report lines end in CRLF; without dropping the '\r' a comparison with a whole line, as in
      // the cam set test, would fail.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      run.report.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // A last line without a line end still counts.
  if (!line.empty()) run.report.push_back(line);
  return run;
}

// Whether `wanted` appear in the report in this order (other lines between them).
::testing::AssertionResult InOrder(const std::vector<std::string>& report,
                                   const std::vector<std::string>& wanted) {
  // `at` moves past each line that matched, so two wanted texts cannot be satisfied by the same
  // line, and a text found only before the previous match counts as missing.
  std::size_t at = 0;
  for (const std::string& w : wanted) {
    while (at < report.size() && report[at].find(w) == std::string::npos) ++at;
    if (at == report.size()) {
      // The whole report goes into the failure message, since the missing text alone would not
      // show what the run did instead.
      std::string all;
      for (const auto& l : report) all += l + "\n";
      return ::testing::AssertionFailure() << "missing or out of order: \"" << w << "\" in\n"
                                           << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

bool Contains(const std::vector<std::string>& report, const std::string& text) {
  for (const auto& l : report) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

// Gives distinct, predictable points: Ramp(3) is 3, 1003, 2003.
std::vector<uint32_t> Ramp(std::size_t n) {
  std::vector<uint32_t> p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<uint32_t>(i) * 1000 + 3;
  return p;
}

}  // namespace

// Runs the same list three times against a simulated compact drive, changing the software ID or
// the faults. The report must show cam data first, then the CANopen settings, then the parameter
// set. With ID 1364 the CANopen step is skipped and the run still succeeds; with a refused cam
// command the parameter download still starts, but the exit code is 1.
TEST(TransferListDevices, CompactDrive) {
  struct Case {
    const char* name;
    int softwareId;
    const char* faults;  // the MCP's command faults
    int exitCode;
    // Texts that must appear in this order, with other lines allowed between them.
    std::vector<std::string> lines;
    // Texts that must not appear in any line of the report.
    std::vector<std::string> absent;
  };
  const std::vector<Case> cases = {
      {"1363",
       1363,
       "[]",
       0,
       {"TarvoM6 download cam data:", "a.tpd.kbin", "cam data download ok",
        "TarvoM6 download CANopen configuration:", "a.tpd.cos", "CANopen config download ok",
        "TarvoM6 download drive parameter:", "a.tpd", "download drive parameter ok"},
       {"skipped", "failed"}},
      {"1364",
       1364,
       "[]",
       0,
       {"cam data download ok", "TarvoM6 download CANopen configuration:", "a.tpd.cos",
        "skipped, because target device SoftwareID <> 1363.",
        "TarvoM6 download drive parameter:", "download drive parameter ok"},
       {"CANopen config download", "failed"}},
      {"failing cam",
       1363,
       R"([{"command": 30, "kind": "refuse"}])",
       1,
       {"TarvoM6 download cam data:", "cam data download failed ",
        "TarvoM6 download drive parameter:"},
       {"cam data download ok"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder and simulator, so neither files nor device state carry over
    // from the case before.
    TempFolder dir;
    Ini(dir);
    dir.Write("drive.tpx",
              tarvo_test::ReadFile(tarvo_test::SourceDir() + "sim/compact/compact-drive.tpx"));
    // The simulated drive is put together from the case: `softwareId` becomes its firmwareId and
    // `faults` is inserted as ready JSON, so it must be a valid array, "[]" for none.
    dir.Write("sim.json", R"({"builtIntoDrive": true, "state": "RUN", "devices": [
      {"type": "compact-drive", "tpx": ")" +
                              dir.File("drive.tpx") +
                              R"(", "controllerType": 3000, "firmwareId": )" +
                              std::to_string(c.softwareId) +
                              R"(, "mcp": {"replyReads": 1, "busyReads": 1, "commandFaults": )" +
                              c.faults + "}}]}");
    // The controller type 3000 is the same as that of the simulated drive above.
    dir.Write("a.tpd", Tpd(3000, 7, "2.12", "1000;-1;7;SpeedLimit;1000\r\n"));
    // The list names just "a.tpd". The cam data and the CANopen settings are picked up because
    // their files have the same name with ".kbin" or ".cos" appended.
    ASSERT_EQ(transfer::mcp::WriteKbinFile(dir.File("a.tpd.kbin"), 7, 0, 0, Ramp(512)), 0);
    dir.Write("a.tpd.cos", "x\r\n[0x1005]= 0x80\r\n");
    Sim sim;
    ASSERT_TRUE(sim.Start(dir.File("sim.json")));
    const ListRun run =
        RunList(dir, "<TransferList ver=\"1.0\">\r\n <Device name=\"axis\" com=\"" + sim.Link() +
                         "\">\r\n  <Tpd>a.tpd</Tpd>\r\n  <Tpx>drive.tpx</Tpx>\r\n </Device>\r\n"
                         "</TransferList>\r\n");
    // The program's output is added to the message, because the exit code alone does not tell
    // which step failed.
    EXPECT_EQ(run.result.exitCode, c.exitCode) << run.result.out << run.result.err;
    EXPECT_TRUE(InOrder(run.report, c.lines));
    for (const auto& a : c.absent) EXPECT_FALSE(Contains(run.report, a)) << a;
  }
}

// Uploads a boot project with its retain data first and then sends both back through a transfer
// list, together with a parameter set. This way the list run works on files the program wrote
// itself.
TEST(TransferListDevices, BootProjectWithRetainDataAndParameterSet) {
  TempFolder dir;
  std::string tpx = tarvo_test::ReadFile(tarvo_test::SourceDir() + "sim/compact/compact-drive.tpx");
  const auto type = tpx.find("ControllerType: 3000");
  ASSERT_NE(type, std::string::npos);
  // 20 is the length of "ControllerType: 3000". The description is turned into one for type 3,
  // which the parameter set written below also uses; the assertion before keeps replace from
  // throwing when the text is not there.
  tpx.replace(type, 20, "ControllerType: 3");
  dir.Write("drive.tpx", tpx);
  dir.Write("sim.json",
            R"({"state": "STOP", "project": "Line3", "devices": [{"type": "drive", "tpx": ")" +
                dir.File("drive.tpx") + "\"}]}");
  Sim sim;
  ASSERT_TRUE(sim.Start(dir.File("sim.json")));
  // The boot project and its retain data as the program uploads them.
  dir.Write("TarvoTransfer.ini",
            "[General]\r\nUseSETfile=0\r\nHidePageTransferList=0\r\nShowTPDContentBeforeDownload=0"
            "\r\nHideUpDownloadRetainData=0\r\nSetUpDownloadRetainData=1\r\n"
            "HideButtonUploadBootproject=0\r\n[Comm-Pathes]\r\nSimulator : " +
                sim.Link() + "\r\n");
  // This run connects to the path stored in the settings file and writes "line3.pro" and, beside
  // it, "line3.pro.dat".
  const auto upload = tarvo_test::RunTransfer(
      dir, {"-nogui", "-root=" + dir.Path(), "-connect=0", "-bootupload=" + dir.File("line3.pro")});
  // These are assertions rather than expectations, since the list run below makes no sense without
  // the uploaded files.
  ASSERT_EQ(upload.exitCode, 0) << upload.out << upload.err;
  ASSERT_TRUE(dir.Exists("line3.pro"));
  ASSERT_TRUE(dir.Exists("line3.pro.dat"));
  dir.Write("line3.tpd", Tpd(3, 7, "2.12", "1000;-1;42;SpeedLimit;1000\r\n"));

  const ListRun run = RunList(
      dir, "<TransferList ver=\"1.0\">\r\n <Device name=\"Line 3 axis\" com=\"" + sim.Link() +
               "\">\r\n  <Prj>line3.pro</Prj>\r\n  <Tpd>line3.tpd</Tpd>\r\n  <Tpx>drive.tpx</Tpx>"
               "\r\n </Device>\r\n</TransferList>\r\n");
  EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
  EXPECT_TRUE(InOrder(
      run.report,
      {"-- device \"Line 3 axis\"", "connected", "download bootproject:", "line3.pro",
       "bootproject download ok", "download remanent variables:", "remanent variables download ok",
       "download drive parameter:", "drive.tpx", "line3.tpd", "download drive parameter ok"}));
  EXPECT_FALSE(Contains(run.report, "failed"));
  // The compact drive's report lines begin with this name; a drive of type 3 must take the
  // ordinary parameter download.
  EXPECT_FALSE(Contains(run.report, "TarvoM6"));
}

// The simulator answers service 83 with status 16, which the report shows as -16. One refused step
// is enough for exit code 1.
TEST(TransferListDevices, ABootProjectThePlcRefusedAtTheEndIsAFailure) {
  TempFolder dir;
  dir.Write("sim.json", R"({"state": "STOP", "faults": [{"kind": "status", "service": 83,
                           "count": -1, "status": 16}]})");
  Sim sim;
  ASSERT_TRUE(sim.Start(dir.File("sim.json")));
  Ini(dir);
  dir.Write("line3.pro", std::string(600, 'p'));
  // The retain data file exists on purpose: without it, the check that nothing remanent is
  // reported would pass for the wrong reason.
  dir.Write("line3.pro.dat", "<Remanent a=\"10000000\" e=\"10000000\">\r\n</Remanent>");
  const ListRun run =
      RunList(dir, "<TransferList ver=\"1.0\">\r\n <Device name=\"Line 3\" com=\"" + sim.Link() +
                       "\">\r\n  <Prj>line3.pro</Prj>\r\n </Device>\r\n</TransferList>\r\n");
  EXPECT_EQ(run.result.exitCode, 1) << run.result.out << run.result.err;
  EXPECT_TRUE(InOrder(run.report, {"download bootproject:", "bootproject download failed -16"}));
  EXPECT_FALSE(Contains(run.report, "bootproject download ok"));
  EXPECT_FALSE(Contains(run.report, "remanent")) << "no retain data after a refused project";
  EXPECT_NE(run.result.out.find("plcSendBootProject() failed"), std::string::npos);
  // After the refusal the log must not reach the restart step.
  EXPECT_EQ(run.result.out.find("5. Restart PLC"), std::string::npos) << run.result.out;
}

// Uses the same refusal as the boot project test, but through a cam set. The report gets one line
// with the code and the message, while the details of the step go to the main log.
TEST(TransferListDevices, ARefusedCamSetIsOneReportLineAndItsOwnLogLines) {
  TempFolder dir;
  dir.Write("sim.json", R"({"faults": [{"kind": "status", "service": 83, "count": -1,
                           "status": 16}]})");
  Sim sim;
  ASSERT_TRUE(sim.Start(dir.File("sim.json")));
  Ini(dir);
  dir.Write("cam.sk", std::string(700, 'c'));
  const ListRun run = RunList(
      dir, "<TransferList ver=\"1.0\">\r\n <Device name=\"Line 3\" com=\"" + sim.Link() +
               "\">\r\n  <Cam name=\"cam.sk\">cam.sk</Cam>\r\n </Device>\r\n</TransferList>\r\n");
  EXPECT_EQ(run.result.exitCode, 1) << run.result.out << run.result.err;
  EXPECT_TRUE(InOrder(run.report, {"download cam set:", "cam.sk"}));
  // An exact comparison with the last line, so extra text or a further line after the failure is
  // caught as well.
  EXPECT_EQ(run.report.back(), "cam set download failed -6 : plcSendBootProject() failed");
  EXPECT_FALSE(Contains(run.report, "reading PC file")) << "the step's log stays in the log";
  // In the main log each line of the step stands on its own, with its times.
  EXPECT_NE(run.result.out.find("\nreading PC file\n"), std::string::npos) << run.result.out;
  // The line breaks in the searched texts prove that each entry starts on a line of its own and is
  // not glued to the one before.
  EXPECT_NE(run.result.out.find("\nRead Flash File Directory "), std::string::npos);
  EXPECT_NE(run.result.out.find("\nerror "), std::string::npos);
}
