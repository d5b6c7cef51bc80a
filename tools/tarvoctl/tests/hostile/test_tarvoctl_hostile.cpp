// tarvoctl against a hostile PLC (test_support/hostile_peer.h) on a loopback port and
// with files that are no files: each row ends with its exit code and message within a bound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "test_support/hostile_peer.h"
#include "test_support/subprocess.h"
#include "test_support/tarvoctl.h"
#include "test_support/temp_folder.h"

using hostile::Mode;
using hostile::Rule;
using Clock = std::chrono::steady_clock;

namespace {

using tarvo_test::CmdRun;

// Runs tarvoctl as a child process against a peer that answers wrongly, endlessly or not at all,
// and checks exit code, message, time taken and the files left behind. Each test loads the peer
// with contents and rules, then hands it to Tarvoctl, which builds the connection string from the
// peer's link parameters. Rules and contents must be in place before that call. The expected file
// contents come from Pattern, so a transfer can be compared byte for byte. Files live in a folder
// of the running test, made in SetUp and removed in TearDown.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  // The i / 256 term makes neighbouring 256-byte blocks differ. 13 * 256 is a multiple of 256, so
  // without it byte 256 would equal byte 0 and a block stored twice would go unnoticed; with it
  // byte 0 is 0 and byte 256 is 1.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + i / 256);
  return v;
}

class TarvoctlHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("TARVO_BUILD_DIR");
    // Leaves SetUp before a std::string is built from a null pointer, which would be undefined.
    // Googletest then skips the test body.
    ASSERT_NE(build, nullptr);
    program = std::string(build) + "/bin/tarvoctl";
    // The process id and the test name keep test processes that run at the same time out of each
    // other's folders.
    dir = std::filesystem::temp_directory_path() /
          ("tarvoctl_hostile_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  CmdRun Tarvoctl(hostile::Peer& peer, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-c", "plc : " + peer.LinkParameters() + " : SOCOMM.DLL"};
    all.insert(all.end(), args.begin(), args.end());
    tarvo_test::RunOptions options;
    // The rows look for their message in one text, whichever stream the command chose for it.
    options.stderrToStdout = true;
    CmdRun r;
    const auto start = Clock::now();
    const tarvo_test::RunResult run = tarvo_test::RunProgram(program, all, options);
    r.exitCode = run.exitCode;
    r.out = run.out;
    // Wall time from before the start of the child until it has ended, so a command that hangs
    // after printing its message still breaks the bound.
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return r;
  }

  // The name must be relative: joined with operator/, an absolute one would replace the test
  // folder.
  std::string File(const char* name) const { return (dir / name).string(); }

  std::string program;
  std::filesystem::path dir;
};

// Rows are filled by position, so a new member belongs at the end with a default, as setup has, or
// every row has to change.
struct Row {
  const char* name;
  std::vector<Rule> rules;
  std::vector<std::string> args;  // "@x" stands for the file x in the test folder
  int exitCode;
  const char* message;  // part of the output
  double seconds;       // real-time bound
  std::function<void(hostile::Peer&)> setup = nullptr;
};

}  // namespace

TEST_F(TarvoctlHostile, HostilePlcAnswers) {
  // Downloads go in blocks of 256 bytes, as the refusal text for block 2 shows, so 3000 bytes take
  // 12 blocks, the last with 184 bytes. A fault at block 2 therefore falls inside the transfer.
  const auto project = Pattern(3000);
  tarvo_test::WriteBytes(File("p.pro"), project);
  std::vector<Rule> none;
  // The first number of a Rule selects the service it disturbs and the third which of its answers:
  // 81 with 2 gives the refusal of block 2. A status rule ends with the status and a detail byte,
  // so 0x20 comes back in the message. Rows with the empty rule list either expect success from a
  // well-behaved peer or put the oddity in setup. Where no progress is ever made, --stall 1 or
  // --wait 1 ends the command after 1 s, well within the bound of 10 s.
  const Row rows[] = {
      {"stale block answer in an upload",
       {Rule{86, Mode::kDuplicate, 2, 1}},
       {"boot-upload", "@back.pro"},
       0,
       "3000 bytes",
       10},
      {"stale block answer in a download",
       {Rule{81, Mode::kDuplicate, 2, 2}},
       {"boot-download", "@p.pro"},
       0,
       "plcSendBootProject() ok",
       10},
      {"busy for ever on 81",
       {Rule{81, Mode::kBusy}},
       {"boot-download", "@p.pro", "--stall", "1"},
       1,
       "boot-download stopped: no progress for 1 s",
       10},
      {"busy for ever on 86",
       {Rule{86, Mode::kBusy}},
       {"boot-upload", "@x.pro", "--stall", "1"},
       1,
       "boot-upload stopped: no progress for 1 s",
       10},
      {"busy for ever on 88",
       {Rule{88, Mode::kBusy}},
       {"boot-remove", "--stall", "1"},
       1,
       "boot-remove stopped: no progress for 1 s",
       10},
      {"empty more-data for ever",
       {Rule{86, Mode::kEmptyMore, 51}},
       {"flash-upload", "cam.bin", "@cam.bin", "--stall", "1"},
       1,
       "flash-upload stopped: no progress for 1 s",
       10},
      {"refused download block",
       {Rule{81, Mode::kStatus, 2, 1, 0x20, 0x01}},
       {"boot-download", "@p.pro"},
       1,
       "block 2 (bytes from 256) was refused",
       10},
      {"refused download end",
       {Rule{82, Mode::kStatus, 1, 1, 0x40, 0}},
       {"boot-download", "@p.pro"},
       1,
       "the PLC refused the end of the transfer",
       10},
      {"refused flash block",
       {Rule{81, Mode::kStatus, 1, 1, 0x20, 0x04}},
       {"flash-download", "@p.pro", "f.bin"},
       1,
       "QSINFO_NO_DATA",
       10},
      {"flash download names the file",
       none,
       {"flash-download", "@p.pro", "f.bin"},
       0,
       "flash file f.bin downloaded: plcSendBootProject() ok",
       10},
      {"refused state command",
       {Rule{1, Mode::kStatus, 1, 1, 0x20, 0x02}},
       {"state", "stop"},
       1,
       "state stop refused (status 0x20): code 101, QSINFO_WRONG_MODE",
       10},
      {"unknown state command",
       {Rule{1, Mode::kStatus, 1, 1, 0x02, 0}},
       {"state", "stop"},
       1,
       "unsupported service QS_UNKNOWN",
       10},
      {"silent state answer",
       {Rule{1, Mode::kSilent}},
       {"state", "stop"},
       1,
       "state stop: no valid answer from the PLC",
       10},
      {"bad check word on the state answer",
       {Rule{1, Mode::kBadCheck}},
       {"state", "stop"},
       1,
       "state stop: no valid answer from the PLC",
       10},
      {"state never reached",
       none,
       {"state", "stop", "--wait", "1"},
       1,
       "the PLC reports RUN after 1 s, not STOP",
       10,
       [](hostile::Peer& p) { p.IgnoreStateCommands(true); }},
      {"state reached", none, {"state", "stop"}, 0, "state: STOP", 10},
      {"state sent only",
       none,
       {"state", "stop", "--no-wait"},
       0,
       "state stop sent",
       10,
       [](hostile::Peer& p) { p.IgnoreStateCommands(true); }},
      {"directory size 0xFFFFFFFF",
       none,
       {"flash-upload", "big.bin", "@big.bin"},
       0,
       "900 bytes",
       10,
       [](hostile::Peer& p) { p.SetFlashFile("big.bin", Pattern(900), 0xFFFFFFFF); }},
      {"login refused",
       {Rule{13, Mode::kStatus, 1, 1, 0x40, 0}},
       {"status"},
       1,
       "the login was answered with status 0x40 (unsupported service QS_DENIED)",
       10},
      {"line echoes the login",
       {Rule{13, Mode::kEcho}},
       {"status"},
       1,
       "the login was answered with status 0x0D (not the answer of a PLC)",
       10},
      {"escapes in the status record",
       none,
       {"status"},
       0,
       "operating system: \\x1B]0;owned\\x07\\x1B[2J",
       10,
       [](hostile::Peer& p) { p.SetStatusTexts("\x1b]0;owned\x07\x1b[2J", "1.0", "P", "B"); }},
      {"escapes in a flash file name",
       none,
       {"flash-dir"},
       0,
       "900  \\x1B[2Jx\\x9B.bin",
       10,
       [](hostile::Peer& p) { p.SetFlashFile("\x1b[2Jx\x9b.bin", Pattern(900), 900); }},
      {"refused upload block",
       {Rule{86, Mode::kStatus, 2, 1, 0x10, 0}},
       {"boot-upload", "@refused.pro"},
       1,
       "boot-upload refused (status 0x10): code -25",
       10},
      {"refused error read",
       {Rule{33, Mode::kStatus, 1, 1, 0x40, 0}},
       {"errors"},
       1,
       "errors refused (status 0x40)",
       10},
      {"refused read",
       {Rule{32, Mode::kStatus, 1, 1, 0x20, 0x01}},
       {"read", "%MD3.100"},
       1,
       "read %MD3.100 refused (status 0x20): code 100, QSINFO_ERR_DETECT",
       10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new peer for each row, so that rules and contents of one row cannot affect the next.
    hostile::Peer peer;
    peer.SetBootProject(project);
    peer.SetFlashFile("cam.bin", Pattern(900), 900);
    for (const Rule& r : row.rules) peer.AddRule(r);
    // Runs after the default contents and the rules, so a row can add to them or replace them.
    if (row.setup) row.setup(peer);
    std::vector<std::string> args;
    // Turns "@p.pro" into the path of p.pro in the test folder; words without the @ pass
    // unchanged.
    for (const auto& a : row.args) args.push_back(a[0] == '@' ? File(a.c_str() + 1) : a);
    const CmdRun r = Tarvoctl(peer, args);
    EXPECT_EQ(r.exitCode, row.exitCode) << r.out;
    EXPECT_NE(r.out.find(row.message), std::string::npos) << r.out;
    // Holds for every row, but matters for those that plant escapes in texts and file names: the
    // byte 0x1B must come out spelled as \x1B.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "raw escape on the terminal";
    EXPECT_LT(r.seconds, row.seconds);
  }
  // The table checks messages only, and a count of 3000 bytes would also fit a file with a block
  // stored twice. Here the saved bytes themselves are compared.
  hostile::Peer peer;
  peer.SetBootProject(project);
  peer.AddRule(Rule{86, Mode::kDuplicate, 2, 1});
  ASSERT_EQ(Tarvoctl(peer, {"boot-upload", File("back.pro")}).exitCode, 0);
  EXPECT_EQ(tarvo_test::ReadBytes(File("back.pro")), project);
  // The directory announces 0xFFFFFFFF bytes but 900 exist, so the file must end where the data
  // ends.
  peer.SetFlashFile("big.bin", Pattern(900), 0xFFFFFFFF);
  ASSERT_EQ(Tarvoctl(peer, {"flash-upload", "big.bin", File("big.bin")}).exitCode, 0);
  EXPECT_EQ(tarvo_test::ReadBytes(File("big.bin")), Pattern(900));
}

// An earlier refused frame of a write is not hidden by the later ones.
TEST_F(TarvoctlHostile, RefusedWriteFrameNamesItsFirstAddress) {
  hostile::Peer peer;
  peer.AddRule(Rule{32, Mode::kStatus, 2, 1, 0x20, 0x01});
  std::vector<std::string> args = {"write"};
  // Thirty addresses from %MD3.100 to %MD3.216 in steps of 4. The expected %MD3.148 is 100 + 4 *
  // 12, so the first frame carries 12 values and the refused second one starts at the thirteenth.
  for (int i = 0; i < 30; ++i) args.push_back("%MD3." + std::to_string(100 + 4 * i) + "=1");
  const CmdRun r = Tarvoctl(peer, args);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("write (the frame from %MD3.148) refused (status 0x20)"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("written"), std::string::npos) << r.out;
}

// Inputs that are no regular files are refused at once; an output that is an input is never
// written; a planted link at the output is replaced, its target left alone.
TEST_F(TarvoctlHostile, HostileFiles) {
  hostile::Peer peer;
  // Opening a pipe for reading blocks until somebody writes, so a command has to look at the kind
  // of file first.
  ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(File("folder"));
  tarvo_test::WriteBytes(File("X.tpx"), {'x', '\n'});
  tarvo_test::WriteBytes(File("victim"), {'v'});
  std::filesystem::create_symlink(File("victim"), File("link.pro"));
  peer.SetBootProject(Pattern(500));
  struct FileRow {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  // The transfer commands end with 1, while tpx and tpd, which read a local file, end with 2.
  const FileRow rows[] = {
      {{"boot-download", "@folder"}, 1, "is a directory"},
      {{"boot-download", "@fifo"}, 1, "is a pipe"},
      {{"flash-download", "/dev/zero", "z.bin"}, 1, "is a character device"},
      {{"tpx", "@fifo"}, 2, "is a pipe"},
      {{"tpd", "@folder"}, 2, "is a directory"},
      {{"tpx", "/dev/zero"}, 2, "is a character device"},
      {{"param-download", "@X.tpx", "@fifo"}, 1, "is a pipe"},
      {{"param-upload", "@X.tpx", "@X.tpx"}, 1, "is the input file"},
      {{"boot-download", "@missing"}, 1, "No such file or directory"},
  };
  for (const FileRow& row : rows) {
    std::vector<std::string> args;
    for (const auto& a : row.args) args.push_back(a[0] == '@' ? File(a.c_str() + 1) : a);
    SCOPED_TRACE(args[0] + " " + args[1]);
    const CmdRun r = Tarvoctl(peer, args);
    EXPECT_EQ(r.exitCode, row.exitCode) << r.out;
    EXPECT_NE(r.out.find(row.message), std::string::npos) << r.out;
    // Catches a command that waits for the pipe's writer or reads /dev/zero, which never ends.
    EXPECT_LT(r.seconds, 2.0);
  }
  // param-upload was given this file as input and output, so its two bytes must have survived.
  EXPECT_EQ(tarvo_test::ReadBytes(File("X.tpx")), (std::vector<uint8_t>{'x', '\n'}));

  ASSERT_EQ(Tarvoctl(peer, {"boot-upload", File("link.pro")}).exitCode, 0);
  // is_symlink looks at the entry itself. Reading link.pro would follow a link and show the right
  // bytes even if they had landed in victim.
  EXPECT_FALSE(std::filesystem::is_symlink(File("link.pro")));
  EXPECT_EQ(tarvo_test::ReadBytes(File("link.pro")), Pattern(500));
  EXPECT_EQ(tarvo_test::ReadBytes(File("victim")), std::vector<uint8_t>{'v'});
}

// A link lost in the middle of an upload leaves the file that was there byte for byte.
TEST_F(TarvoctlHostile, FailedUploadKeepsTheOldFile) {
  hostile::Peer peer;
  peer.SetBootProject(Pattern(3000));
  peer.SetFlashFile("cam.bin", Pattern(900), 900);
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  struct UploadRow {
    hostile::Rule rule;
    std::vector<std::string> args;
  };
  for (const UploadRow& row :
       {UploadRow{{86, Mode::kSilent, 3}, {"boot-upload", File("old.bin")}},
        UploadRow{{86, Mode::kSilent, 52}, {"flash-upload", "cam.bin", File("old.bin")}}}) {
    tarvo_test::WriteBytes(File("old.bin"), old);
    // Both rows share one peer, so each starts from Reset and sets contents and rule anew.
    peer.Reset();
    peer.SetBootProject(Pattern(3000));
    peer.SetFlashFile("cam.bin", Pattern(900), 900);
    peer.AddRule(row.rule);
    const CmdRun r = Tarvoctl(peer, row.args);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("no response"), std::string::npos) << r.out;
    EXPECT_EQ(tarvo_test::ReadBytes(File("old.bin")), old);
    // Counts the entries of the folder. This test writes old.bin and nothing else, so a second
    // entry could only come from the command.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left behind
  }
}
