// tarvoctl retain-upload, retain-download, the "model:" line of status and errors --texts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/simulator.h"
#include "test_support/subprocess.h"
#include "test_support/tarvoctl_sim.h"

namespace {

using tarvo_test::CmdRun;

// A file that cannot be opened gives an empty string, so a missing upload shows up as a failed
// comparison.
std::string ReadText(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class TarvoctlRetain : public tarvo_test::TarvoctlSimTest {};

TEST_F(TarvoctlRetain, UploadAndDownloadShareTheRetainFile) {
  // Eight bytes from 10000000 hold two DWORDs, at 10000000 and 10000004, which is why "end"
  // resolves to MD10000008 in the output.
  sim.SetRanges({{'M', 0, 10000000, 8}});
  // Memory is little-endian: the bytes EF BE 00 00 appear in the file as 0000BEEF.
  sim.WriteMemory('M', 0, 10000004, {0xEF, 0xBE, 0, 0});
  CmdRun r = Tarvoctl({"retain-upload", File("r.dat"), "10000000", "end"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("used area ends at MD10000008"), std::string::npos) << r.out;
  EXPECT_EQ(ReadText(File("r.dat")),
            "<Remanent a=\"10000000\" e=\"0\">\r\n <md a=\"10000000\" v=\"00000000\"/>\r\n"
            " <md a=\"10000004\" v=\"0000BEEF\"/>\r\n</Remanent>");

  // Clearing the word first makes the download prove itself; otherwise the read-back would match
  // without any write.
  sim.WriteMemory('M', 0, 10000004, {0, 0, 0, 0});
  r = Tarvoctl({"retain-download", File("r.dat")});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find(" 2 DWORD written"), std::string::npos) << r.out;
  EXPECT_EQ(sim.ReadMemory('M', 0, 10000004, 2), (std::vector<uint8_t>{0xEF, 0xBE}));

  // The end address is inclusive, so equal start and end select one DWORD.
  r = Tarvoctl({"retain-download", File("r.dat"), "10000004", "10000004"});
  EXPECT_NE(r.out.find(" 1 DWORD written"), std::string::npos) << r.out;
  EXPECT_EQ(Tarvoctl({"retain-upload", File("r.dat"), "x", "end"}).exitCode, 2);
  EXPECT_EQ(Tarvoctl({"retain-download", File("none.dat")}).exitCode, 1);
}

TEST_F(TarvoctlRetain, ModelLineAndErrorTexts) {
  CmdRun r = Tarvoctl({"status"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("model:            TK-M-PLC-02\n"), std::string::npos) << r.out;

  // The low word 0x0025 selects the text and the high word 0x0010 fills %u as 16. 0xC103 has no
  // entry here, so its line ends after the number and a blank.
  std::ofstream(File("plcErrors.txt")) << "; texts\r\n0x0025  /* access %MD%u */\r\n";
  sim.AddPendingError(0x00100025);
  sim.AddPendingError(0xC103);
  r = Tarvoctl({"errors", "--texts", File("plcErrors.txt")});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "2 errors\nPLC-Error 0x00100025 /* access %MD16 */\nPLC-Error 0x0000c103 \n");
  // Listing the errors also takes them off the controller's queue.
  EXPECT_TRUE(sim.PendingErrors().empty());
  EXPECT_EQ(Tarvoctl({"errors", "--texts"}).exitCode, 2);
}

}  // namespace
