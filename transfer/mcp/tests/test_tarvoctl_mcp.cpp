// tarvoctl's compact drive commands as a user runs them, against the simulated compact drive
// on an ephemeral port: exit codes, result lines, the identification gate, Ctrl-C.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "mcp_fixture.h"
#include "test_support/subprocess.h"
#include "test_support/tarvoctl.h"
#include "test_support/temp_folder.h"

namespace {

using namespace mcp_test;
using namespace transfer::mcp;

using tarvo_test::CmdRun;

class TarvoctlMcp : public McpSim {
 protected:
  void Boot(uint16_t type = 3000, uint16_t id = 1363, tarvo::sim::McpConfig mcp = {}) {
    StartSimulator(PlainTpx(), mcp, type, id);
    if (HasFatalFailure()) return;
    program_ = tarvo_test::BuiltProgram("tarvoctl");
    path_ = tarvo_test::SimPath(sim_->Port());
  }

  // Runs tarvoctl with `args`; with `interruptWhen` set it gets `sig` once the simulator's
  // frame log fulfils it.
  using LogCondition = std::function<bool(const std::vector<tarvo::sim::LoggedFrame>&)>;
  CmdRun Tarvoctl(std::vector<std::string> args, bool withPath = true,
                  const LogCondition& interruptWhen = {}, int sig = SIGINT) {
    std::vector<std::string> words;
    if (withPath) words = {"-c", path_};
    words.insert(words.end(), args.begin(), args.end());
    tarvo_test::RunOptions options;
    options.stderrToStdout = true;
    tarvo_test::Child child;
    CmdRun r;
    if (!child.Start(program_, words, options)) return r;
    std::thread killer;
    if (interruptWhen) {
      killer = std::thread([this, &child, &interruptWhen, sig] {
        sim_->WaitForLog(interruptWhen, std::chrono::seconds(60));
        child.Signal(sig);
      });
    }
    r.out = child.ReadToEnd();
    if (killer.joinable()) killer.join();
    r.exitCode = child.Wait();
    return r;
  }

  std::string program_;
  std::string path_;
};

// Runs the commands in a chain in which later ones use the files of earlier ones, so their order
// matters.
TEST_F(TarvoctlMcp, CommandsExitCodesAndResultLines) {
  tarvo::sim::McpConfig mcp;
  mcp.options = 0xA5;
  mcp.cam = Ramp(512);
  Boot(3000, 1363, mcp);
  const std::string tpx = Path("drive.tpx");
  CmdRun r = Tarvoctl({"mcp-identify", tpx});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("MCP options=0x000000A5"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("firmware identifier: 1363"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("result 0: ok"), std::string::npos) << r.out;

  r = Tarvoctl({"kbin-upload", tpx, Path("c.kbin")});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // Clears the cam in the drive, so that the comparison after the download shows that the points
  // came from the file.
  device_->SetCam(std::vector<uint32_t>(512, 0), 0);
  r = Tarvoctl({"kbin-download", tpx, Path("c.kbin"), "--no-save"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(device_->Cam(), Ramp(512));
  EXPECT_TRUE(device_->DriveCommands().empty());
  r = Tarvoctl({"kbin-download", tpx, Path("c.kbin")});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // Saving is the default. The list was empty after the run with --no-save, so the single 29 comes
  // from this one.
  EXPECT_EQ(device_->DriveCommands(), (std::vector<uint32_t>{29}));

  std::ofstream(Path("a.cos"), std::ios::binary) << "x\r\n[0x1005]= 0x80\r\n";
  r = Tarvoctl({"canopen-download", tpx, Path("a.cos")});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  r = Tarvoctl({"canopen-upload", tpx, Path("b.cos")});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  r = Tarvoctl({"image-upload", tpx, Path("i.bin")});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  r = Tarvoctl({"image-download", tpx, Path("i.bin")});
  EXPECT_EQ(r.exitCode, 0) << r.out;

  // Failures: a result line and exit 1; a bad command line: exit 2.
  r = Tarvoctl({"kbin-download", tpx, Path("none.kbin")});
  // The result line carries the job's own number, here -1, while the exit code is 1 for a failed
  // job whatever that number is.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("result -1: "), std::string::npos) << r.out;
  // A missing file name and an unknown option are both errors of the command line and give 2, not
  // 1.
  EXPECT_EQ(Tarvoctl({"kbin-download", tpx}).exitCode, 2);
  EXPECT_EQ(Tarvoctl({"kbin-download", tpx, "f", "--save-twice"}).exitCode, 2);

  // Offline conversions.
  EXPECT_EQ(Tarvoctl({"kbin", Path("c.kbin")}, false).exitCode, 0);
  std::ofstream(Path("notk.kbin"), std::ios::binary) << std::string(40, 'x');
  r = Tarvoctl({"kbin", Path("notk.kbin")}, false);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("does not start with \"KS\""), std::string::npos) << r.out;
  // The identification takes five numbers; the call with two is rejected as a bad command line.
  // The x.bin written here is the input of image-cos below.
  EXPECT_EQ(
      Tarvoctl({"cos-image", Path("a.cos"), Path("x.bin"), "--ident", "3000,1,1363,2,7"}, false)
          .exitCode,
      0);
  EXPECT_EQ(
      Tarvoctl({"cos-image", Path("a.cos"), Path("x.bin"), "--ident", "3000,1"}, false).exitCode,
      2);
  EXPECT_EQ(Tarvoctl({"image-cos", Path("x.bin"), Path("y.cos")}, false).exitCode, 0);
  // A settings text in place of an image: the content is checked, so this fails as a job and not
  // as a command line.
  r = Tarvoctl({"image-cos", Path("a.cos"), Path("y.cos")}, false);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("not a memory image"), std::string::npos) << r.out;
}

// First a wrong controller type, then the right type with a wrong firmware number. In both cases
// the program stops before the first command, so the list in the device stays empty.
TEST_F(TarvoctlMcp, TheDriveIsIdentifiedFirst) {
  Boot(3, 1392);
  CmdRun r = Tarvoctl({"kbin-upload", Path("drive.tpx"), Path("c.kbin")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("not a compact drive"), std::string::npos) << r.out;
  EXPECT_TRUE(device_->Commands().empty());

  Boot(3000, 1364);
  r = Tarvoctl({"canopen-upload", Path("drive.tpx"), Path("c.cos")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("skipped, because target device SoftwareID <> 1363."), std::string::npos)
      << r.out;
  EXPECT_TRUE(device_->Commands().empty());
}

// SIGINT or SIGTERM cancels at the next step: exit 1, "cancelled", the old file stays.
TEST_F(TarvoctlMcp, CtrlCCancelsAtTheNextStep) {
  tarvo::sim::McpConfig mcp;
  mcp.dsvBusyReads = -1;  // 400 polls of 20 ms, each a step
  Boot(3000, 1363, mcp);
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    std::ofstream(Path("i.bin"), std::ios::binary) << "old";
    // Well into the polls: the program is past its start and the upload under way.
    sim_->ClearFrameLog();
    const auto polling = [](const std::vector<tarvo::sim::LoggedFrame>& log) {
      return log.size() >= 100;
    };
    const CmdRun r =
        Tarvoctl({"image-upload", Path("drive.tpx"), Path("i.bin")}, true, polling, sig);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("tarvoctl: image-upload cancelled\n"), std::string::npos) << r.out;
    std::ifstream in(Path("i.bin"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  }
}

}  // namespace
