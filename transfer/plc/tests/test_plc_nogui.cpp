// transfer -nogui with the PLC actions against tarvo-sim as a separate process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "test_support/subprocess.h"
#include "test_support/temp_folder.h"
#include "test_support/transfer_program.h"

using tarvo_test::ReadFile;
using tarvo_test::RunResult;
using tarvo_test::TempFolder;

namespace {

std::string ReadAll(const std::string& path) { return ReadFile(path); }

// The simulator as a child process, killed at the end of the test.
struct SimProcess {
  tarvo_test::Child child;
  // Stays 0 if the program does not start or prints no colon, which is why the tests assert a port
  // above 0 first.
  int port = 0;
  explicit SimProcess(const TempFolder& dir, const std::string& scenario) {
    const std::string file = dir.Write("scenario.json", scenario);
    if (!child.Start(tarvo_test::BuiltProgram("tarvo-sim"), {"--port", "0", "--scenario", file}, {},
                     true)) {
      return;
    }
    // Port 0 leaves the choice to the system, so the real number is taken from the first line
    // printed, behind its last colon. Waiting for that line also keeps the test from connecting
    // too early.
    const std::string line = child.ReadLine();
    const size_t colon = line.rfind(':');
    if (colon != std::string::npos) port = std::atoi(line.c_str() + colon + 1);
  }
};

// The index in -connect counts the entries of Comm-Pathes from zero, so 1 picks the "sim" entry
// that WriteSettings puts second.
RunResult RunConnected(const TempFolder& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-nogui", "-root=" + dir.Path(), "-connect=1"};
  all.insert(all.end(), args.begin(), args.end());
  tarvo_test::RunOptions options;
  options.env = tarvo_test::DisplaylessEnv(dir, {"XDG_RUNTIME_DIR=", "TMPDIR=" + dir.Path()});
  return tarvo_test::RunTransfer(dir, all, options);
}

// Replaces the whole file, so settings of an earlier call do not carry over. `general` must end
// its own lines with CR LF, because the next section header follows directly.
void WriteSettings(const TempFolder& dir, int port, const std::string& general) {
  std::ofstream(dir.File("TarvoTransfer.ini"), std::ios::binary)
      << "[General]\r\n"
      << general << "[Comm-Pathes]\r\nfirst : -COM9 : SERCOMM.DLL\r\nsim : -ip 127.0.0.1 -p "
      << port << " -TO2000 : SOCOMM.DLL\r\n";
}

// Runs four stages against one simulator: a hidden action is refused, an upload with retain words
// and a cold start succeeds, the same files go back to the PLC, and three impossible actions give
// their reasons.
TEST(PlcNoGui, BootProjectBothWaysWithRetainAndState) {
  TempFolder dir;
  SimProcess sim(dir, R"({"state": "RUN", "bootProject": {"hex": "0102030405"}})");
  ASSERT_GT(sim.port, 0);
  WriteSettings(dir, sim.port,
                "HideButtonUploadBootproject=1\r\nHideUpDownloadRetainData=0\r\n"
                "UpDownloadRetainDataEndAddr=10000008\r\n");
  const std::string file = dir.File("up.pro");
  RunResult r = RunConnected(dir, {"-bootupload=" + file});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("hidden by the setting HideButtonUploadBootproject"), std::string::npos)
      << r.err;

  WriteSettings(dir, sim.port,
                "HideButtonUploadBootproject=0\r\nHideButtonStartStopPLC=0\r\n"
                "HideUpDownloadRetainData=0\r\nUpDownloadRetainDataEndAddr=10000008\r\n");
  // The settings name an end address but no start, so the default 10000000 applies and the words
  // 10000000, 10000004 and 10000008 are read.
  r = RunConnected(dir, {"-bootupload=" + file, "-retain=1", "-plcstate=start"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("PLC: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bootproject upload done"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("remanent memory upload done"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Cold Start PLC"), std::string::npos);
  EXPECT_NE(r.out.find("-> Disconnect "), std::string::npos);
  // The project holds no zero byte, so the plain string literal covers all five bytes.
  EXPECT_EQ(ReadAll(file), std::string("\x01\x02\x03\x04\x05"));
  EXPECT_NE(ReadAll(file + ".dat").find(" <md a=\"10000008\" v=\"00000000\"/>\r\n</Remanent>"),
            std::string::npos);

  r = RunConnected(dir, {"-bootdownload=" + file, "-retain=1"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("bootproject download done"), std::string::npos) << r.out;
  // The three words saved by the upload before: (10000008 - 10000000) / 4 + 1 = 3.
  EXPECT_NE(r.out.find(" 3 DWORD written"), std::string::npos) << r.out;

  // Every step that stops says why on standard error.
  WriteSettings(dir, sim.port, "HidePageFlashfiles=0\r\n");
  struct Stop {
    std::vector<std::string> args;
    std::string reason;
  };
  const std::vector<Stop> stops = {
      {{"-bootdownload=" + dir.File("missing.pro")},
       "bootdownload: " + dir.File("missing.pro") + ": file not found"},
      {{"-flashdownload="},
       "no file chosen without a window (\"Select file to download\"): give flashdownload=FILE"},
      {{"-flashupload=cam1.sk", "-flashfile=" + dir.File("up.pro")},
       "flashupload: no flash file cam1.sk"},
  };
  for (const Stop& stop : stops) {
    r = RunConnected(dir, stop.args);
    EXPECT_EQ(r.exitCode, 1) << stop.reason;
    // The action has to stop before a download is announced, not merely fail later.
    EXPECT_EQ(r.out.find("-> Download "), std::string::npos) << stop.reason;
    EXPECT_NE(r.err.find(stop.reason), std::string::npos) << r.err;
  }
}

// At 64 bytes a segment the 5000 bytes need 79 segments, and the fault skips two requests before
// it drops the link, so the loss falls inside the transfer.
TEST(PlcNoGui, ALinkLostMidUploadFailsTheRunThenRemoveAndStop) {
  TempFolder dir;
  SimProcess sim(dir, R"({"state": "STOP", "bootProject": {"size": 5000}, "segmentSize": 64,
                          "faults": [{"kind": "drop", "service": 86, "count": 1, "skip": 2}]})");
  ASSERT_GT(sim.port, 0);
  WriteSettings(dir, sim.port,
                "HideButtonUploadBootproject=0\r\nHideButtonRemoveBootproject=0\r\n"
                "HideButtonStartStopPLC=0\r\n");
  std::ofstream(dir.File("keep.pro")) << "old";
  RunResult r = RunConnected(dir, {"-bootupload=" + dir.File("keep.pro")});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("bootproject upload aborted"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("disconnect -> "), std::string::npos) << r.out;
  // The part that did arrive must not replace the file that was there.
  EXPECT_EQ(ReadAll(dir.File("keep.pro")), "old");

  // The fault counts once, so the same simulator serves this second run normally.
  r = RunConnected(dir, {"-bootremove=1", "-plcstate=stop"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Remove Bootproject done"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Stop PLC "), std::string::npos) << r.out;
}

TEST(PlcNoGui, FlashActionsAndAMissingConnection) {
  TempFolder dir;
  SimProcess sim(dir, R"({"flashFiles": [{"name": "cam1.sk", "text": "abc"}]})");
  ASSERT_GT(sim.port, 0);
  WriteSettings(dir, sim.port, "HidePageFlashfiles=0\r\n");
  // Three characters and CR LF make the 5 bytes that the directory listing is expected to show.
  std::ofstream(dir.File("table.csv")) << "1;2\r\n";
  // The listing names table.csv, so the directory has to be read after the download of the same
  // run.
  RunResult r = RunConnected(dir, {"-flashupload=cam1.sk", "-flashfile=" + dir.File("got.sk"),
                                   "-flashdownload=" + dir.File("table.csv"), "-flashdir=1"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReadAll(dir.File("got.sk")), "abc");
  EXPECT_NE(r.out.find("\ntable.csv, 5 Bytes"), std::string::npos) << r.out;

  // Port 1 stands for an address where no simulator listens, so opening the link fails.
  WriteSettings(dir, 1, "HidePageFlashfiles=0\r\n");
  r = RunConnected(dir, {"-flashdir=1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("connect failed"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("connect failed: LinkOpen() failed"), std::string::npos) << r.err;
  // The file now holds a single entry, hence the index 0 below; its driver name is unknown, which
  // fails before a link is tried.
  std::ofstream(dir.File("TarvoTransfer.ini"), std::ios::binary)
      << "[Comm-Pathes]\r\nfirst : -ip 127.0.0.1 : NOSUCH.DLL\r\n";
  r = RunConnected(dir, {"-connect=0"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("connect failed: COMM.DLL not found"), std::string::npos) << r.err;
}

// What the PLC says about itself reaches the terminal with its control characters shown.
TEST(PlcNoGui, ThePlcTextsReachTheTerminalShown) {
  TempFolder dir;
  SimProcess sim(dir, R"({"os": "\u001b]0;owned\u0007\u001b[2JOS"})");
  ASSERT_GT(sim.port, 0);
  WriteSettings(dir, sim.port, "");
  const RunResult r = RunConnected(dir, {});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\\x1B]0;owned\\x07\\x1B[2JOS"), std::string::npos) << r.out;
  // Checks both streams, as the text could also slip out through an error message.
  EXPECT_EQ((r.out + r.err).find('\x1b'), std::string::npos) << "raw escape on the terminal";
}

}  // namespace
