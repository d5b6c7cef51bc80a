// The program transfer without a display: the drive actions against the tarvo-sim program
// with a drive (a child process, its port read from its ready line, killed at the end).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support/subprocess.h"
#include "test_support/temp_folder.h"
#include "test_support/transfer_program.h"
#include "test_support/updown_fixture.h"

using tarvo_test::RunResult;
using tarvo_test::TempFolder;

namespace {

RunResult Transfer(const TempFolder& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"-nogui", "-root=" + dir.Path()});
  return tarvo_test::RunTransfer(dir, args);
}

// tarvo-sim with a drive, as a child process.
class SimProcess {
 public:
  // Port 0 lets the system pick a free port, so the real number is known only from the child's
  // output.
  explicit SimProcess(const std::string& scenario) {
    if (!child_.Start(tarvo_test::BuiltProgram("tarvo-sim"),
                      {"--port", "0", "--scenario", scenario}, {}, true)) {
      return;
    }
    // An empty line ends the wait, so port_ stays 0 if no ready line came before it.
    for (std::string l = child_.ReadLine(); !l.empty(); l = child_.ReadLine()) {
      const auto at = l.find("listening on 127.0.0.1:");
      if (at != std::string::npos) {
        // The searched text is 23 characters long, so the offset lands on the first digit of the
        // port.
        port_ = std::atoi(l.c_str() + at + 23);
        break;
      }
    }
  }
  int Port() const { return port_; }

 private:
  tarvo_test::Child child_;
  int port_ = 0;
};

}  // namespace

TEST(DriveProgram, ActionsWithoutAConnection) {
  TempFolder dir;
  // Neither file exists here; naming them without an action still ends with 0.
  EXPECT_EQ(Transfer(dir, {"-tpx=" + dir.File("a.tpx"), "-tpd=" + dir.File("a.tpd")}).exitCode, 0);
  const RunResult r = Transfer(dir, {"-tpddownload=1"});
  EXPECT_EQ(r.exitCode, 1) << "no TPD file, no connection: nothing was downloaded";
}

TEST(DriveProgram, DownloadAgainstTheSimulator) {
  TempFolder dir;
  updown_test::TpxBuilder tpx;
  tpx.AddStatusBlock();
  tpx.Add(updown_test::Def{.key = 1000});
  tpx.Write(dir.File("drive.tpx"));
  dir.Write("in.tpd", updown_test::Tpd(3, 12, "3.08", {"1000;-1;9;X;1000"}));
  // The simulated drive and the -tpx argument share one TPX, so both sides know parameter 1000.
  dir.Write("scenario.json",
            "{\"devices\": [{\"type\": \"drive\", \"tpx\": \"" + dir.File("drive.tpx") + "\"}]}");
  SimProcess sim(dir.File("scenario.json"));
  ASSERT_GT(sim.Port(), 0);
  const std::string paths = "[Comm-Pathes]\r\nsim : -ip 127.0.0.1 -p " +
                            std::to_string(sim.Port()) + " -TO2000 : SOCOMM.DLL\r\n";
  dir.Write("TarvoTransfer.ini", "[General]\r\nShowTPDContentBeforeDownload=0\r\n" + paths);
  const std::vector<std::string> args = {"-connect=0", "-tpx=" + dir.File("drive.tpx"),
                                         "-tpd=" + dir.File("in.tpd"), "-tpddownload=1"};
  RunResult r = Transfer(dir, args);
  // Checked before the exit code, so a build without the connection is skipped and not reported as
  // failed.
  if (r.err.find("built without the connection") != std::string::npos) {
    GTEST_SKIP() << "this build has no connection part";
  }
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Parameter Download ok."), std::string::npos) << r.err;
  // The content window is a question: without ShowTPDContentBeforeDownload=0 it is cancelled.
  dir.Write("TarvoTransfer.ini", "[General]\r\n" + paths);
  // Same arguments and same simulator: only the ini line is gone, so the exit code 1 comes from
  // the unanswered question.
  r = Transfer(dir, args);
  EXPECT_EQ(r.exitCode, 1) << r.err;
}
