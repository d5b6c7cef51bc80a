// tarvoctl txl, run as a program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_support/subprocess.h"
#include "test_support/tarvoctl.h"

namespace {

using Result = tarvo_test::CmdRun;

Result Tarvoctl(const std::string& args) {
  return tarvo_test::RunTarvoctl(tarvo_test::Words(args));
}

}  // namespace

TEST(TarvoctlTxl, RowsMessagesAndExitCodes) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // files.
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("tarvoctl-txl-" + std::to_string(getpid())))
          .string();
  std::filesystem::create_directories(dir);
  const std::string list = dir + "/a.lst";
  // The temporary stream closes at the end of the statement, so the list is complete on disk
  // before tarvoctl reads it.
  std::ofstream(list, std::ios::binary)
      << "<TransferList ver=\"1.0\">\r\n <Device name=\"d 1\" com=\"-ip 1 : SOCOMM.DLL\">\r\n"
         "  <Prj>p.pro</Prj>\r\n  <Tpd>a.tpd</Tpd>\r\n  <Tpx></Tpx>\r\n"
         "  <Cam name=\"c\">c.bin</Cam>\r\n  <Fbc o=\"slot=1\">f.ecm</Fbc>\r\n </Device>\r\n"
         "</TransferList>\r\n";
  std::ofstream(dir + "/bad.lst") << "<TransferList ver=\"2.0\">\n";

  Result r = Tarvoctl(list);
  r = Tarvoctl("txl " + list);
  EXPECT_EQ(r.exitCode, 0);
  // The empty Tpx element keeps its column, which gives two tabs in a row after a.tpd.
  EXPECT_EQ(r.out, "0\td 1\t-ip 1 : SOCOMM.DLL\tp.pro\ta.tpd\t\tc\tc.bin\tslot=1\tf.ecm\n");
  // The count goes to standard error, leaving only rows on standard output.
  EXPECT_EQ(r.err, "1 device entries found\n");

  r = Tarvoctl("txl " + dir + "/bad.lst");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "unknown version of transfer list file\n");
  r = Tarvoctl("txl " + dir + "/none.lst");
  EXPECT_EQ(r.exitCode, 2);
  // rfind at position 0 tests for a prefix; the system's wording after it is not compared.
  EXPECT_EQ(r.err.rfind("File error (code=2) ! ", 0), 0u) << r.err;
  std::filesystem::remove_all(dir);
}
