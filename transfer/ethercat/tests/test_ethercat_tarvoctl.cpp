// tarvoctl's EtherCAT page commands, run as the program against the simulated master and
// vsftpd: identify, bus set and state, FTP download, upload by objects and compare.
#include <cstdio>

#include "ethercat_fixture.h"
#include "ftp_servers.h"
#include "test_support/subprocess.h"

using namespace ethercat_test;

namespace {

struct CmdRun {
  int exitCode = -1;
  std::string out;
};

CmdRun Tarvoctl(const std::string& arguments) {
  tarvo_test::RunOptions options;
  options.stderrToStdout = true;
  const tarvo_test::RunResult run =
      tarvo_test::RunProgram(std::string(std::getenv("TARVO_BUILD_DIR")) + "/bin/tarvoctl",
                             tarvo_test::Words(arguments), options);
  return {run.exitCode, run.out};
}

}  // namespace

TEST_F(EtherCatSim, TarvoctlRunsThePageEndToEnd) {
  const std::string root = dir.File("ftp");
  std::filesystem::create_directories(root);
  fieldbus_test::TempDir serverDir;
  fieldbus_test::VsftpdServer server;
  ASSERT_TRUE(server.Start(serverDir.Path(), root));
  Start(R"({"ftpFolder": ")" + root + R"("})");
  session->Channel().CloseChannel();  // the simulator serves one client: the program
  dir.Write("t.ini", "[General]\r\nEcmDefinitionFile=" + Definitions() +
                         "\r\nFtpConfigUser=anonymous\r\nFtpConfigPassword=guest\r\n"
                         "FtpConfigPort=" +
                         std::to_string(server.Port()) + "\r\n");
  const std::string ini = " --ini '" + dir.File("t.ini") + "'";
  const std::string path =
      "-c 'sim : -ip 127.0.0.1 -p " + std::to_string(sim->Port()) + " -TO2000 : SOCOMM.DLL' ";

  const CmdRun identify = Tarvoctl(path + "master-identify" + ini);
  EXPECT_EQ(identify.exitCode, 0) << identify.out;
  EXPECT_NE(identify.out.find("EtherCAT master device found."), std::string::npos);
  EXPECT_EQ(Tarvoctl(path + "master-identify --slot K" + ini).exitCode, 1);

  EXPECT_EQ(Tarvoctl(path + "bus-set OPERATIONAL").exitCode, 0);
  EXPECT_EQ(Tarvoctl(path + "bus-set 8").exitCode, 0);
  EXPECT_EQ(Tarvoctl(path + "bus-set RUN").exitCode, 2);
  const CmdRun state = Tarvoctl(path + "bus-state");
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
  EXPECT_EQ(ftp.out.find("guest"), std::string::npos);
  EXPECT_EQ(Value(0x2000, 1), (std::vector<uint8_t>{0xB8, 0x0B}));

  const std::string up = dir.File("up.ecm");
  const CmdRun upload = Tarvoctl(path + "fbc-upload '" + up + "' --comment 'line 4'" + ini);
  EXPECT_EQ(upload.exitCode, 0) << upload.out;
  EXPECT_NE(dir.Read("up.ecm").find("line 4"), std::string::npos);

  const CmdRun same = Tarvoctl("fbc-compare '" + file + "' '" + up + "' --differences-only" + ini);
  EXPECT_EQ(same.exitCode, 0) << same.out;
  EXPECT_NE(same.out.find("equal=1 different=0 new=5 missing=0\n"), std::string::npos) << same.out;
  dir.Write("cfg.ecm", EcmText({{"0x2000:1", 2, "0x00000003", "0x0BB9"}}));
  const CmdRun changed = Tarvoctl("fbc-compare '" + file + "' '" + up + "'" + ini);
  EXPECT_EQ(changed.exitCode, 1) << changed.out;
  EXPECT_NE(changed.out.find("2000\t1\trw\tn\t0x0BB9\t0x0BB8\n"), std::string::npos) << changed.out;
  EXPECT_EQ(Tarvoctl("fbc-compare '" + dir.File("none.ecm") + "'" + ini).exitCode, 2);

  EXPECT_EQ(Tarvoctl("fbc-save '" + up + "' '" + dir.File("up.ect") + "'" + ini).exitCode, 0);
  EXPECT_EQ(dir.Read("up.ect").substr(0, 4), "ECMC");
}
