// tarvoctl tpd-compare, tpx-find and identify as a user runs them, against a simulator with a
// drive on an ephemeral port.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "test_support/subprocess.h"
#include "test_support/tarvoctl.h"
#include "test_support/updown_fixture.h"

namespace {

using namespace updown_test;

using tarvo_test::CmdRun;

// Runs the built tarvoctl as a child process against a simulated drive and checks exit codes,
// printed text and written files. SetUp starts the simulator with parameters 1000 and 1001, forms
// the connection path from its port and writes two data files to compare. The tests then call
// Tarvoctl, which puts that path before their arguments and returns what was printed. For
// tpd-compare, 0 means equal, 1 different and 2 that no comparison took place.
class DrivePageCommands : public DriveSim {
 protected:
  void SetUp() override {
    DriveSim::SetUp();
    TpxBuilder tpx;
    tpx.AddStatusBlock();
    tpx.Add(Def{.key = 1000, .flags = 0x23});
    tpx.Add(Def{.key = 1001, .flags = 0x23});
    tarvo::sim::DriveConfig config;
    config.firmwareId = 1392;
    StartWith(tpx, config);
    program = std::string(std::getenv("TARVO_BUILD_DIR")) + "/bin/tarvoctl";
    // The port is ephemeral, so the path can only be formed once StartWith has the simulator
    // running.
    path = tarvo_test::SimPath(Sim().Port());
    channel_->CloseChannel();
    // The files differ in one value, 7 against 8 for parameter 1000. Their header values 3, 12 and
    // 3.08 match the LC-Typ, PT-Ver and SW-Ver expected of the drive in CompareWithTheDrive.
    WriteFile(Path("a.tpd"), Tpd(3, 12, "3.08", {"1000;-1;7;X;1000", "1001;-1;0;X;1001"}));
    WriteFile(Path("b.tpd"), Tpd(3, 12, "3.08", {"1000;-1;8;X;1000", "1001;-1;0;X;1001"}));
  }
  // Standard output only (standard error when `withErrors`).
  CmdRun Tarvoctl(const std::vector<std::string>& args, bool withErrors = false) {
    std::vector<std::string> all = {"-c", path};
    all.insert(all.end(), args.begin(), args.end());
    tarvo_test::RunOptions options;
    // Stays off by default because one test compares the output with the saved report byte for
    // byte, and a stray error line would break that.
    options.stderrToStdout = withErrors;
    return tarvo_test::RunTarvoctl(all, options);
  }
  std::string program;
  std::string path;
};

}  // namespace

TEST_F(DrivePageCommands, CompareExitCodesAndOutput) {
  const std::string tpx = Path("drive.tpx");
  CmdRun r = Tarvoctl({"tpd-compare", Path("a.tpd"), Path("a.tpd"), "--tpx", tpx});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos) << "LF line ends";
  r = Tarvoctl(
      {"tpd-compare", Path("a.tpd"), Path("b.tpd"), "--tpx", tpx, "--output", Path("report.txt")});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("P1000 -  Par1000_0                            7           8           \n"),
            std::string::npos)
      << r.out;
  const std::string saved = ReadFile(Path("report.txt"));
  EXPECT_EQ(saved.rfind("compared tpd files are \r\nFile_1: " + Path("a.tpd") + "\r\n", 0), 0u);
  std::string lf = saved;
  // Each round drops one CR, so the loop ends when no CR LF pair is left. A CR without an LF after
  // it stays and fails the comparison below.
  for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  EXPECT_EQ(lf, r.out) << "the same report, CR LF in the file";
  // --all-values lists the equal parameter too; the exit code still says "differs".
  r = Tarvoctl({"tpd-compare", Path("a.tpd"), Path("b.tpd"), "--tpx", tpx, "--all-values"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("P1001 -  Par1001_0"), std::string::npos) << r.out;
  // No comparison: a missing file, a TPX for another drive, a bad command line.
  r = Tarvoctl({"tpd-compare", Path("a.tpd"), Path("none.tpd"), "--tpx", tpx}, true);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.out.find("Error -1 reading data file: \n" + Path("none.tpd")), std::string::npos)
      << r.out;
  // Type 4 in the header against 3 in the TPX. The file is compared with itself, so exit code 2
  // can only come from the mismatch, not from differing values.
  WriteFile(Path("c.tpd"), Tpd(4, 12, "3.08", {"1000;-1;8;X;1000"}));
  r = Tarvoctl({"tpd-compare", Path("c.tpd"), Path("c.tpd"), "--tpx", tpx});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.out.find("wrong TPX (Parameter Definition File): "), std::string::npos) << r.out;
  EXPECT_EQ(Tarvoctl({"tpd-compare", Path("a.tpd"), "--tpx", tpx}).exitCode, 2);
  // Without a readable TPX nothing is compared, although the files differ.
  r = Tarvoctl({"tpd-compare", Path("a.tpd"), Path("b.tpd"), "--tpx", Path("none.tpx")}, true);
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_NE(r.out.find("no valid TPX (Parameter Definition File)\n"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(Path("report.txt.tmp")));
}

TEST_F(DrivePageCommands, CompareWithTheDrive) {
  Drive().SetValue(1000, -1, 7);
  CmdRun r = Tarvoctl({"tpd-compare", Path("a.tpd"), "--drive", "--tpx", Path("drive.tpx")});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("\nFile_2: connected Tarvo drive [ "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" ]\n        Drive controller: LC-Typ=3 SW-Typ=1 SW-ID=1392 SW-Ver=3.08 "
                       "PT-Ver=12 \n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("File_1      Drive\n"), std::string::npos);
  // The file stays the same and only the drive's value moves from 7 to 9, so the second run must
  // read the drive again.
  Drive().SetValue(1000, -1, 9);
  r = Tarvoctl({"tpd-compare", Path("a.tpd"), "--drive", "--tpx", Path("drive.tpx")});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("7           9           \n"), std::string::npos) << r.out;
}

TEST_F(DrivePageCommands, TpxFindAndIdentify) {
  std::filesystem::create_directories(Path("defs"));
  TpxBuilder other;
  other.tableVersion = 11;
  other.Write(Path("defs/a.tpx"));
  std::filesystem::copy_file(Path("drive.tpx"), Path("defs/b.tpx"));
  // Without --type and --version the connected drive decides: b.tpx, the copy of drive.tpx, is
  // found and a.tpx with table version 11 is not.
  CmdRun r = Tarvoctl({"tpx-find", Path("defs")});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Path("defs/b.tpx") + "\n");
  r = Tarvoctl({"tpx-find", Path("defs"), "--type", "3", "--version", "11"});
  EXPECT_EQ(r.out, Path("defs/a.tpx") + "\n");
  EXPECT_EQ(Tarvoctl({"tpx-find", Path("defs"), "--type", "4", "--version", "11"}).exitCode, 1);
  EXPECT_EQ(Tarvoctl({"tpx-find", Path("defs/a.tpx"), "--type", "3", "--version", "11"}).exitCode,
            0);
  EXPECT_EQ(Tarvoctl({"tpx-find", Path("defs"), "--type", "3"}).exitCode, 2);
  EXPECT_EQ(Tarvoctl({"tpx-find"}).exitCode, 2);
  r = Tarvoctl({"identify"});
  EXPECT_NE(r.out.find("\nDrive:  TarvoR7\n"), std::string::npos) << r.out;
}
