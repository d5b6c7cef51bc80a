// tarvoctl's EtherCAT page commands, run as the program against the simulated master and
// vsftpd: identify, bus set and state, FTP download, upload by objects and compare.
#include <cstdio>

#include "ethercat_fixture.h"
#include "test_support/ftp_servers.h"
#include "test_support/subprocess.h"
#include "test_support/tarvoctl.h"

using namespace ethercat_test;

namespace {

using tarvo_test::CmdRun;

// Splits one string into arguments, so the single quotes put around paths and the comment text
// below keep each of them one argument.
CmdRun Tarvoctl(const std::string& arguments) {
  return tarvo_test::RunTarvoctlJoined(tarvo_test::Words(arguments));
}

}  // namespace

TEST_F(EtherCatSim, TarvoctlRunsThePageEndToEnd) {
  const std::string root = dir.File("ftp");
  std::filesystem::create_directories(root);
  tarvo_test::TempFolder serverDir;
  tarvo_test::VsftpdServer server;
  ASSERT_TRUE(server.Start(serverDir.Path(), root));
  Start(R"({"ftpFolder": ")" + root + R"("})");
  session->Channel().CloseChannel();  // the simulator serves one client: the program
  // Written only after the server has started, because the port it listens on goes into the file.
  dir.Write("t.ini", "[General]\r\nEcmDefinitionFile=" + Definitions() +
                         "\r\nFtpConfigUser=anonymous\r\nFtpConfigPassword=guest\r\n"
                         "FtpConfigPort=" +
                         std::to_string(server.Port()) + "\r\n");
  const std::string ini = " --ini '" + dir.File("t.ini") + "'";
  const std::string path = "-c '" + tarvo_test::SimPath(sim->Port()) + "' ";

  const CmdRun identify = Tarvoctl(path + "master-identify" + ini);
  EXPECT_EQ(identify.exitCode, 0) << identify.out;
  EXPECT_NE(identify.out.find("EtherCAT master device found."), std::string::npos);
  // Exit 1 reports a check that ran and found no master in that slot; exit 2, further down,
  // reports a state name that is unknown or a file that cannot be read.
  EXPECT_EQ(Tarvoctl(path + "master-identify --slot K" + ini).exitCode, 1);

  // A state is accepted by name or by number: OPERATIONAL and 8 are the same one, as the output of
  // bus-state shows.
  EXPECT_EQ(Tarvoctl(path + "bus-set OPERATIONAL").exitCode, 0);
  EXPECT_EQ(Tarvoctl(path + "bus-set 8").exitCode, 0);
  EXPECT_EQ(Tarvoctl(path + "bus-set RUN").exitCode, 2);
  const CmdRun state = Tarvoctl(path + "bus-state");
  // The whole output is compared, so bus-state may print nothing besides this line. The bus stays
  // OPERATIONAL from here on, which is what makes the download below ask its question.
  EXPECT_EQ(state.out, "8 OPERATIONAL\n");

  const std::string file = dir.File("cfg.ecm");
  dir.Write("cfg.ecm", EcmText({{"0x2000:1", 2, "0x00000003", "0x0BB8"}}));
  // Unattended, the OPERATIONAL question gets its safe answer; --yes goes on.
  const CmdRun refused = Tarvoctl(path + "fbc-download '" + file + "' --ftp" + ini);
  EXPECT_EQ(refused.exitCode, 1) << refused.out;
  EXPECT_NE(refused.out.find("tarvoctl: result 1: canceled by user"), std::string::npos);
  const CmdRun ftp = Tarvoctl(path + "fbc-download '" + file + "' --ftp --yes" + ini);
  EXPECT_EQ(ftp.exitCode, 0) << ftp.out;
  EXPECT_NE(ftp.out.find(" = no differences."), std::string::npos) << ftp.out;
  // The FTP password from the ini file must not turn up in the program's output.
  EXPECT_EQ(ftp.out.find("guest"), std::string::npos);
  // The object holds its two bytes low byte first, so 0x0BB8 arrives as B8 0B.
  EXPECT_EQ(Value(0x2000, 1), (std::vector<uint8_t>{0xB8, 0x0B}));

  const std::string up = dir.File("up.ecm");
  const CmdRun upload = Tarvoctl(path + "fbc-upload '" + up + "' --comment 'line 4'" + ini);
  EXPECT_EQ(upload.exitCode, 0) << upload.out;
  EXPECT_NE(dir.Read("up.ecm").find("line 4"), std::string::npos);

  // The upload holds six objects: the one in cfg.ecm, which is equal, and five that cfg.ecm lacks
  // and that count as new. New objects alone are enough for exit 1.
  const CmdRun same = Tarvoctl("fbc-compare '" + file + "' '" + up + "' --differences-only" + ini);
  EXPECT_EQ(same.exitCode, 1) << "objects only the upload holds differ: " << same.out;
  EXPECT_NE(same.out.find("equal=1 different=0 new=5 missing=0\n"), std::string::npos) << same.out;
  // Moves the first file's value one up, 0x0BB8 to 0x0BB9, while the upload keeps the old one. The
  // row below then shows both, first file before second.
  dir.Write("cfg.ecm", EcmText({{"0x2000:1", 2, "0x00000003", "0x0BB9"}}));
  const CmdRun changed = Tarvoctl("fbc-compare '" + file + "' '" + up + "'" + ini);
  EXPECT_EQ(changed.exitCode, 1) << changed.out;
  EXPECT_NE(changed.out.find("2000\t1\trw\tn\t0x0BB9\t0x0BB8\n"), std::string::npos) << changed.out;
  EXPECT_EQ(Tarvoctl("fbc-compare '" + dir.File("none.ecm") + "'" + ini).exitCode, 2);

  EXPECT_EQ(Tarvoctl("fbc-save '" + up + "' '" + dir.File("up.ect") + "'" + ini).exitCode, 0);
  // The saved file must begin with the four letters by which the readers know the binary format.
  EXPECT_EQ(dir.Read("up.ect").substr(0, 4), "ECMC");
}

TEST_F(EtherCatSim, BusMonitorReportsALostLinkAndReconnects) {
  struct Case {
    const char* what;
    // How many times the fault strikes; a single drop lets the reconnect succeed.
    int drops;
    int exitCode;
    const char* line;
  };
  const Case cases[] = {
      {"dropped once", 1, 0, "PLC link back."},
      {"dropped for good", tarvo::sim::kForever, 1, "tarvoctl: result 1: PLC link lost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Gives each case a new simulator, so neither the fault nor the frame log carries over.
    // TearDown thus runs before each Start and once more when the test ends, so it has to bear
    // repeated calls.
    TearDown();
    Start();
    session->Channel().CloseChannel();  // the simulator serves one client: the program
    const std::string path = "-c '" + tarvo_test::SimPath(sim->Port()) + "' ";
    // The variable reads of the master check; the link drops at the monitor's second read.
    sim->ClearFrameLog();
    ASSERT_EQ(Tarvoctl(path + "master-identify").exitCode, 0);
    int reads = 0;
    for (const auto& f : sim->FrameLog()) reads += f.service == 37 ? 1 : 0;
    tarvo::sim::Fault drop;
    drop.kind = tarvo::sim::FaultKind::kDrop;
    drop.service = 37;
    // bus-monitor makes the same check before it starts to read. If the check takes 3 reads, skip
    // is 4: those 3 and the monitor's first read pass, and the next one is dropped.
    drop.skip = reads + 1;
    drop.count = c.drops;
    sim->AddFault(drop);
    const CmdRun run = Tarvoctl(path + "bus-monitor --ticks 8");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
    const size_t lost = run.out.find("PLC link lost, trying to reconnect.\n");
    EXPECT_NE(lost, std::string::npos) << run.out;
    // The search begins at the loss message, so the outcome counts only when it is printed after
    // it. If the message was not found, this search fails too.
    EXPECT_NE(run.out.find(c.line, lost), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" PRE_OPERATIONAL "), std::string::npos) << run.out;
  }
}

// With two files, a single different, new or missing object gives exit 1. With one file there is
// nothing to differ from, so the exit is 0 although its objects are counted as missing.
TEST(TarvoctlCompare, AnyDifferenceFailsTheExit) {
  TempFolder dir;
  const std::string one = dir.File("one.ecm");
  dir.Write("one.ecm", EcmText({{"0x2000:1", 2, "0x00000003", "0x000A"},
                                {"0x2000:2", 2, "0x00000003", "0x0001"}}));
  struct Case {
    const char* what;
    // The list only points at its elements. They live as long as the array of cases because that
    // is initialized in place; a Case returned from a function would point at elements that are
    // gone.
    std::initializer_list<Obj> two;  // empty: no second file
    int exitCode;
    const char* counts;
  };
  // The equal case reverses the order of the objects and writes 0x000A as 10 and 0x0001 as 1, so
  // objects must be matched by index and subindex and compared as numbers, not as text.
  const Case cases[] = {
      {"content only", {}, 0, "equal=0 different=0 new=0 missing=2"},
      {"equal (10 and 0x000A)",
       {{"0x2000:2", 2, "0x00000003", "1"}, {"0x2000:1", 2, "0x00000003", "10"}},
       0,
       "equal=2 different=0 new=0 missing=0"},
      {"different",
       {{"0x2000:1", 2, "0x00000003", "0x000B"}, {"0x2000:2", 2, "0x00000003", "0x0001"}},
       1,
       "equal=1 different=1 new=0 missing=0"},
      {"added",
       {{"0x2000:1", 2, "0x00000003", "0x000A"},
        {"0x2000:2", 2, "0x00000003", "0x0001"},
        {"0x2000:3", 2, "0x00000003", "0x0001"}},
       1,
       "equal=2 different=0 new=1 missing=0"},
      {"missing",
       {{"0x2000:1", 2, "0x00000003", "0x000A"}},
       1,
       "equal=1 different=0 new=0 missing=1"},
  };
  for (const Case& c : cases) {
    std::string arguments = "fbc-compare '" + one + "'";
    // An empty list leaves the second name off the command line. Otherwise two.ecm is written anew
    // for each case, so nothing of the case before remains.
    if (c.two.size() != 0) {
      dir.Write("two.ecm", EcmText(c.two));
      arguments += " '" + dir.File("two.ecm") + "'";
    }
    const CmdRun run = Tarvoctl(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.out;
    EXPECT_NE(run.out.find(c.counts), std::string::npos) << c.what << "\n" << run.out;
  }
}
