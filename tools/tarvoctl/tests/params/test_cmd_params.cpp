// tarvoctl tpx / tpd, run as a program on the committed fixtures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_support/subprocess.h"
#include "test_support/tarvoctl.h"

namespace {

using Result = tarvo_test::CmdRun;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The fixtures are found through TARVO_SOURCE_DIR, so the variable must name the source tree when
// the tests run.
std::string Data(const std::string& name) {
  return Env("TARVO_SOURCE_DIR") + "/zeldra/params/tests/data/" + name;
}

Result Tarvoctl(const std::string& args) {
  return tarvo_test::RunTarvoctl(tarvo_test::Words(args));
}

// Lines count from zero. The loop steps over n newlines, and a text with fewer than n gives an
// empty string, so a missing line fails a comparison instead of reading out of range.
std::string Line(const std::string& text, int n) {
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) {
    start = text.find('\n', start);
    if (start == std::string::npos) return "";
    ++start;
  }
  // If the last line has no newline, find returns npos and the length becomes huge, which substr
  // cuts at the end of the text. For "a\nb" and n = 1, start is 2 and the result is "b".
  return text.substr(start, text.find('\n', start) - start);
}

}  // namespace

TEST(TarvoctlTpx, TableOfATextFile) {
  const Result r = Tarvoctl("tpx " + Data("declarations.tpx"));
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(Line(r.out, 0),
            "style=1 paramTableVersion=12 controllerType=1000 firmwareVersion=3.08 "
            "downloadFlagUsed=1 dataSetMask=0x0002 count=13");
  EXPECT_EQ(Line(r.out, 1),
            "0\t100\t100\t-1\tDINT\t0\t0x03000064\t0x00000023\tMotorSpeed\trpm\t-3000\t3000\t0\t"
            "Motor speed");
  EXPECT_EQ(Line(r.out, 3),
            "2\t101\t101\t-1\tDINT\t16\t0x0300012C\t0x00000002\tPositions\tinc\t0\t16#FFFF\t0\t"
            "Position table");
}

TEST(TarvoctlTpx, LookupsOfAnXmlFile) {
  const std::string file = Data("dataset.xml");
  Result r = Tarvoctl("tpx " + file);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(Line(r.out, 0),
            "style=2 paramTableVersion=7 controllerType=1000 firmwareVersion=2.15 "
            "downloadFlagUsed=1 dataSetMask=0x0003 count=6");
  r = Tarvoctl("tpx " + file + " --key 80 --ds 2");
  ASSERT_EQ(r.exitCode, 0);
  // The whole output is compared, which shows that a lookup prints the matching row without the
  // heading. The row keeps its index from the full table, here 3, and shows the requested key 80
  // and data set 2 in its third and fourth columns.
  EXPECT_EQ(r.out,
            "3\t300\t80\t2\tDINT\t0\t0x03000030\t0x00000033\tRamp_Ds2_Time\tms\t0\t1000\t10\t\n");
  r = Tarvoctl("tpx " + file + " --number 301 --ds -1");
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.substr(0, 2), "4\t");
  // Key 80 was found in data set 2 above, so only the data set makes this lookup fail. A lookup
  // without a match exits with 1 and reports on standard output, whereas files and arguments that
  // are refused exit with 2.
  r = Tarvoctl("tpx " + file + " --key 80 --ds 3");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "not found\n");
}

TEST(TarvoctlTpx, RefusedFiles) {
  // The reader's reason, with the line where it has one.
  const struct {
    std::string file;
    std::string message;
  } refused[] = {
      {Data("rejected_category.xml"),
       "tarvoctl tpx: " + Data("rejected_category.xml") +
           ": driveCategory \"TarvoX_drive\" is not one this reader takes\n"},
      {Data("not_well_formed.xml"),
       "tarvoctl tpx: " + Data("not_well_formed.xml") + ": line 2: not well-formed XML: "},
  };
  for (const auto& c : refused) {
    const Result r = Tarvoctl("tpx " + c.file);
    EXPECT_EQ(r.exitCode, 2);
    // Only the start of the error output is compared. The second message stops after "XML: ",
    // leaving the detail that follows it open.
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
  }
  EXPECT_EQ(Tarvoctl("tpx /nonexistent/file.tpx").exitCode, 2);
  EXPECT_EQ(Tarvoctl("tpx").exitCode, 2);
  EXPECT_EQ(Tarvoctl("tpx " + Data("dataset.xml") + " --key").exitCode, 2);
}

TEST(TarvoctlTpd, ValuesAndLookup) {
  const std::string file = Data("values.tpd");
  Result r = Tarvoctl("tpd " + file);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(Line(r.out, 0),
            "typeText=Tarvo-LC\tversionText=12\tcontrollerTypeText=1000\tfirmwareText=3.08\t"
            "dataSetMask=0x0086\tcount=13");
  // The first column joins data set and key. In 0x02000050 the top byte is data set 2 and the low
  // part 0x50 is key 80; data set -1 shows as 0xFF, so key 90 appears as 0xFF00005A below.
  EXPECT_EQ(Line(r.out, 1), "0xFF00004D\t1201\t0\tMotorFlags\t16#0040");
  EXPECT_EQ(Line(r.out, 3), "0x02000050\t300\t1\t\t6");
  r = Tarvoctl("tpd " + file + " --key 80 --ds 2 --index 2");
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "0x02000050\t300\t2\t\t7\n");
  r = Tarvoctl("tpd " + file + " --key 90 --ds -1");
  EXPECT_EQ(r.out, "0xFF00005A\t1207\t0\tDup\t22\n");
  r = Tarvoctl("tpd " + file + " --key 80 --ds 2 --index 9");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "not found\n");
  EXPECT_EQ(Tarvoctl("tpd /nonexistent/values.tpd").exitCode, 2);
}
