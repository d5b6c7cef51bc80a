// tarvoctl txl, run as a program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Result {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

Result Tarvoctl(const std::string& args, const std::string& errFile) {
  const std::string cmd = Env("TARVO_BUILD_DIR") + "/bin/tarvoctl " + args + " 2>" + errFile;
  Result r;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(errFile);
  r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return r;
}

}  // namespace

TEST(TarvoctlTxl, RowsMessagesAndExitCodes) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("tarvoctl-txl-" + std::to_string(getpid())))
          .string();
  std::filesystem::create_directories(dir);
  const std::string list = dir + "/a.lst";
  std::ofstream(list, std::ios::binary)
      << "<TransferList ver=\"1.0\">\r\n <Device name=\"d 1\" com=\"-ip 1 : SOCOMM.DLL\">\r\n"
         "  <Prj>p.pro</Prj>\r\n  <Tpd>a.tpd</Tpd>\r\n  <Tpx></Tpx>\r\n"
         "  <Cam name=\"c\">c.bin</Cam>\r\n  <Fbc o=\"slot=1\">f.ecm</Fbc>\r\n </Device>\r\n"
         "</TransferList>\r\n";
  std::ofstream(dir + "/bad.lst") << "<TransferList ver=\"2.0\">\n";
  const std::string err = dir + "/err.txt";

  Result r = Tarvoctl(list, err);
  r = Tarvoctl("txl " + list, err);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "0\td 1\t-ip 1 : SOCOMM.DLL\tp.pro\ta.tpd\t\tc\tc.bin\tslot=1\tf.ecm\n");
  EXPECT_EQ(r.err, "1 device entries found\n");

  r = Tarvoctl("txl " + dir + "/bad.lst", err);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "unknown version of transfer list file\n");
  r = Tarvoctl("txl " + dir + "/none.lst", err);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err.rfind("File error (code=2) ! ", 0), 0u) << r.err;
  std::filesystem::remove_all(dir);
}
