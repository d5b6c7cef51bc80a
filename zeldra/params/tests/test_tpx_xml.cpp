// The XML definition reader.
#include <gtest/gtest.h>

#include <string>

#include "params_test_util.h"
#include "zeldra/params/drive_para_def.h"

using params_test::DataFile;
using zeldra::CDriveParaDef;
using zeldra::CDriveParameter;

// dataset.xml is read once and checked from three sides: the fields of the file as a whole, each
// stored row by its running index, and then lookups that must either find a row or find none
// because the reader skipped the item.
TEST(TpxXml, DataSetInstancesArraysAndSkippedItems) {
  CDriveParaDef table;
  ASSERT_TRUE(table.ReadDefFile(DataFile("dataset.xml").c_str()));
  EXPECT_EQ(table.firmwareVersion, "2.15");
  EXPECT_EQ(table.paramTableVersion, 7u);
  EXPECT_EQ(table.controllerType, 1000u);
  EXPECT_TRUE(table.downloadFlagUsed);
  EXPECT_EQ(table.dataSetMask, 0x0003);

  // The rows stand in table order, since the index below is the running number given to
  // GetParameterByLfdNr. The Ramp item fills three of them: key 80 and number 300 are shared,
  // while name, data set and address differ. Parameters without data sets carry -1.
  struct Row {
    const char* name;
    std::uint32_t key, number;
    int dataSet;
    unsigned type;
    std::uint32_t arrayLength, address, flags;
  } rows[] = {
      {"Ident", 327, 1, -1, zeldra::DT_UINT, 0, 0x03000000, 0},
      {"Ramp_Ds0_Time", 80, 300, 0, zeldra::DT_DINT, 0, 0x03000028, 0x33},
      {"Ramp_Ds1_Time", 80, 300, 1, zeldra::DT_DINT, 0, 0x0300002C, 0x33},
      {"Ramp_Ds2_Time", 80, 300, 2, zeldra::DT_DINT, 0, 0x03000030, 0x33},
      {"Table", 81, 301, -1, zeldra::DT_INT, 8, 0x0300003C, 0x82},
      {"Last", 88, 308, -1, zeldra::DT_BOOL8, 0, 0x03000060, 0x20},
  };
  // A skipped item that slipped into the table shows up here as a wrong count, and the assertion
  // ends the test before the loop compares shifted rows.
  ASSERT_EQ(table.GetParameterCount(), std::size(rows));
  for (unsigned i = 0; i < std::size(rows); ++i) {
    CDriveParameter p;
    ASSERT_TRUE(table.GetParameterByLfdNr(i, p));
    EXPECT_EQ(p.name, rows[i].name);
    EXPECT_EQ(p.key, rows[i].key) << p.name;
    EXPECT_EQ(p.number, rows[i].number) << p.name;
    EXPECT_EQ(p.dataSet, rows[i].dataSet) << p.name;
    EXPECT_EQ(p.dataType, rows[i].type) << p.name;
    EXPECT_EQ(p.arrayLength, rows[i].arrayLength) << p.name;
    EXPECT_EQ(p.address, rows[i].address) << p.name;
    EXPECT_EQ(p.flags, rows[i].flags) << p.name;
    EXPECT_EQ(p.description, "") << p.name;
  }
  CDriveParameter p;
  // Three rows have key 80, so the data set is needed to tell them apart. The limits, default and
  // unit come back as texts, not as numbers.
  ASSERT_TRUE(table.GetParameterByKey(80, 2, p));
  EXPECT_EQ(p.name, "Ramp_Ds2_Time");
  EXPECT_EQ(p.lowLimit, "0");
  EXPECT_EQ(p.highLimit, "1000");
  EXPECT_EQ(p.defaultValue, "10");
  EXPECT_EQ(p.unit, "ms");
  // The same rows are reached through their number, 300, instead of their key, 80.
  ASSERT_TRUE(table.GetParameterByPID(300, 0, p));
  EXPECT_EQ(p.name, "Ramp_Ds0_Time");
  EXPECT_FALSE(table.GetParameterByKey(80, 3, p));   // instance without address
  EXPECT_FALSE(table.GetParameterByKey(80, 4, p));   // address not a number
  EXPECT_FALSE(table.GetParameterByKey(82, -1, p));  // array types disagree
  EXPECT_FALSE(table.GetParameterByKey(83, -1, p));  // array length 0
  EXPECT_FALSE(table.GetParameterByKey(84, -1, p));  // other object type
  EXPECT_FALSE(table.GetParameterByKey(85, -1, p));  // no address
  EXPECT_FALSE(table.GetParameterByKey(86, -1, p));  // address not a number
  EXPECT_FALSE(table.GetParameterByKey(87, -1, p));  // not a parameter item
}

// The definition gives a row of its own and each actualValue adds another. For data set 12 both
// "_Ds0_" parts of the name have to change, not just the first.
TEST(TpxXml, EveryDs0InTheNameIsRenamed) {
  const std::string path = params_test::WriteFile(
      params_test::ScratchDir("xml-ds0"), "ds0.xml",
      "<driveConfiguration><item class=\"paramList\"><item class=\"parameter\">"
      "<definition name=\"A_Ds0_B_Ds0_\" id=\"9\" number=\"90\" objectType=\"2\" "
      "dataType=\"INT\" address=\"10\"/><configuration>"
      "<actualValue dataset=\"12\" address=\"12\"/>"
      "<actualValue dataset=\"x\" address=\"14\"/>"
      "</configuration></item></item></driveConfiguration>");
  CDriveParaDef table;
  ASSERT_TRUE(table.ReadXmlDefFile(path.c_str()));
  // The third row, from data set "x", has the same key and data set 0 as the definition's own row
  // at address 10. Both are counted, but a lookup can return only one of them.
  ASSERT_EQ(table.GetParameterCount(), 3u);
  CDriveParameter p;
  ASSERT_TRUE(table.GetParameterByKey(9, 12, p));
  EXPECT_EQ(p.name, "A_Ds12_B_Ds12_");
  // The file gives the address in decimal and the table holds it on top of 0x03000000: 12 becomes
  // 0x0300000C.
  EXPECT_EQ(p.address, 0x0300000Cu);
  // A data set that is no number stays 0 with the name as it is: the later entry is found.
  ASSERT_TRUE(table.GetParameterByKey(9, 0, p));
  EXPECT_EQ(p.name, "A_Ds0_B_Ds0_");
  EXPECT_EQ(p.address, 0x0300000Eu);
  // Neither data set 12 nor the unreadable one leaves a bit in the mask.
  EXPECT_EQ(table.dataSetMask, 0);
}

// A file without these header data is still accepted: the version fields keep 0 and the empty
// text, and the controller type comes from a parameter instead.
TEST(TpxXml, WithoutDefinitionElement) {
  CDriveParaDef table;
  ASSERT_TRUE(table.ReadXmlDefFile(DataFile("no_definition.xml").c_str()));
  EXPECT_EQ(table.paramTableVersion, 0u);
  EXPECT_EQ(table.firmwareVersion, "");
  EXPECT_EQ(table.controllerType, 2000u);  // the first parameter with key 327
  EXPECT_EQ(table.GetParameterCount(), 2u);
  CDriveParameter p;
  // The lookup returns the entry named "Second", although controllerType was taken from the first
  // one with this key. A change to how repeated keys are handled has to keep both results.
  ASSERT_TRUE(table.GetParameterByKey(327, -1, p));
  EXPECT_EQ(p.name, "Second");
}

// Two kinds of failure are kept apart. A file that can be opened but has the wrong content returns
// false without a message and leaves the table empty; a file that cannot be opened also reports
// one text to the sink.
TEST(TpxXml, RejectedFiles) {
  params_test::CapturingSink sink;
  for (const char* name : {"rejected_category.xml", "no_item.xml", "other_root.xml",
                           "not_well_formed.xml", "declarations.tpx"}) {
    // A new table for each file, so the count of 0 cannot be hidden or spoiled by the file before.
    CDriveParaDef table;
    EXPECT_FALSE(table.ReadXmlDefFile(DataFile(name).c_str())) << name;
    EXPECT_EQ(table.GetParameterCount(), 0u) << name;
  }
  EXPECT_TRUE(sink.texts.empty());
  CDriveParaDef table;
  EXPECT_FALSE(table.ReadXmlDefFile("/nonexistent/drive.xml"));
  ASSERT_EQ(sink.texts.size(), 1u);
  // rfind with start position 0 can match only at the very beginning, so the result 0 means
  // "starts with". The error code that follows is left open because it depends on the system.
  EXPECT_EQ(
      sink.texts[0].rfind("Fehler beim Lesen der ParameterDefinitionsDatei !\nFehlercode = ", 0),
      0u);
}

// The same parameter is read from two files in different encodings, and name and unit must arrive
// as the same 1252 bytes.
TEST(TpxXml, TextsArriveAsWindows1252) {
  CDriveParameter p;
  CDriveParaDef latin;
  ASSERT_TRUE(latin.ReadXmlDefFile(DataFile("latin1.xml").c_str()));
  ASSERT_TRUE(latin.GetParameterByKey(10, -1, p));
  EXPECT_EQ(p.name, "Temp\xE9rature");
  // The literal is split because a hex escape takes in every hex digit that follows: "\xB0C" would
  // be one escape, not the degree sign and a C.
  EXPECT_EQ(p.unit,
            "\xB0"
            "C");
  EXPECT_EQ(p.defaultValue, "\x80\x81");  // bytes pass unchanged

  CDriveParaDef utf8;
  ASSERT_TRUE(utf8.ReadXmlDefFile(DataFile("utf8.xml").c_str()));
  ASSERT_TRUE(utf8.GetParameterByKey(10, -1, p));
  EXPECT_EQ(p.name, "Temp\xE9rature");
  EXPECT_EQ(p.unit,
            "\xB0"
            "C");
  EXPECT_EQ(p.defaultValue, "\x80 ?");  // the euro sign has a byte, the CJK sign none
}

// A reference to an entity comes through as written, with its ampersand and semicolon, and does
// not make the read fail.
TEST(TpxXml, NoEntityExpansion) {
  CDriveParaDef table;
  ASSERT_TRUE(table.ReadXmlDefFile(DataFile("entity.xml").c_str()));
  CDriveParameter p;
  ASSERT_TRUE(table.GetParameterByKey(1, -1, p));
  EXPECT_EQ(p.name, "A&big;");
  EXPECT_EQ(p.unit, "&ext;");
}

// The flag attributes accept "1" and "true" in upper, lower or mixed case, while "yes" does not
// count. accessType is compared exactly: "rw" sets the writable flag and "RW" does not.
TEST(TpxXml, FlagTexts) {
  const std::string dir = params_test::ScratchDir("xml-flags");
  struct Case {
    const char* attributes;
    std::uint32_t flags;
  } cases[] = {
      {"retain=\"TRUE\"", zeldra::FLAG_RETAIN},
      {"retain=\"yes\"", 0},
      {"retain=\"1\" hidden=\"true\"", zeldra::FLAG_RETAIN | zeldra::FLAG_HIDDEN},
      {"accessType=\"rw\" download=\"True\"", zeldra::FLAG_WRITABLE | zeldra::FLAG_DOWNLOAD},
      {"accessType=\"RW\" PDOmapping=\"1\"", zeldra::FLAG_PDO_MAPPING},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string content =
        std::string(
            "<driveConfiguration><item class=\"paramList\"><item class=\"parameter\">"
            "<definition id=\"5\" objectType=\"1\" dataType=\"INT\" address=\"8\" ") +
        c.attributes + "/></item></item></driveConfiguration>";
    // The counter gives each case its own file name in the shared scratch folder.
    const std::string path =
        params_test::WriteFile(dir, "f" + std::to_string(n++) + ".xml", content);
    CDriveParaDef table;
    ASSERT_TRUE(table.ReadXmlDefFile(path.c_str()));
    CDriveParameter p;
    ASSERT_TRUE(table.GetParameterByKey(5, -1, p));
    // The whole flag word is compared, so a bit set by mistake fails the case just as a missing
    // one does.
    EXPECT_EQ(p.flags, c.flags) << c.attributes;
  }
}

TEST(TpxXml, Utf16File) {
  // \xE4 is one byte here, and its value is also the Unicode code of the character, so the loop
  // below can widen the text byte by byte without a conversion table.
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><driveConfiguration><item class=\"paramList\">"
      "<item class=\"parameter\"><definition name=\"M\xE4x\" id=\"7\" objectType=\"1\" "
      "dataType=\"INT\" address=\"4\"/></item></item></driveConfiguration>";
  // FF FE is the byte order mark of little-endian UTF-16, which is why each character is then
  // written with its low byte first and a zero byte after it.
  std::string utf16 = "\xFF\xFE";
  for (const char c : text) {
    utf16 += c;
    utf16 += '\0';
  }
  const std::string path =
      params_test::WriteFile(params_test::ScratchDir("xml-utf16"), "utf16.xml", utf16);
  CDriveParaDef table;
  ASSERT_TRUE(table.ReadDefFile(path.c_str()));
  CDriveParameter p;
  ASSERT_TRUE(table.GetParameterByKey(7, -1, p));
  EXPECT_EQ(p.name, "M\xE4x");
  EXPECT_EQ(p.address, 0x03000004u);
}
