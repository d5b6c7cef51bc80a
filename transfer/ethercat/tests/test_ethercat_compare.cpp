// The comparison of master configurations: merging, marks, filters, duplicates and saving
// the first file in another format.
#include "ethercat_fixture.h"
#include "transfer/ethercat/fbc_compare.h"
#include "transfer/fieldbus/ecm_files.h"

using namespace ethercat_test;
namespace ec = transfer::ethercat;
namespace fb = transfer::fieldbus;

namespace {

// Members are built top to bottom, so dir exists before EnvIn(dir) uses it, and host and settings
// exist before cmp is built from them. Keep that order when adding members.
class Compare : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, std::initializer_list<Obj> objects) {
    dir.Write(name, EcmText(objects));
    return dir.File(name);
  }
  // Rows() is built anew on each call, so a filter flag set after CompareFiles() shows up here
  // without comparing again.
  std::vector<std::string> Column(size_t column) const {
    std::vector<std::string> out;
    for (const auto& row : cmp.Rows().rows) out.push_back(row[column]);
    return out;
  }
  TempFolder dir;
  CGlobalSettings settings{EnvIn(dir)};
  transfer::CScriptedHost host;
  ec::CFbcComparison cmp{host, settings};
};

}  // namespace

// Values are compared by meaning and not by text: for two bytes "0x000A" equals "10", and the
// 16-byte value matches whether its hex digits are upper or lower case. 0x2000:2 differs (5
// against 6), and 0x1000:1 and 0x1800:1 exist on one side each.
TEST_F(Compare, MarksEqualDifferentNewAndMissing) {
  cmp.file1 = Write("one.ecm", {{"0x2000:1", 2, "0x00000003", "0x000A"},
                                {"0x2000:2", 1, "0x00000001", "0x05"},
                                {"0x3000:1", 16, "0x00000003", "ABCDEF"},
                                {"0x1000:1", 4, "0x00000003", "7"}});
  cmp.file2 = Write("two.ecm", {{"0x2000:1", 2, "0x00000003", "10"},
                                {"0x2000:2", 1, "0x00000001", "0x06"},
                                {"0x3000:1", 16, "0x00000003", "abcdef"},
                                {"0x1800:1", 4, "0x00000003", "0x1"}});
  ASSERT_EQ(cmp.CompareFiles(), 0);
  const auto rows = cmp.Rows();
  EXPECT_EQ(rows.title, " configuration compare - fbc master objects");
  ASSERT_EQ(rows.columns.size(), 6u);
  EXPECT_EQ(rows.columns[5].heading, "Value 2");
  EXPECT_EQ(rows.columns[5].width, 340);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1000", "1800", "2000", "2000", "3000"}));
  // An object found just in file 2 has "--new--" in the Value 1 column, and one found just in file
  // 1 has "--not in file--" in the Value 2 column. An equal pair keeps its first value and shows
  // "--equal--" in place of the second.
  EXPECT_EQ(Column(4), (std::vector<std::string>{"7", "--new--", "0x000A", "0x05", "ABCDEF"}));
  EXPECT_EQ(Column(5),
            (std::vector<std::string>{"--not in file--", "0x1", "--equal--", "0x06", "--equal--"}));
  const auto n = cmp.Count();
  EXPECT_EQ(n.equal, 2);
  EXPECT_EQ(n.different, 1);
  EXPECT_EQ(n.added, 1);
  EXPECT_EQ(n.missing, 1);
  // Dropping the two equal rows from the five leaves 1000, 1800 and the differing 0x2000:2.
  cmp.differencesOnly = true;
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1000", "1800", "2000"}));
  cmp.differencesOnly = false;
  // The filter drops 0x2000:2, whose attribute is 0x00000001. The four objects with 0x00000003
  // stay, equal or not.
  cmp.retainOnly = true;
  EXPECT_EQ(Column(2), (std::vector<std::string>{"rw", "rw", "rw", "rw"}));
}

TEST_F(Compare, ContentOnlyFileOrderAndDuplicates) {
  cmp.file1 = Write("one.ecm", {{"0x3000:1", 2, "0x00000003", "1"},
                                {"0x1000:2", 2, "0x00000003", "2"},
                                {"0x1000:1", 2, "0x00000003", "3"},
                                {"0x3000:1", 2, "0x00000003", "4"}});
  // file2 is not set here, which is accepted: the first file is listed alone and the result is
  // still 0.
  ASSERT_EQ(cmp.CompareFiles(), 0);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1000", "1000", "3000"}));
  // The second 0x3000:1 replaces the first, so 4 is left and 1 is gone. Rows are ordered by index,
  // while 0x1000:2 stays ahead of 0x1000:1 as in the file.
  EXPECT_EQ(Column(4), (std::vector<std::string>{"2", "3", "4"}));
  EXPECT_EQ(Column(5), std::vector<std::string>(3, "--not in file--"));
  EXPECT_TRUE(host.Messages().empty());
  // Duplicates are noticed while the files are read and merged, so the warning needs a new
  // CompareFiles() and not just another Rows().
  cmp.warnDuplicates = true;
  ASSERT_EQ(cmp.CompareFiles(), 0);
  ASSERT_EQ(host.Messages().size(), 1u);
  EXPECT_EQ(host.Messages()[0].text,
            "Object 0x3000:1 (n) always found in file !\r\nold value: 1\r\nnew value: 4");
  // In file order nothing is merged: both entries of 0x3000:1 keep their own row, giving four rows
  // instead of three.
  cmp.fileOrder = true;
  ASSERT_EQ(cmp.CompareFiles(), 0);
  EXPECT_EQ(Column(4), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(Compare, UnreadableFiles) {
  cmp.file1 = dir.File("none.ecm");
  EXPECT_EQ(cmp.CompareFiles(), -1);
  ASSERT_EQ(host.Messages().size(), 1u);
  // rfind with start position 0 is a test for the prefix, because the rest of the text depends on
  // the temporary folder.
  EXPECT_EQ(host.Messages()[0].text.rfind("Error reading file (", 0), 0u);
  EXPECT_EQ(host.Messages()[0].icon, transfer::MessageIcon::Error);
  cmp.file1 = Write("one.ecm", {{"0x3000:1", 2, "0x00000003", "1"}});
  // Write is used for the path it returns; the next line replaces the content with text that is no
  // configuration. The result -2 then tells the second file from the first, which gives -1.
  cmp.file2 = Write("two.ecm", {});
  dir.Write("two.ecm", "garbage");
  EXPECT_EQ(cmp.CompareFiles(), -2);
}

TEST_F(Compare, SaveFirstFileInBothFormats) {
  cmp.file1 = Write("one.ecm", {{"0x2000:1", 2, "0x00000003", "0x0005"},
                                {"0x2001:1", 2, "0x00000003", "0x0006"}});
  // The queued name answers the file dialog, and its extension picks the format: .ECT gives the
  // binary form that starts with "ECMC", .xml gives text that ReadEcmFile can load again.
  host.QueueFile(dir.File("copy.ECT"));
  EXPECT_EQ(cmp.SaveFirstFile(), 0);
  EXPECT_EQ(dir.Read("copy.ECT").substr(0, 4), "ECMC");
  host.QueueFile(dir.File("copy.xml"));
  EXPECT_EQ(cmp.SaveFirstFile(), 0);
  fb::CCANopenObjectList list;
  ASSERT_EQ(fb::ReadEcmFile(list, dir.File("copy.xml")), 0);
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(dir.Read("copy.xml").find("FileInfo"), std::string::npos);
  // An empty answer stands for a cancelled dialog and gives 1, apart from the negative results for
  // errors.
  host.QueueFile(std::nullopt);
  EXPECT_EQ(cmp.SaveFirstFile(), 1);
  cmp.file1 = dir.File("gone.ecm");
  EXPECT_EQ(cmp.SaveFirstFile(), -1);
  EXPECT_NE(host.Messages().back().text.find("\r\nFile not found!"), std::string::npos);
}
