// The comparison core and its report against reports written out by hand.
#include <gtest/gtest.h>

#include "test_support/temp_folder.h"
#include "test_support/updown_fixture.h"
#include "transfer/drive/tpd_compare.h"

using namespace transfer;
using tarvo_test::TempFolder;
using updown_test::Def;
using updown_test::Tpd;
using updown_test::TpxBuilder;

namespace {

// Has both the retain and the download bit, so these definitions pass the default filters. The
// 0x22 of key 1500 differs in bit 0 alone, the retain bit.
constexpr unsigned kRetainDownload = 0x23;

// Every test gets its own folder with one definition file from SetUp. A test calls Files first to
// write the two data files, then Run for the outcome or Report for the whole text.
class Compare : public ::testing::Test {
 protected:
  void SetUp() override {
    TpxBuilder tpx;
    tpx.Add(Def{.key = 1000, .flags = kRetainDownload});
    tpx.Add(Def{.key = 1001, .flags = kRetainDownload});
    tpx.AddDataSetParameter(2000, "UDINT", kRetainDownload);
    // Four elements, numbered 0 to 3 in the data files and in the report.
    tpx.Add(Def{.key = 3100, .type = "DINT", .arrayLength = 4, .flags = kRetainDownload});
    tpx.Add(Def{.key = 1201, .flags = kRetainDownload});
    tpx.Add(Def{.key = 1500, .flags = 0x22});  // not retained
    tpx.Write(dir.File("d.tpx"));
  }
  // Type 3 fits the definitions; passing another type for both files provokes the wrong TPX
  // result.
  void Files(const std::vector<std::string>& one, const std::vector<std::string>& two,
             unsigned type = 3) {
    dir.Write("1.tpd", Tpd(type, 12, "3.08", one));
    dir.Write("2.tpd", Tpd(type, 12, "3.08", two));
  }
  CompareOutcome Run(CompareOptions o = {}) {
    return CompareTpdFiles(dir.File("1.tpd"), dir.File("2.tpd"), dir.File("d.tpx"), o);
  }
  // The heading gets bare file names, so the expected text does not depend on the temporary
  // folder; Run uses the full paths.
  std::string Report(CompareOptions o = {}) {
    return CompareReport(CompareHeading("1.tpd", "2.tpd", "", o), Run(o), false);
  }

  TempFolder dir;
};

const std::string kInfo =
    "File_1: LC-Typ=\"3\", PT-Ver=\"12\", FW=\"Tarvo-LC\", FW-Ver=\"3.08\"\r\n"
    "File_2: LC-Typ=\"3\", PT-Ver=\"12\", FW=\"Tarvo-LC\", FW-Ver=\"3.08\"\r\n"
    "TPX is: LC-Typ=\"3\", PT-Ver=\"12\", FW-Ver=\"3.08\"\r\n";
// Holds for the default options only, since the last line names the ones that are on.
const std::string kHeading =
    "compared tpd files are \r\nFile_1: 1.tpd\r\nFile_2: 2.tpd\r\nOptions: Retain Parameter "
    "only, Download Parameter only, differences only,\r\n";
// With the name column at 36, File_1 starts at column 46 and File_2 at 58, counted from 0.
const std::string kHeader = "Nr.  DS  Parameter name                       File_1      File_2\r\n";

}  // namespace

TEST_F(Compare, IdenticalFilesGiveNoValueLines) {
  Files({"1000;-1;7;X;1000", "2000;1;5;X;2000"}, {"1000;-1;7;X;1000", "2000;1;5;X;2000"});
  std::string expected = kHeading + kInfo + kHeader;
  // Starts at 2 because both files use data set 1, whose equal values give no line. The unused
  // sets are named even for identical files and with "differences only" on.
  for (int n = 2; n <= 8; ++n) {
    expected += "DS" + std::to_string(n) + " not used in both File_1 and File_2.\r\n";
  }
  EXPECT_EQ(Report(), expected);
}

TEST_F(Compare, MissingValuesArraysAndDataSets) {
  // The rows 3100.1 to 3100.3 leave data set, name and key blank and count as further elements of
  // the parameter above. P1500 differs between the files but is not retained, so it must stay out
  // of the report.
  Files({"1000;-1;7;X;1000", "1001;-1;5;X;1001", "2000;3;4;X;2000", "3100.0;-1;1;X;3100",
         "3100.1; ;2; ;", "3100.2; ;3; ;", "3100.3; ;4; ;", "1500;-1;1;X;1500"},
        {"1001;-1;5;X;1001", "3100.0;-1;1;X;3100", "3100.1; ;9; ;", "3100.2; ;3; ;",
         "3100.3; ;4; ;", "1500;-1;2;X;1500"});
  // P1000 stands in File_1 only and gets dashes on the right. P2000 has a value in data set 3 of
  // File_1, yet the "not used" line replaces its value line. Of the array only element 1 differs,
  // 2 against 9.
  const std::string lines =
      "P1000 -  Par1000_0                            7           ---         \r\n"
      "DS1 not used in both File_1 and File_2.\r\n"
      "DS2 not used in both File_1 and File_2.\r\n"
      "DS3 not used in File_2.\r\n"
      "DS4 not used in both File_1 and File_2.\r\n"
      "DS5 not used in both File_1 and File_2.\r\n"
      "DS6 not used in both File_1 and File_2.\r\n"
      "DS7 not used in both File_1 and File_2.\r\n"
      "DS8 not used in both File_1 and File_2.\r\n"
      "P3100.1                                       2           9           \r\n";
  EXPECT_EQ(Report(), kHeading + kInfo + kHeader + lines);
  // All values: the array's first element carries the name, the rest their index.
  CompareOptions all{.retainOnly = true, .differencesOnly = false};
  const CompareOutcome o = Run(all);
  // The match runs on into P3100.2, which is equal in both files, to show that equal elements are
  // listed now.
  EXPECT_NE(o.lines.find("P3100 -  Par3100_0                            1           1           "
                         "\r\nP3100.1                                       2           9        "
                         "   \r\nP3100.2 "),
            std::string::npos)
      << o.lines;
  EXPECT_EQ(o.lines.find("P1500"), std::string::npos) << "not retained";
}

TEST_F(Compare, TptNamesWidenTheColumn) {
  // Only the middle line counts: "105;" has its semicolon at position 3 where at least 4 is
  // required, and "xx" has none.
  dir.Write("d.tpt", "105;short\r\n1201;" + std::string(50, 'N') + "\r\nxx\r\n");
  Files({"1201;-1;4;X;1201"}, {"1201;-1;5;X;1201"});
  const CompareOutcome o = Run();
  // The 50 letters exceed the default of 36, so the longest name sets the width.
  EXPECT_EQ(o.columnWidth, 50u);
  EXPECT_EQ(CompareHeaderLine(o, false),
            "Nr.  DS  Parameter name                                     File_1      File_2");
  EXPECT_EQ(CompareHeaderLine(o, true),
            "Nr.  DS  Parameter name                                     File_1      Drive");
  // Six characters of number, three of data set, 50 of name and a blank make 60, the column where
  // File_1 starts in the header above.
  EXPECT_NE(o.lines.find("P1201 -  " + std::string(50, 'N') + " 4           5           \r\n"),
            std::string::npos)
      << o.lines;
  // A TPT found without regard to case; a hidden one is not read.
  std::filesystem::rename(dir.File("d.tpt"), dir.File("D.TPT"));
  EXPECT_EQ(Run().columnWidth, 50u);
  EXPECT_TRUE(FindTptFile(dir.File(".h.tpx")).empty());
}

TEST_F(Compare, WrongOrMissingTpxAndUnsupportedOption) {
  // Both files are of type 4 against definitions of type 3; one fitting file would have been
  // enough to go on.
  Files({"1000;-1;7;X;1000", "7000;-1;1;K;7000"}, {"1000;-1;8;X;1000"}, 4);
  CompareOutcome o = Run();
  EXPECT_EQ(o.result, 3);
  // The two file lines come first in the information block, hence the check of its end only.
  EXPECT_TRUE(o.info.ends_with(
      "wrong TPX (Parameter Definition File): LC-Typ=\"3\", PT-Ver=\"12\", FW-Ver=\"3.08\"\r\n"));
  EXPECT_EQ(CompareReport("h", o, false), "h" + o.info) << "no header line after a failure";

  // A definition file that cannot be read does not stop the comparison. Download only stays on by
  // default and is reported as ignored.
  o = CompareTpdFiles(dir.File("1.tpd"), dir.File("2.tpd"), dir.File("none.tpx"),
                      CompareOptions{.addUnassigned = true});
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.info.substr(o.info.find("no valid")),
            "no valid TPX (Parameter Definition File)\r\n"
            "Option \"Download Parameter Only\" not supported by TPX, ignored..\r\n");
  // P1000 differs and is listed once from each file's side, with File_1 in the left column both
  // times. P7000 exists in File_1 only, so the second block leaves it out. The names come from the
  // data files.
  EXPECT_EQ(o.lines,
            "unassigned (by TPX) parameters in File_1:\r\n(..reassigned here by hidden parameter "
            "key)\r\n"
            "P1000 -  X                                    7           8           \r\n"
            "P7000 -  K                                    1           ---         \r\n"
            "unassigned (by TPX) parameters in File_2:\r\n(..reassigned here by hidden parameter "
            "key)\r\n"
            "P1000 -  X                                    7           8           \r\n");
}

TEST_F(Compare, UnreadableAndEmptyFiles) {
  Files({"1000;-1;7;X;1000"}, {});
  CompareOutcome o = Run();
  // An empty file gives 1 even when it is the second one, while an unreadable second file gives 2.
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.message, "Empty data file: \r\n" + dir.File("2.tpd"));
  o = CompareTpdFiles(dir.File("1.tpd"), dir.File("none.tpd"), dir.File("d.tpx"), {});
  EXPECT_EQ(o.result, 2);
  EXPECT_EQ(o.message, "Error -1 reading data file: \r\n" + dir.File("none.tpd"));
}

TEST(CompareHex, Type2000Form) {
  TempFolder dir;
  TpxBuilder tpx;
  tpx.controllerType = 2000;
  // Key 4101 is 0x1005 in decimal. The high byte 0x10 and the low byte 0x05 appear as 10.05 in the
  // data file and as P0010.05 in the report.
  tpx.Add(Def{.number = 0x1005, .key = 4101, .flags = kRetainDownload});
  tpx.Write(dir.File("s.tpx"));
  dir.Write("1.tpd", Tpd(2000, 12, "1.0", {"10.05;-1;16#5;X;4101"}));
  dir.Write("2.tpd", Tpd(2000, 12, "1.0", {"10.05;-1;16#6;X;4101"}));
  const CompareOutcome o =
      CompareTpdFiles(dir.File("1.tpd"), dir.File("2.tpd"), dir.File("s.tpx"), {});
  ASSERT_EQ(o.result, 0) << o.info;
  EXPECT_EQ(CompareHeaderLine(o, false),
            "Index.Sub   Parameter name                    File_1      File_2");
  // Values are compared and printed as text, so the 16# prefix stays.
  EXPECT_EQ(o.lines, "P0010.05 -  Par4101_0                         16#5        16#6        \r\n");
}
