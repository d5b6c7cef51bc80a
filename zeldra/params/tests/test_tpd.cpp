// The TPD value list and its reader.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "params_test_util.h"
#include "zeldra/params/drive_parameter_value_list.h"
#include "zeldra/params/tpd_format.h"

using params_test::DataFile;
using zeldra::CDriveParameterValue;
using zeldra::CDriveParameterValueList;

namespace {

// Feeds small value files to FillFromTPD and checks the header texts, the data set mask and the
// values that the list then holds. The files are committed fixtures or are written into a scratch
// folder by the test itself. This helper copies a list out in order, and ExpectRows compares such
// a copy with the expected rows. Other tests cover lookup and removal by key, refused lines and
// unreadable files. The last two check the formatting helpers, first on their own and then by
// reading their output back.
std::vector<CDriveParameterValue> All(const CDriveParameterValueList& list) {
  std::vector<CDriveParameterValue> out;
  zeldra::POSITION pos = list.GetStartPosition();
  CDriveParameterValue v;
  // Position 0 stands for the end, so an empty list skips the loop; before that, each step has to
  // deliver a value.
  while (pos != 0) {
    EXPECT_EQ(list.GetNext(pos, v), 1);
    out.push_back(v);
  }
  // Asking again at the end must give 0 and not start over at the first value.
  EXPECT_EQ(list.GetNext(pos, v), 0);
  return out;
}

// One expected value. The key word carries the data set in its top byte and the key in the lower
// 24 bits: 0x02000050 is key 80 in data set 2, and a top byte of 0xFF is data set -1.
struct Row {
  std::uint32_t keyWord, number, arrayIndex;
  const char* name;
  const char* value;
};

void ExpectRows(const CDriveParameterValueList& list, const std::vector<Row>& rows) {
  const auto values = All(list);
  // A failed ASSERT leaves this helper but not the calling test; it keeps the loop from indexing
  // past the shorter vector.
  ASSERT_EQ(values.size(), rows.size());
  ASSERT_EQ(list.GetCount(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(values[i].keyWord, rows[i].keyWord) << i;
    EXPECT_EQ(values[i].number, rows[i].number) << i;
    EXPECT_EQ(values[i].arrayIndex, rows[i].arrayIndex) << i;
    EXPECT_EQ(values[i].name, rows[i].name) << i;
    EXPECT_EQ(values[i].valueText, rows[i].value) << i;
  }
}

}  // namespace

TEST(Tpd, TableStartCommentsArraysAndHeaders) {
  CDriveParameterValueList list;
  ASSERT_EQ(list.FillFromTPD(DataFile("values.tpd").c_str()), zeldra::TPD_READ_OK);
  EXPECT_EQ(list.typeText, "Tarvo-LC");
  EXPECT_EQ(list.versionText, "12");
  EXPECT_EQ(list.controllerTypeText, "1000");
  EXPECT_EQ(list.firmwareText, "3.08");
  // 0x86 has bits 1, 2 and 7 set, for data sets 2, 3 and 8. The value in data set 9 is stored but
  // has no bit in the mask.
  EXPECT_EQ(list.dataSetMask, 0x86);
  // Later elements of an array repeat the key word and number of element 0 but have an empty name.
  ExpectRows(list, {
                       {0xFF00004D, 1201, 0, "MotorFlags", "16#0040"},
                       {0x02000050, 300, 0, "ArrayX", "5"},
                       {0x02000050, 300, 1, "", "6"},
                       {0x02000050, 300, 2, "", "7"},
                       {0x03000051, 302, 0, "ArrayY", "1"},
                       {0xFF000052, 303, 0, "Scalar", "9"},
                       {0x00000053, 1204, 0, "NoDs", "1"},
                       {0x02000054, 1205, 0, "HexDs", "16#ff"},
                       {0xFF000055, 0, 0, "DotFirst", "1"},
                       {0xFF00005A, 1206, 0, "Dup", "11"},
                       {0xFF00005A, 1207, 0, "Dup", "22"},
                       {0x0900005B, 1208, 0, "DataSet9", "33"},
                       {0x0800005C, 1209, 0, "DataSet8", "44"},
                   });
  CDriveParameterValue v;
  ASSERT_EQ(list.FindParameterValueByKey(v, 77, -1, 0), 1);
  EXPECT_EQ(v.number, 1201u);
  ASSERT_EQ(list.FindParameterValueByKey(v, 80, 2, 1), 1);
  EXPECT_EQ(v.valueText, "6");
  EXPECT_EQ(list.FindParameterValueByKey(v, 80, 2, 3), 0);
  // Key 77 is stored with data set -1, which is no wildcard: asking for data set 1 finds nothing.
  EXPECT_EQ(list.FindParameterValueByKey(v, 77, 1, 0), 0);
}

TEST(Tpd, DuplicatesAndRemoval) {
  CDriveParameterValueList list;
  ASSERT_EQ(list.FillFromTPD(DataFile("values.tpd").c_str()), zeldra::TPD_READ_OK);
  CDriveParameterValue v;
  ASSERT_EQ(list.FindParameterValueByKey(v, 90, -1, 0), 1);
  EXPECT_EQ(v.valueText, "22");  // the later of two
  // Data sets 255 and -1 make the same top byte. The call removes both duplicates, yet returns 1
  // and not their number, so 13 values become 11.
  EXPECT_EQ(list.RemoveParameterValueByKey(90, 255, 0), 1);
  EXPECT_EQ(list.FindParameterValueByKey(v, 90, -1, 0), 0);
  EXPECT_EQ(list.GetCount(), 11u);
  EXPECT_EQ(list.RemoveParameterValueByKey(90, -1, 0), 0);
  v.keyWord = 0xFF00005A;
  v.valueText = "33";
  // A value appended by hand must be found by key as well, even under a key that was removed
  // before.
  list.AddTail(v);
  ASSERT_EQ(list.FindParameterValueByKey(v, 90, -1, 0), 1);
  EXPECT_EQ(v.valueText, "33");
}

TEST(Tpd, WithoutTableStart) {
  CDriveParameterValueList list;
  list.typeText = "kept";
  // A file without a table start is no error: the read succeeds with no values, and a header text
  // the file does not give keeps its earlier content.
  ASSERT_EQ(list.FillFromTPD(DataFile("no_table.tpd").c_str()), zeldra::TPD_READ_OK);
  EXPECT_EQ(list.GetCount(), 0u);
  EXPECT_EQ(list.GetStartPosition(), 0u);
  EXPECT_EQ(list.typeText, "kept");
}

TEST(Tpd, ColumnHeaderStartsTheTableAndIsNoValue) {
  CDriveParameterValueList list;
  ASSERT_EQ(list.FillFromTPD(DataFile("header_start.tpd").c_str()), zeldra::TPD_READ_OK);
  ExpectRows(list, {{0xFF000001, 1, 0, "HeaderOnly", "5"}});
  // In values.tpd the header line follows "#Dvs 0002": no value with key 0 and name " Name".
  ASSERT_EQ(list.FillFromTPD(DataFile("values.tpd").c_str()), zeldra::TPD_READ_OK);
  for (const auto& v : All(list)) EXPECT_NE(v.name, " Name");
}

TEST(Tpd, GroupNumbersOfController2000) {
  CDriveParameterValueList list;
  ASSERT_EQ(list.FillFromTPD(DataFile("ct2000.tpd").c_str()), zeldra::TPD_READ_OK);
  EXPECT_EQ(list.controllerTypeText, "2000");
  EXPECT_EQ(list.firmwareText, "1.20");
  EXPECT_EQ(list.dataSetMask, 0x01);
  // For this controller type a plain number is group and index in hexadecimal, one byte for the
  // index: "0012.0A" is 0x120A. An array label read that way would not give 513, nor its last
  // element index 10.
  ExpectRows(list, {
                       {0xFF0001F4, 0x120A, 0, "GroupParam", "16#0040"},
                       {0x010001F5, 0x100, 0, "DsParam", "5"},
                       {0xFF0001F6, 513, 0, "Arr", "1"},  // array labels stay decimal
                       {0xFF0001F6, 513, 1, "", "2"},
                       {0xFF0001F6, 513, 10, "", "3"},
                       {0xFF0001F7, 1234, 0, "StringParam", "Text"},  // strings: decimal
                       {0xFF0001F8, 0x2FF, 0, "Last", "7"},
                   });
}

TEST(Tpd, ValueLineShapes) {
  const std::string dir = params_test::ScratchDir("tpd-lines");
  // The fields are number, data set, value, name and key, and the lines accepted here are those
  // with four ';'. The expected key word counts for accepted lines alone. "010" is octal 8 and
  // "0x10" is 16, which gives 0x08000010; 16777300 is 0x1000054, of which 0x000054 remains.
  struct Case {
    const char* line;
    bool accepted;
    std::uint32_t keyWord;
  } cases[] = {
      {"1201;-1;16#0040;MotorFlags;77", true, 0xFF00004D},
      {"1;2;3;4", false, 0},         // three ';'
      {"1;;;;5", true, 0x00000005},  // a ';' is a character behind a ';'
      {"1;", false, 0},
      {"1;;x;;", true, 0},  // empty fields read as 0
      {"1;;x;", false, 0},
      {"1;x;v;n;k", true, 0},                   // fields that do not convert
      {"1;010;v;n;0x10", true, 0x08000010},     // "%i": octal and hexadecimal
      {"1;-1;v;n;16777300", true, 0xFF000054},  // the key keeps 24 bits
  };
  for (const auto& c : cases) {
    const std::string path =
        params_test::WriteFile(dir, "line.tpd", std::string("#Dvs 0002\n") + c.line + "\n");
    CDriveParameterValueList list;
    // A refused line is skipped without failing the file, so the result is OK even with no value
    // stored.
    ASSERT_EQ(list.FillFromTPD(path.c_str()), zeldra::TPD_READ_OK);
    ASSERT_EQ(list.GetCount(), c.accepted ? 1u : 0u) << c.line;
    if (c.accepted) {
      EXPECT_EQ(All(list)[0].keyWord, c.keyWord) << c.line;
    }
  }
}

TEST(Tpd, DataSetMaskFromTheDataSetField) {
  // Only data sets 1 to 8 count; 257 and -255 also give data set 1 in the lookup word's top
  // byte, but are no data set 1.
  const std::string path =
      params_test::WriteFile(params_test::ScratchDir("tpd-mask"), "mask.tpd",
                             "#Dvs 0002\n1;257;1;A;10\n2;-255;1;B;11\n3;9;1;C;12\n4;0;1;D;13\n"
                             "5;-1;1;E;14\n");
  CDriveParameterValueList list;
  ASSERT_EQ(list.FillFromTPD(path.c_str()), zeldra::TPD_READ_OK);
  EXPECT_EQ(list.GetCount(), 5u);
  // The mask has to be built from the whole field and not from the key word, where 257 (0x101) and
  // -255 (0xFFFFFF01) both leave the byte 0x01.
  EXPECT_EQ(list.dataSetMask, 0);
  CDriveParameterValue v;
  // The lookup does go by that byte, so the value written with data set 257 answers for data set
  // 1.
  ASSERT_EQ(list.FindParameterValueByKey(v, 10, 1, 0), 1);
  EXPECT_EQ(v.name, "A");
}

TEST(Tpd, UnreadableFile) {
  // The sink registers itself when constructed, so it must exist before the first failing read.
  params_test::CapturingSink sink;
  CDriveParameterValueList list;
  EXPECT_EQ(list.FillFromTPD("/nonexistent/values.tpd"), zeldra::TPD_READ_FAILED);
  EXPECT_EQ(list.FillFromTPD(nullptr), zeldra::TPD_READ_FAILED);
  EXPECT_EQ(list.FillFromTPD(""), zeldra::TPD_READ_FAILED);
  // A null and an empty path are reported like a missing file, with one notice per call.
  ASSERT_EQ(sink.texts.size(), 3u);
  EXPECT_EQ(sink.texts[0], "File error !\nNo such file or directory");
}

TEST(TpdFormat, TextsTheWriterUses) {
  std::tm t{};
  // std::tm counts months from 0 and years from 1900, so 11 is December and 126 is 2026.
  t.tm_mday = 8;
  t.tm_mon = 11;
  t.tm_year = 126;
  t.tm_hour = 9;
  t.tm_min = 5;
  EXPECT_EQ(zeldra::FormatTpdTimeStampLine(t), ";08. December 2026 , 09:05");
  EXPECT_EQ(zeldra::FormatTpdNumber(0x120A, 2000), "0012.0A");
  EXPECT_EQ(zeldra::FormatTpdNumber(1201, 1000), "1201");
  EXPECT_EQ(zeldra::FormatTpdArrayLabel(300, 12), "300.12");
  // The last two digits are the minor version and keep their zeros: 308 gives 3.08 and 1200 gives
  // 12.00.
  EXPECT_EQ(zeldra::FormatTpdFirmwareVersion(308), "3.08");
  EXPECT_EQ(zeldra::FormatTpdFirmwareVersion(1200), "12.00");
}

TEST(TpdFormat, WrittenLinesReadBack) {
  // A file as the upload writes it, with the helpers, for controller type 2000.
  std::tm t{};
  t.tm_mday = 1;
  t.tm_year = 126;
  const std::string content =
      std::string("\r\n") + zeldra::FormatTpdTimeStampLine(t) +
      "\r\n#Dvs 0002\r\n#Typ: Tarvo-LC\r\n#Ver: 4\r\n#ControllerType: 2000\r\n"
      "#FirmVer: " +
      zeldra::FormatTpdFirmwareVersion(120) + "\r\n\r\n" + zeldra::kTpdColumnHeader + "\r\n" +
      zeldra::FormatTpdNumber(0x0105, 2000) + ";-1;7;Scalar;10\r\n" +
      zeldra::FormatTpdArrayLabel(0x0106, 0) + ";-1;1;Arr;11\r\n" +
      zeldra::FormatTpdArrayLabel(0x0106, 1) + ";;2;;\r\n";
  const std::string path =
      params_test::WriteFile(params_test::ScratchDir("tpd-written"), "written.tpd", content);
  CDriveParameterValueList list;
  ASSERT_EQ(list.FillFromTPD(path.c_str()), zeldra::TPD_READ_OK);
  EXPECT_EQ(list.firmwareText, "1.20");
  // The last line leaves data set and key empty, yet its value has the key word of the array's
  // element 0. The labels are written in decimal, 0x0106 as 262, and read back to the same number.
  ExpectRows(list, {{0xFF00000A, 0x0105, 0, "Scalar", "7"},
                    {0xFF00000B, 0x0106, 0, "Arr", "1"},
                    {0xFF00000B, 0x0106, 1, "", "2"}});
}
