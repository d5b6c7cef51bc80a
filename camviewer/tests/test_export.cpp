// The export text, byte for byte, and the writing of the export file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "camviewer/core/cam_texts.h"
#include "camviewer/core/export_text.h"
#include "camviewer/tests/cam_fixtures.h"

namespace camviewer {
namespace {

using sample::Encode;
using sample::MakeCamFile;

// Loads small sets from memory and compares their export text byte for byte, then writes texts
// into temporary folders and inspects what is on disk. SetOf encodes the point lists, loads the
// bytes and computes the statistics; its path is only a label that shows up in the first line of
// the text. The file tests call WriteExportFile directly and check its code, its errno and
// message, and that a refused or failed write leaves existing files alone.
CKurvenSatz SetOf(const std::vector<std::vector<std::uint32_t>>& cams, const std::string& path) {
  const std::string bytes = Encode(MakeCamFile(cams));
  CKurvenSatz set;
  set.LoadFromBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), path);
  set.ComputeStatistics();
  return set;
}

TEST(CamExportText, CamsOneAndThreeInDecimalAndHex) {
  const CKurvenSatz set = SetOf({{10, 11}, {20, 21}, {30, 31}}, "/data/cams.sk");
  // Indexes count from 0, the first line names cams from 1. Each point line begins with CR LF
  // instead of ending with it, which explains both the blank line after the first line and the
  // missing line end at the close of the text. Each value has its own semicolon, the last one too.
  EXPECT_EQ(BuildExportText(set, {0, 2}, kRadixDecimal),
            "cam 1,3 from \"/data/cams.sk\"\r\n\r\n0;10;30;\r\n1;11;31;");
  EXPECT_EQ(
      BuildExportText(set, {0, 2}, kRadixHex),
      "cam 1,3 from \"/data/cams.sk\"\r\n\r\n0000;0000000A;0000001E;\r\n0001;0000000B;0000001F;");
}

TEST(CamExportText, FullRangeValues) {
  const CKurvenSatz set = SetOf({{0, 0xFFFFFFFF, 0x80000000}}, "a");
  // Values are printed unsigned: 0x80000000 gives 2147483648, not a negative number.
  EXPECT_EQ(BuildExportText(set, {0}, kRadixDecimal),
            "cam 1 from \"a\"\r\n\r\n0;0;\r\n1;4294967295;\r\n2;2147483648;");
  EXPECT_EQ(BuildExportText(set, {0}, kRadixHex),
            "cam 1 from \"a\"\r\n\r\n0000;00000000;\r\n0001;FFFFFFFF;\r\n0002;80000000;");
}

TEST(CamExportText, CamsTwoAndFiveOfSeven) {
  std::vector<std::vector<std::uint32_t>> cams;
  // The hundreds of a value name its cam, so a wrong column shows at once: index 1 must give 200
  // and index 4 must give 500.
  for (std::uint32_t c = 1; c <= 7; ++c) cams.push_back({c * 100, c * 100 + 1, c * 100 + 2});
  const CKurvenSatz set = SetOf(cams, "seven.sk");
  EXPECT_EQ(BuildExportText(set, {1, 4}, kRadixDecimal),
            "cam 2,5 from \"seven.sk\"\r\n\r\n0;200;500;\r\n1;201;501;\r\n2;202;502;");
}

TEST(CamExportText, NoPointsGivesTheFirstLineOnly) {
  const CKurvenSatz set = SetOf({{}, {}}, "p0.sk");
  // Only the first line's own CR LF remains, as there is no point line to add another.
  EXPECT_EQ(BuildExportText(set, {0, 1}, kRadixHex), "cam 1,2 from \"p0.sk\"\r\n");
}

// A set without cams may announce any point count; it gives no point lines.
TEST(CamExportText, NoCamsGiveNoPointLines) {
  sample::CamFile f = MakeCamFile({});
  // Zero cams times any point count needs no words, so the file is complete and loads. The text
  // must then follow the cams, not loop over two thousand million announced points.
  f.points_per_cam = 0x7FFFFFFF;
  const std::string bytes = Encode(f);
  CKurvenSatz set;
  set.LoadFromBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), "n.sk");
  ASSERT_EQ(set.GetLoadError(), kLoadErrorNone);
  EXPECT_EQ(BuildExportText(set, {}, kRadixDecimal), "cam  from \"n.sk\"\r\n");
  // Indexes past the end of the set are left out of the first line as well as the columns.
  EXPECT_EQ(BuildExportText(set, {0, 5}, kRadixHex), "cam  from \"n.sk\"\r\n");
}

TEST(CamExportText, IndexGrowsPastFourHexDigits) {
  // 0x10002 points end at index 0x10001, or 65537. Four hex digits are a minimum width for the
  // index, so it grows to five after FFFF instead of being cut.
  std::vector<std::uint32_t> points(0x10002);
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = static_cast<std::uint32_t>(i);
  const CKurvenSatz set = SetOf({points}, "long.sk");
  const std::string hex = BuildExportText(set, {0}, kRadixHex);
  EXPECT_NE(hex.find("\r\nFFFF;0000FFFF;\r\n10000;00010000;\r\n10001;00010001;"),
            std::string::npos);
  // The tail is 5 index digits, 8 value digits and two semicolons, 15 characters, with no line end
  // after it. The decimal tail has 14 because it includes the leading CR LF.
  EXPECT_EQ(hex.substr(hex.size() - 15), "10001;00010001;");
  const std::string dec = BuildExportText(set, {0}, kRadixDecimal);
  EXPECT_EQ(dec.substr(dec.size() - 14), "\r\n65537;65537;");
}

TEST(CamExportText, ProposedFileName) {
  // An existing ".csv" ending is recognised in either case and kept. The dot is part of it, so a
  // file called "csv" still gets the ending.
  EXPECT_EQ(ProposedExportName("/data/cams.sk"), "/data/cams.sk.csv");
  EXPECT_EQ(ProposedExportName("/data/cams.CSV"), "/data/cams.CSV");
  EXPECT_EQ(ProposedExportName("cams.csv"), "cams.csv");
  EXPECT_EQ(ProposedExportName("csv"), "csv.csv");
}

TEST(CamExportFile, WritesTheTextExactlyAndEmptiesAnOldFile) {
  testing::TempFolder dir;
  // The old content is longer than the new text, so leftovers behind the new end would show.
  const std::string path = testing::WriteBytes(dir.File("out.csv"), std::string(1000, 'x'));
  const std::string text = "cam 1 from \"a\"\r\n\r\n0;1;";
  const ExportResult r = WriteExportFile(path, text);
  EXPECT_EQ(r.code, kExportWritten);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(testing::ReadBytes(path), text);
}

TEST(CamExportFile, EmptyPathOrTextWritesNothing) {
  testing::TempFolder dir;
  // Having nothing to write has its own code, and no empty file is created.
  EXPECT_EQ(WriteExportFile("", "x").code, kExportNothingToWrite);
  EXPECT_EQ(WriteExportFile(dir.File("e.csv"), "").code, kExportNothingToWrite);
  EXPECT_FALSE(std::filesystem::exists(dir.File("e.csv")));
}

TEST(CamExportFile, FileErrorsGiveErrnoAndItsText) {
  testing::TempFolder dir;
  ExportResult r = WriteExportFile(dir.File("no/such/folder.csv"), "x");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.code, kExportFileError);
  // The number is the system's errno and the message carries the same number with its text.
  EXPECT_EQ(r.error_number, ENOENT);
  EXPECT_EQ(r.message, "File error !\ncode = 2\nNo such file or directory");
  r = WriteExportFile(dir.Path(), "x");
  EXPECT_EQ(r.error_number, EISDIR);
  EXPECT_EQ(r.message, "File error !\ncode = 21\nIs a directory");
  // Only regular files are targets: a device or a FIFO (which would block the open) is
  // refused before anything is written, and stays what it was.
  const std::string fifo = dir.File("pipe.csv");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& target : {std::string("/dev/full"), fifo}) {
    r = WriteExportFile(target, std::string(10000, 'x'));
    EXPECT_EQ(r.code, kExportFileError) << target;
    // Code 22 is EINVAL on Linux, but the text is the exporter's own instead of the system's
    // "Invalid argument".
    EXPECT_EQ(r.message, "File error !\ncode = 22\nNot a regular file") << target;
  }
  struct stat st {};
  // lstat looks at the name itself, so a pipe replaced by a regular file would be noticed.
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(CamExportFile, AFailedWriteLeavesTheOldFileAsItWas) {
  testing::TempFolder dir;
  const std::string old(1000, 'o');
  const std::string path = testing::WriteBytes(dir.File("out.csv"), old);
  // A file-size limit fails the write as a full disk does, without a disk to fill.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, code 27,
  // which the exporter can report.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered; the hard limit stays, so the test may raise it again without
  // privileges. 4096 bytes are far below the 100000 to be written.
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const ExportResult r = WriteExportFile(path, std::string(100000, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The limit is lifted before the signal gets its old handling back, so no write in between can
  // end the process. Both are restored before the checks run.
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(r.code, kExportFileError);
  EXPECT_EQ(r.message, "File error !\ncode = 27\nFile too large");
  EXPECT_EQ(testing::ReadBytes(path), old);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"out.csv"}) << "no temporary file is left";
}

TEST(CamExportFile, APlantedLinkIsReplacedAndTheSetItselfRefused) {
  testing::TempFolder dir;
  const std::string victim = testing::WriteBytes(dir.File("victim"), "keep");
  const std::string link = dir.File("out.csv");
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  // The export takes over the name, not the file the link points to: out.csv becomes a regular
  // file and the link's target keeps its bytes.
  EXPECT_EQ(WriteExportFile(link, "new").code, kExportWritten);
  EXPECT_EQ(testing::ReadBytes(victim), "keep");
  EXPECT_EQ(testing::ReadBytes(link), "new");
  EXPECT_FALSE(std::filesystem::is_symlink(link));

  // The set's own file, by its name, through a link or a hard link, is never the export.
  const std::string set = testing::WriteBytes(dir.File("cams.sk"), "set bytes");
  const std::string hard = dir.File("hard.sk");
  const std::string soft = dir.File("soft.sk");
  ASSERT_EQ(::link(set.c_str(), hard.c_str()), 0);
  ASSERT_EQ(::symlink(set.c_str(), soft.c_str()), 0);
  // The third argument is the path of the loaded set. A hard link has another name but is the same
  // file, so comparing path strings would not detect it.
  for (const std::string& target : {set, hard, soft}) {
    const ExportResult r = WriteExportFile(target, "export text", set);
    EXPECT_EQ(r.code, kExportNamesTheSet) << target;
    EXPECT_EQ(r.message, "The export file is the cam data set itself: " + target);
  }
  EXPECT_EQ(testing::ReadBytes(set), "set bytes");
}

}  // namespace
}  // namespace camviewer
