// tarvoctl's drive commands as a user runs them, against a simulator with a drive on an
// ephemeral port.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "sim/fault.h"
#include "test_support/subprocess.h"
#include "test_support/tarvoctl.h"
#include "test_support/updown_fixture.h"
#include "test_support/wait.h"

namespace {

using namespace updown_test;

using tarvo_test::CmdRun;

class TarvoctlDrive : public DriveSim {
 protected:
  void StartDrive(tarvo::sim::DriveConfig config = {}) {
    TpxBuilder tpx;
    tpx.AddStatusBlock();
    tpx.Add(Def{.key = 1000, .def = "5"});
    tpx.Add(Def{.key = 1001, .type = "STRING"});
    tpx.Add(Def{.key = 359});
    tpx.Add(Def{.key = 706});
    config.firmwareId = 1392;
    StartWith(tpx, config);
    const char* build = std::getenv("TARVO_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    program = std::string(build) + "/bin/tarvoctl";
    path = tarvo_test::SimPath(Sim().Port());
    // The test's own channel steps aside: the program logs in by itself.
    channel_->CloseChannel();
  }

  // `env`: "NAME=value" entries added to the test's environment.
  CmdRun Tarvoctl(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    std::vector<std::string> all = {"-c", path};
    all.insert(all.end(), args.begin(), args.end());
    tarvo_test::RunOptions options;
    options.extraEnv = std::move(env);
    options.stderrToStdout = true;
    return tarvo_test::RunTarvoctl(all, options);
  }

  // Runs tarvoctl on a pseudo terminal and types `answer` when it asks its question.
  CmdRun OnTerminal(const std::vector<std::string>& args, const std::string& answer) {
    std::vector<std::string> words = {"-c", path};
    words.insert(words.end(), args.begin(), args.end());
    CmdRun r;
    tarvo_test::Child child;
    if (!child.StartOnTerminal(program, words)) return r;
    // Bounds the reading loop at 60 seconds in case the program never ends; the 200 ms reads let
    // the deadline be checked in between.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool typed = false;
    while (!child.AtEnd() && std::chrono::steady_clock::now() < deadline) {
      r.out += child.ReadSome(std::chrono::milliseconds(200));
      // Searches all output so far, since the question may arrive split over two reads. `typed`
      // becomes true only when the write succeeds, so the answer is sent once.
      if (!typed && r.out.find("Type OK to confirm") != std::string::npos) {
        typed = child.Write(answer);
      }
    }
    r.exitCode = child.Wait();
    return r;
  }

  std::string program;
  std::string path;
};

// The firmware identifier 1392 is the one StartDrive sets; the other values come from the
// simulator.
TEST_F(TarvoctlDrive, IdentifyPrintsWordsPowerUnitAndDescription) {
  StartDrive();
  const CmdRun r = Tarvoctl({"identify"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("controller type: 3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("firmware identifier: 1392\n"), std::string::npos);
  EXPECT_NE(r.out.find("firmware version: 3.08\n"), std::string::npos);
  EXPECT_NE(r.out.find("parameter table version: 12\n"), std::string::npos);
  EXPECT_NE(r.out.find("power unit: TPU 400V 10A\n"), std::string::npos);
  EXPECT_NE(r.out.find("Drive controller: TarvoR7  Firmware type: 1    Firmware version: 3.08    "
                       "Parameter table: 12"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("result 0: drive identified"), std::string::npos);
}

TEST_F(TarvoctlDrive, UploadDownloadAndDriveCommands) {
  StartDrive();
  Drive().SetValue(1000, -1, 42);
  Drive().SetText(1001, -1, "name");
  const std::string tpx = Path("drive.tpx");
  const std::string tpd = Path("out.tpd");
  CmdRun r = Tarvoctl({"param-upload", tpx, tpd, "--comment", "from tarvoctl"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("result 0: the file was written completely"), std::string::npos);
  const std::string text = ReadFile(tpd);
  EXPECT_EQ(text.rfind(";from tarvoctl\r\n", 0), 0u);
  EXPECT_NE(text.find("1000;-1;42;"), std::string::npos);

  Drive().SetValue(1000, -1, 1);
  r = Tarvoctl({"param-download", tpx, tpd, "--options", "100"});
  // Without the unlock value key 706 is passed over: every other value is written, but the
  // download has not done its job.
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(Drive().Value(1000, -1), 42u);
  EXPECT_NE(r.out.find("key 706 not written: no unlock value set\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Keys not written (no unlock value or write-enable word): 706\n"
                       "result 16: "),
            std::string::npos)
      << r.out;
  r = Tarvoctl({"param-download", tpx, tpd, "--options", "100"}, {"TARVO_UNLOCK_VALUE=A5A55A5A"});
  EXPECT_EQ(r.exitCode, 0) << r.out;

  Drive().SetValue(848, 0, 1);  // autotuning: no terminal, so the answer is Cancel
  r = Tarvoctl({"param-download", tpx, tpd});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("result 1: stopped, or the autotuning warning was not confirmed"),
            std::string::npos)
      << r.out;

  r = Tarvoctl({"eeprom-save", tpx});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Drive().EepromSaves(), 1);
  r = Tarvoctl({"defaults", tpx});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Drive().Value(1000, -1), 5u);
  Drive().SetValue(359, -1, 3);
  r = Tarvoctl({"unlink", tpx});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Drive().Value(359, -1), 0u);

  Drive().SetValue(171, -1, 0x400);
  Drive().SetValue(589, -1, 1000);
  r = Tarvoctl({"access-error", tpx});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("error word: 16#0400\nrefused parameter: 1000\nresult 1:"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Drive().Value(171, -1), 0u);
}

TEST_F(TarvoctlDrive, OnATerminalProgressIsShownAndTheAutotuningQuestionAsked) {
  StartDrive();
  Drive().SetValue(1000, -1, 42);
  const std::string tpx = Path("drive.tpx");
  const std::string tpd = Path("out.tpd");
  ASSERT_EQ(Tarvoctl({"param-upload", tpx, tpd}).exitCode, 0);
  Drive().SetValue(848, 0, 0x4);
  ::setenv("TARVO_UNLOCK_VALUE", "A5A55A5A", 1);  // key 706 is written too
  struct Case {
    const char* answer;
    int exitCode;
    const char* result;
  } cases[] = {{"OK\n", 0, "result 0: downloaded"},
               {"no\n", 1, "result 1: stopped, or the autotuning warning was not confirmed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Drive().SetValue(1000, -1, 1);
    const CmdRun r = OnTerminal({"param-download", tpx, tpd, "--options", "100"}, c.answer);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_NE(r.out.find("\r\033[K[ 1] read TPX file"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("] writing P1000 (total="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Attention !!"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.result), std::string::npos) << r.out;
    EXPECT_EQ(Drive().Value(1000, -1), 42u);  // written before the question either way
  }
  ::unsetenv("TARVO_UNLOCK_VALUE");
}

TEST_F(TarvoctlDrive, FailuresAndUsage) {
  StartDrive();
  // The drive now reports controller type 4, where the identify test sees 3, so the command must
  // refuse it.
  Drive().SetIdentification(4, 1, 1, 308, 12);
  CmdRun r = Tarvoctl({"eeprom-save", Path("drive.tpx")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("result -6: the drive's controller type differs"), std::string::npos)
      << r.out;
  // Exit code 2 marks a wrong command line, apart from the 1 of a failed operation: here a missing
  // TPD name, then a malformed option value, then a surplus argument.
  EXPECT_EQ(Tarvoctl({"param-upload", Path("drive.tpx")}).exitCode, 2);
  EXPECT_EQ(Tarvoctl({"param-download", "a", "b", "--options", "xyz"}).exitCode, 2);
  EXPECT_EQ(Tarvoctl({"identify", "extra"}).exitCode, 2);
}

// A PLC that goes silent while the drive is identified: the upload says the link was lost
// (not that the controller type differs) and the TPD file from before stays.
TEST_F(TarvoctlDrive, SilentPlcDuringUploadIsALostLink) {
  StartDrive();
  const std::string tpx = Path("drive.tpx");
  const std::string tpd = Path("out.tpd");
  ASSERT_EQ(Tarvoctl({"param-upload", tpx, tpd}).exitCode, 0);
  // Kept to show that the failed upload neither truncates nor replaces the file of the successful
  // one.
  const std::string old = ReadFile(tpd);
  path = "sim : -ip 127.0.0.1 -p " + std::to_string(Sim().Port()) + " -TO300 : SOCOMM.DLL";
  // Added only after the first upload has succeeded; being permanent, it also meets any repeated
  // request.
  Sim().AddFault(tarvo::sim::Fault{
      .kind = tarvo::sim::FaultKind::kSilence, .service = 37, .count = tarvo::sim::kForever});
  const CmdRun r = Tarvoctl({"param-upload", tpx, tpd});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  // Result -6 also stands for a differing controller type, as in FailuresAndUsage, so the text has
  // to tell the two apart. The next check makes sure the wrong reason is absent.
  EXPECT_NE(r.out.find("result -6: the link to the PLC was lost ("), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("controller type"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(tpd), old);
}

// SIGINT or SIGTERM during an upload: the upload stops, the temporary file beside the target
// goes, the old file stays, exit 1 with "cancelled".
TEST_F(TarvoctlDrive, ASignalCancelsAnUploadAndKeepsTheOldFile) {
  StartDrive();
  const std::string tpd = Path("out.tpd");
  const auto temporaries = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      n += e.path().filename().string().rfind(".out.tpd.", 0) == 0 ? 1 : 0;
    }
    return n;
  };
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    WriteFile(tpd, "old");
    // Every answer after the login comes late, so the upload is still running when the signal
    // comes.
    Sim().AddFault(tarvo::sim::Fault{.kind = tarvo::sim::FaultKind::kDelay,
                                     .count = tarvo::sim::kForever,
                                     .skip = 2,
                                     .delay_ms = 100});
    tarvo_test::Child child;
    tarvo_test::RunOptions options;
    options.stderrToStdout = true;
    ASSERT_TRUE(
        child.Start(program, {"-c", path, "param-upload", Path("drive.tpx"), tpd}, options));
    tarvo_test::Eventually([&] { return temporaries() != 0; }, std::chrono::seconds(30));
    ASSERT_EQ(temporaries(), 1) << "the upload writes beside the target";
    child.Signal(sig);
    const std::string out = child.ReadToEnd(std::chrono::seconds(60));
    EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 1) << out;
    Sim().ClearFaults();
    EXPECT_NE(out.find("tarvoctl: param-upload cancelled\n"), std::string::npos) << out;
    EXPECT_EQ(ReadFile(tpd), "old");
    EXPECT_EQ(temporaries(), 0);
  }
}

TEST_F(TarvoctlDrive, UnlockValueComesFromTheEnvironmentAndIsNeverPrinted) {
  StartDrive();
  const std::string tpx = Path("drive.tpx");
  const std::string tpd = Path("out.tpd");
  ASSERT_EQ(Tarvoctl({"param-upload", tpx, tpd}).exitCode, 0);
  // Drops what was recorded so far, so the list below holds the writes of the download alone.
  Drive().ClearWrites();
  // The frame trace (on standard error, read with the output) shows that write masked.
  CmdRun r = Tarvoctl({"param-download", tpx, tpd, "--options", "100"},
                      {"TARVO_UNLOCK_VALUE=A5A55A5A", "TARVO_TRACE=-"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::vector<uint32_t> writes;
  for (const auto& w : Drive().Writes()) {
    if (w.key == 706) writes.push_back(w.value);
  }
  // The order matters: the unlock value is written first, and a 0 after it ends the unlocked
  // state.
  EXPECT_EQ(writes, (std::vector<uint32_t>{0xA5A55A5Au, 0u}));
  // The same value in each form it could leak in: hexadecimal in both cases, decimal, and the
  // little-endian bytes of a frame dump.
  for (const char* secret : {"A5A55A5A", "a5a55a5a", "2779077210", "5a 5a a5 a5"}) {
    EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
  }
  // Shows that the trace was really on; without this the absence checks above would also pass on
  // an empty trace.
  EXPECT_NE(r.out.find(" tx service 32 (variable list)"), std::string::npos);
  // The checksum is masked along with the value, since it depends on the hidden bytes.
  EXPECT_NE(r.out.find("check **** ok data 91 02 14 00 01 00"), std::string::npos);
  EXPECT_NE(r.out.find("4d 00 00 00 ** ** ** **\n"), std::string::npos);

  // A malformed value stops the command before it touches the drive; its text is not echoed.
  Drive().ClearWrites();
  r = Tarvoctl({"param-download", tpx, tpd}, {"TARVO_UNLOCK_VALUE=zz7q"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.out.find("TARVO_UNLOCK_VALUE is not a hexadecimal number"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("zz7q"), std::string::npos) << r.out;
  // An empty list proves that the value is checked before anything is written to the drive.
  EXPECT_TRUE(Drive().Writes().empty());
}

// Kept apart from TarvoctlDrive, so the test starts the simulator by itself and builds its own
// command line.
class TarvoctlNoDrive : public DriveSim {};

TEST_F(TarvoctlNoDrive, IdentifyWithoutDriveFails) {
  Start(tarvo::sim::DriveConfig{});
  // As in StartDrive, the fixture's own channel is closed before the program logs in.
  channel_->CloseChannel();
  const char* build = std::getenv("TARVO_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  tarvo_test::RunOptions options;
  options.stderrToStdout = true;
  const tarvo_test::RunResult run = tarvo_test::RunProgram(
      std::string(build) + "/bin/tarvoctl",
      {"-c", "sim : -ip 127.0.0.1 -p " + std::to_string(Sim().Port()) + " : SOCOMM.DLL",
       "identify"},
      options);
  const std::string& out = run.out;
  // Exit code 1 and not 2: the command line is right, and the result line puts the failure behind
  // the PLC.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(out.find("result -5: no drive answers behind the PLC"), std::string::npos) << out;
}

}  // namespace
