// The program itself without a display: the "nogui" run, the refusal to start windowed
// without a display, and the options that end at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/subprocess.h"
#include "test_support/temp_folder.h"
#include "test_support/transfer_program.h"

using tarvo_test::RunResult;
using tarvo_test::RunTransfer;
using tarvo_test::TempFolder;

namespace {}  // namespace

TEST(NoGui, LoadsTheSettingsPrintsTheLogAndWritesBothFiles) {
  TempFolder dir;
  const RunResult r = RunTransfer(dir, {"-nogui", "/root=" + dir.Path()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The folder starts without either file, so the log reports both as missing. That is no error:
  // the run still returns 0 and creates them.
  EXPECT_NE(r.out.find("\nROOT=" + dir.Path() + "\nINI=" + dir.File("TarvoTransfer.ini") +
                       "\nSET=" + dir.File("TarvoTransfer.set") + "\nINI-File not found." +
                       "\nSET-File not found.\n============="),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos) << "terminal line ends";
  EXPECT_TRUE(r.err.empty()) << r.err;
  // The files carry CR LF line ends, unlike the terminal output checked above.
  EXPECT_NE(dir.Read("TarvoTransfer.ini").find("[General]\r\nCaption=Tarvo Transfer\r\n"),
            std::string::npos);
  EXPECT_NE(
      dir.Read("TarvoTransfer.set")
          .find("[Comm-Pathes]\r\ndevice_1 (TarvoR7) : -COM1 -r38400 -TO2000 : SERCOMM.DLL\r\n"),
      std::string::npos)
      << "the samples reach the user file at exit";
}

TEST(NoGui, ConnectMessageGoesToStandardError) {
  TempFolder dir;
  // Index 7 lies beyond the device list, so the message gives the number asked for and no device.
  RunResult r = RunTransfer(dir, {"/NOGUI", "-root=" + dir.Path(), "-connect=7"});
  EXPECT_EQ(r.exitCode, 1) << "a connection that cannot be made fails the run";
  EXPECT_NE(r.err.find("AutoStart=7\nnot found / exceeds list."), std::string::npos) << r.err;
  r = RunTransfer(dir, {"-nogui", "-root=" + dir.Path(), "-connect=1"});
  // Index 1 picks device_2, so the list counts from zero. Only the message is checked here, not
  // the exit code of the connection attempt.
  EXPECT_NE(r.err.find("AutoStart=1\ndevice_2 (Tarvo-PLC) : -ip 192.168.1.1 -TO2000 : SOCOMM.DLL"),
            std::string::npos)
      << r.err;
}

TEST(NoGui, WithoutADisplayTheWindowedStartFails) {
  TempFolder dir;
  // Without the nogui option, CVeskApp::Run reaches its display check and returns before it builds
  // a dialog or session.
  const RunResult r = RunTransfer(dir, {"-root=" + dir.Path()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no display available"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.Exists("TarvoTransfer.ini")) << "nothing loaded or written";
}

TEST(NoGui, OptionsThatEndAtOnce) {
  TempFolder dir;
  // The option is accepted silently with code 0. Run returns before it constructs the settings, so
  // the root folder given here stays untouched.
  RunResult r = RunTransfer(dir, {"/Register", "-root=" + dir.Path()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.empty() && r.err.empty());
  EXPECT_FALSE(dir.Exists("TarvoTransfer.ini"));
  r = RunTransfer(dir, {"--version"});
  EXPECT_EQ(r.exitCode, 0);
  // Searching backwards from position 0 can match only at the very start, so this tests the prefix
  // and leaves the version number open.
  EXPECT_EQ(r.out.rfind("transfer ", 0), 0u) << r.out;
  r = RunTransfer(dir, {"--help"});
  EXPECT_NE(r.out.find("-nogui"), std::string::npos);
}
