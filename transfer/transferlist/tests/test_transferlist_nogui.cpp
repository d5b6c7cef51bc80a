// The program without a display runs a transfer list from its command line and ends with the
// run's exit code; "txlclose=1" leaves the user file unwritten.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/sanitizer.h"
#include "test_support/subprocess.h"
#include "test_support/temp_folder.h"
#include "test_support/transfer_program.h"

using tarvo_test::RunResult;
using tarvo_test::RunTransfer;
using tarvo_test::TempFolder;

namespace {

// Writes the one setting that decides whether the transfer list page is available. A hidden page
// makes the program refuse the list and end with 1.
void Ini(const TempFolder& dir, bool hidden) {
  dir.Write("TarvoTransfer.ini",
            std::string("[General]\r\nHidePageTransferList=") + (hidden ? "1" : "0") + "\r\n");
}

// The device has an empty boot project and no other file, so the run has nothing to do for it,
// makes no connection and ends with 0.
const char* kEmptyRows =
    "<TransferList ver=\"1.0\">\r\n <Device name=\"a\" com=\"x\">\r\n  <Prj></Prj>\r\n"
    " </Device>\r\n</TransferList>\r\n";
// Port 1 on the local machine is expected to have no listener, so the connection fails without
// needing a network.
const char* kUnreachable =
    "<TransferList ver=\"1.0\">\r\n <Device name=\"a\" com=\"-ip 127.0.0.1 -p 1 : SOCOMM.DLL\">"
    "\r\n  <Prj>p.pro</Prj>\r\n </Device>\r\n</TransferList>\r\n";

}  // namespace

TEST(NoGuiTransferList, ExitCodesReportAndUserFile) {
  struct Case {
    const char* name;
    const char* list;  // nullptr: no list file
    bool hidden;
    bool close;
    int exitCode;
    const char* err;  // expected on standard error
  };
  const std::vector<Case> cases = {
      {"rows without files (an empty report is not written)", kEmptyRows, false, true, 0, ""},
      {"unreachable device", kUnreachable, false, true, 1, "transfer report: "},
      {"missing list", nullptr, false, true, 1,
       "Error loading Transfer List:\nx.lst\nfile not found."},
      {"hidden page", kEmptyRows, true, true, 1, "HidePageTransferList"},
      {"without txlclose", kUnreachable, false, false, 1, "transfer report: "},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    Ini(dir, c.hidden);
    // The boot project exists, so the unreachable case fails at the connection and not over a
    // missing file.
    dir.Write("p.pro", "x");
    if (c.list != nullptr) dir.Write("x.lst", c.list);
    std::vector<std::string> args = {"-nogui", "-root=" + dir.Path(), "-txl=x.lst", "-txlstart=1"};
    if (c.close) args.push_back("-txlclose=1");
    const RunResult r = RunTransfer(dir, args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err;
    // An empty expected text is found in any output, so the first case rests on its exit code and
    // the user file.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\n" << r.err;
    const bool ran = c.list != nullptr && !c.hidden;
    // Compares pointers, not text. This works because the cases hold the same kUnreachable
    // pointer.
    if (c.list == kUnreachable) {
      const size_t at = r.err.find("transfer report: ");
      ASSERT_NE(at, std::string::npos) << c.name;
      // "transfer report: " is 17 characters long, so the path starts at 17 past the match and
      // runs to the end of that line.
      const std::string path = r.err.substr(at + 17, r.err.find('\n', at) - at - 17);
      EXPECT_EQ(path.rfind(dir.File("x_report_"), 0), 0u) << path;
      EXPECT_EQ(access(path.c_str(), R_OK), 0) << path;
    }
    // With txlclose the user file stays unwritten after a run and also after a missing list. The
    // hidden page is the exception: ran is false and a list is given, so the file is expected
    // despite txlclose. Without txlclose it is expected regardless.
    EXPECT_EQ(dir.Exists("TarvoTransfer.set"), !(ran || c.list == nullptr) || !c.close)
        << c.name << ": the user file after txlclose=1";
  }
}

TEST(NoGuiTransferList, AHostileListIsRefusedWithinBoundedMemory) {
  if (!tarvo_test::kAddressSpaceLimitWorks) GTEST_SKIP() << "no address space limit here";
  // 40,000 bare device openings before one closing tag (520 kB), read under a 1 GiB limit.
  TempFolder dir;
  Ini(dir, false);
  std::string list = "<TransferList ver=\"1.0\">\r\n";
  for (int i = 0; i < 40000; ++i) list += "<Device name=";
  list += "\"n\" com=\"x\"><Prj>p.pro</Prj></Device>\r\n</TransferList>\r\n";
  dir.Write("x.lst", list);
  tarvo_test::RunOptions options;
  options.env = {"HOME=" + dir.Path(), "XDG_CONFIG_HOME=" + dir.Path(), "PATH=/usr/bin:/bin",
                 "LANG=C"};
  const RunResult r = tarvo_test::RunProgram(
      "/bin/sh",
      {"-c", "ulimit -v 1048576 && exec \"$0\" \"$@\"", tarvo_test::BuiltProgram("transfer"),
       "-nogui", "-root=" + dir.Path(), "-txl=x.lst", "-txlstart=1", "-txlclose=1"},
      options);
  EXPECT_EQ(r.exitCode, 1) << r.err << r.out.substr(0, 3000);
  EXPECT_NE(r.err.find("device entry 1 (line 2): the device name has 256 characters or more"),
            std::string::npos)
      << r.err.substr(0, 2000);
}
