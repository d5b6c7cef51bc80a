// The definition table, the format choice and the text definition reader.
#include <gtest/gtest.h>

#include <string>

#include "params_test_util.h"
#include "zeldra/params/drive_para_def.h"

using params_test::DataFile;
using zeldra::CDriveParaDef;
using zeldra::CDriveParameter;

namespace {

// Reads text definition files into a table and checks the header fields, the stored entries and
// the lookups by running index, by key and by number. Expected describes one entry and ExpectEntry
// compares it with the table. Small inputs are written by the tests, larger ones are committed
// fixtures. Further tests cover overwriting, iteration, the choice between the text and XML
// readers, the notices for unreadable files, and copying and moving a table. A read replaces the
// table's entries and lookups but leaves the iteration pointer alone.
struct Expected {
  unsigned index;
  const char* name;
  std::uint32_t number, key;
  int dataSet;
  unsigned type;
  std::uint32_t arrayLength, address, flags;
  const char *low, *high, *def, *unit, *description;
};

void ExpectEntry(const CDriveParaDef& table, const Expected& e) {
  CDriveParameter p;
  // Stops here when the index does not exist, so the comparisons below never run on an unfilled
  // record.
  ASSERT_TRUE(table.GetParameterByLfdNr(e.index, p)) << e.index;
  EXPECT_EQ(p.name, e.name) << e.index;
  EXPECT_EQ(p.number, e.number) << e.name;
  EXPECT_EQ(p.key, e.key) << e.name;
  EXPECT_EQ(p.dataSet, e.dataSet) << e.name;
  EXPECT_EQ(p.dataType, e.type) << e.name;
  EXPECT_EQ(p.arrayLength, e.arrayLength) << e.name;
  EXPECT_EQ(p.address, e.address) << e.name;
  EXPECT_EQ(p.flags, e.flags) << e.name;
  EXPECT_EQ(p.lowLimit, e.low) << e.name;
  EXPECT_EQ(p.highLimit, e.high) << e.name;
  EXPECT_EQ(p.defaultValue, e.def) << e.name;
  EXPECT_EQ(p.unit, e.unit) << e.name;
  EXPECT_EQ(p.description, e.description) << e.name;
}

}  // namespace

TEST(TpxText, HeaderAndDeclarations) {
  CDriveParaDef table;
  const std::string path = DataFile("declarations.tpx");
  EXPECT_EQ(CDriveParaDef::GetDefFileStyle(path.c_str()), zeldra::DEF_FILE_STYLE_TEXT);
  ASSERT_TRUE(table.ReadDefFile(path.c_str()));
  EXPECT_EQ(table.paramTableVersion, 12u);
  EXPECT_EQ(table.firmwareVersion, "3.08");
  EXPECT_TRUE(table.downloadFlagUsed);
  EXPECT_EQ(table.controllerType, 1000u);
  // HexDs is the one entry with a data set from 1 to 8; data set 2 sets bit 1.
  EXPECT_EQ(table.dataSetMask, 0x0002);

  // The address has the area in its top byte and the offset below: 0x03000064 is area 3, offset
  // 100. An entry without a number takes its running index, as NoComment (1) and NoNumber (7) do,
  // and its key is 0. Limit tags count in their fixed order only, so in WrongOrder the misplaced
  // "Min:0" ends up in the text of the high limit.
  const Expected entries[] = {
      {0, "MotorSpeed", 100, 100, -1, zeldra::DT_DINT, 0, 0x03000064, 0x23, "-3000", "3000", "0",
       "rpm", "Motor speed"},
      {1, "NoComment", 1, 0, -1, zeldra::DT_INT, 0, 0x020000C8, 0, "", "", "", "", ""},
      {2, "Positions", 101, 101, -1, zeldra::DT_DINT, 16, 0x0300012C, 2, "0", "16#FFFF", "0", "inc",
       "Position table"},
      {3, "Gains", 102, 102, -1, zeldra::DT_REAL, 4, 0x01000190, 2, "", "", "", "", "Gains"},
      {4, "Unknown", 103, 103, -1, zeldra::DT_UNKNOWN, 0, 0x030001F4, 0, "", "", "", "",
       "Unknown type"},
      {5, "HexDs", 104, 104, 2, zeldra::DT_UINT, 0, 0x03000258, 0xA2, "", "", "", "",
       "Data set in hex"},
      {6, "NoSecond", 105, 0, -1, zeldra::DT_BOOL, 0, 0x030002BC, 0, "", "", "", "",
       "Only one comment"},
      {7, "NoNumber", 7, 0, -1, zeldra::DT_WORD, 0, 0x03000320, 0, "", "", "", "", ""},
      {8, "AreaM", 107, 107, -1, zeldra::DT_BYTE, 0, 0x030002BC, 1, "", "", "", "",
       "Area behind M"},
      {9, "WrongOrder", 108, 108, -1, zeldra::DT_UDINT, 0, 0x03000384, 0, "", "10 Min:0", "5", "V",
       "Tags out of order"},
      {10, "Str", 109, 109, -1, zeldra::DT_STRING, 0, 0x030003E8, 2, "", "", "abc", "", "Name"},
      {11, "ZeroOffset", 110, 110, -1, zeldra::DT_DINT, 0, 0x03000000, 0, "", "", "", "",
       "Explicit zero"},
      {12, "LongD", 116, 116, -1, zeldra::DT_DINT, 0, 0x03000640, 0, "", "", "", "",
       "name with AT"},
  };
  // Declarations that are not stored take no running index, so the expected indices run from 0 to
  // 12 without a gap.
  EXPECT_EQ(table.GetParameterCount(), std::size(entries));
  for (const auto& e : entries) ExpectEntry(table, e);

  CDriveParameter p;
  EXPECT_TRUE(table.GetParameterByKey(104, 2, p));
  EXPECT_EQ(p.name, "HexDs");
  // A running index used as number can be looked up like a real one.
  EXPECT_TRUE(table.GetParameterByPID(1, -1, p));
  EXPECT_EQ(p.name, "NoComment");
  EXPECT_FALSE(table.GetParameterByKey(111, -1, p));  // empty offset: not stored
  EXPECT_FALSE(table.GetParameterByKey(112, -1, p));  // offset not a number
}

TEST(TpxText, ControllerType2000Numbers) {
  CDriveParaDef table;
  ASSERT_TRUE(table.ReadPwtDefFile(DataFile("ct2000.tpx").c_str()));
  EXPECT_EQ(table.controllerType, 2000u);
  EXPECT_EQ(table.firmwareVersion, "1.2");
  EXPECT_FALSE(table.downloadFlagUsed);
  CDriveParameter p;
  ASSERT_TRUE(table.GetParameterByLfdNr(0, p));
  // Group and index are joined as hexadecimal, with the index in the low byte: group 12, index 3A
  // gives 0x123A.
  EXPECT_EQ(p.number, 0x123Au);
  EXPECT_EQ(p.key, 500u);
  ASSERT_TRUE(table.GetParameterByLfdNr(1, p));
  EXPECT_EQ(p.number, 0x100u);
  // An index ending in F is no flags tag.
  ASSERT_TRUE(table.GetParameterByLfdNr(2, p));
  EXPECT_EQ(p.number, 0x122Fu);
  EXPECT_EQ(p.flags, 0x23u);
  EXPECT_EQ(p.key, 503u);
  // "P300:" is not the group form: the entry keeps its running index and no tags.
  ASSERT_TRUE(table.GetParameterByLfdNr(3, p));
  EXPECT_EQ(p.number, 3u);
  EXPECT_EQ(p.key, 0u);
  EXPECT_TRUE(table.GetParameterByPID(0x123A, -1, p));
  EXPECT_EQ(p.name, "GroupParam");
}

TEST(TpxText, NameEndsAtTheFirstAT) {
  // "AT" from position 4 on ends the name; before it the line is skipped.
  const std::string path = params_test::WriteFile(
      params_test::ScratchDir("tpx-at"), "at.tpx",
      "VAR_GLOBAL\nABCAT AT %MD3.4 : INT;\nABCDAT AT %MD3.8 : INT;\nEND_VAR\n");
  CDriveParaDef table;
  ASSERT_TRUE(table.ReadPwtDefFile(path.c_str()));
  // Positions count from 0: in "ABCAT" the first "AT" is at 3, so that line is dropped; in
  // "ABCDAT" it is at 4, which leaves the name "ABCD".
  ASSERT_EQ(table.GetParameterCount(), 1u);
  CDriveParameter p;
  ASSERT_TRUE(table.GetParameterByLfdNr(0, p));
  EXPECT_EQ(p.name, "ABCD");
  // Area and offset come from the first '.' behind that "AT".
  EXPECT_EQ(p.address, 0x03000008u);
}

TEST(TpxText, DuplicateKeysLaterWins) {
  CDriveParaDef table;
  ASSERT_TRUE(table.ReadPwtDefFile(DataFile("duplicates.tpx").c_str()));
  // Entries with the same key and data set are all stored. The key lookup leads to the later one,
  // while the earlier stays reachable by its index.
  EXPECT_EQ(table.GetParameterCount(), 4u);
  CDriveParameter p;
  ASSERT_TRUE(table.GetParameterByKey(50, 1, p));
  EXPECT_EQ(p.name, "Second");
  ASSERT_TRUE(table.GetParameterByLfdNr(0, p));
  EXPECT_EQ(p.name, "First");
  ASSERT_TRUE(table.GetParameterByKey(50, 2, p));
  EXPECT_EQ(p.name, "Third");
  ASSERT_TRUE(table.GetParameterByKey(51, -1, p));  // data set 255 and -1 are one word
  EXPECT_EQ(p.name, "Fourth");
  // Data sets 1 and 2 set bits 0 and 1; data set 255 sets none.
  EXPECT_EQ(table.dataSetMask, 0x0003);

  // Overwriting by key keeps the indices: the old key still finds the new record.
  CDriveParameter changed = p;
  changed.key = 999;
  changed.name = "Changed";
  EXPECT_TRUE(table.SetParameterByKey(51, 255, changed));
  ASSERT_TRUE(table.GetParameterByKey(51, -1, p));
  EXPECT_EQ(p.name, "Changed");
  // The new key inside the record is not entered into the lookup, so a caller who changes a key
  // this way must go on using the old one.
  EXPECT_FALSE(table.GetParameterByKey(999, -1, p));
  EXPECT_FALSE(table.SetParameterByPID(77, -1, changed));
  // The number lookup is separate from the key lookup: number 1 in data set 1 leads to entry 0,
  // although key 50 in data set 1 leads to "Second".
  EXPECT_TRUE(table.SetParameterByPID(1, 1, changed));
  ASSERT_TRUE(table.GetParameterByLfdNr(0, p));
  EXPECT_EQ(p.name, "Changed");
}

TEST(TpxText, IterationAndReset) {
  CDriveParaDef table;
  ASSERT_TRUE(table.ReadPwtDefFile(DataFile("duplicates.tpx").c_str()));
  // Rewinds to the first entry; GetNextParameter then moves on by one entry per call and returns
  // false at the end.
  table.SetParameterPointer();
  CDriveParameter p;
  unsigned n = 0;
  while (table.GetNextParameter(p)) ++n;
  EXPECT_EQ(n, 4u);
  EXPECT_FALSE(table.GetNextParameter(p));
  // A new read replaces everything; the pointer stays where it was.
  ASSERT_TRUE(table.ReadPwtDefFile(DataFile("ct2000.tpx").c_str()));
  EXPECT_EQ(table.GetParameterCount(), 4u);
  EXPECT_EQ(table.dataSetMask, 0);
  // The pointer still stands at 4 from the first table, and the new table has four entries too, so
  // it is at the end already.
  EXPECT_FALSE(table.GetNextParameter(p));
  table.SetParameterPointer();
  EXPECT_TRUE(table.GetNextParameter(p));
  // Key 50 belonged to the first file; finding it now would mean that the old lookup outlived the
  // read.
  EXPECT_FALSE(table.GetParameterByKey(50, 1, p));
}

TEST(TpxText, FormatChoiceWithinTwentyLines) {
  EXPECT_EQ(CDriveParaDef::GetDefFileStyle(DataFile("style_line20.tpx").c_str()),
            zeldra::DEF_FILE_STYLE_TEXT);
  // XML is the fallback and is not recognised by its content: a text file whose block starts too
  // late for the probe is called XML as well.
  EXPECT_EQ(CDriveParaDef::GetDefFileStyle(DataFile("style_line21.tpx").c_str()),
            zeldra::DEF_FILE_STYLE_XML);
  EXPECT_EQ(CDriveParaDef::GetDefFileStyle(DataFile("dataset.xml").c_str()),
            zeldra::DEF_FILE_STYLE_XML);
  // Taken as XML, the text file is refused by the XML reader.
  CDriveParaDef table;
  EXPECT_FALSE(table.ReadDefFile(DataFile("style_line21.tpx").c_str()));
  // The text reader itself finds the block beyond line 20.
  EXPECT_TRUE(table.ReadPwtDefFile(DataFile("style_line21.tpx").c_str()));
  EXPECT_EQ(table.GetParameterCount(), 1u);
}

TEST(TpxText, HeaderLines) {
  const std::string dir = params_test::ScratchDir("tpx-header");
  // The first filled header of a kind wins, leading blanks are allowed, and lines from VAR_GLOBAL
  // on are no headers. The firmware text is cut to ten characters and loses its trailing blanks,
  // so "3.08 20:Download" leaves "3.08 20:Do". The download mark is still found, because it is
  // looked for beyond that cut.
  struct Case {
    const char* content;
    std::uint32_t version;
    const char* firmware;
    bool download;
  } cases[] = {
      {"ParamTableVersion: 12\nVAR_GLOBAL\n", 12, "", false},
      {"  ParamTableVersion:12\nVAR_GLOBAL\n", 12, "", false},
      {"(* ParamTableVersion: 12 *)\nVAR_GLOBAL\n", 0, "", false},
      {"ParamTableVersion: 5\nParamTableVersion: 6\nVAR_GLOBAL\n", 5, "", false},
      {"FirmwareVersion: 3.08 20:Download\nVAR_GLOBAL\n", 0, "3.08 20:Do", true},
      {"FirmwareVersion: 3.08          (* 20:Download *)\nVAR_GLOBAL\n", 0, "3.08", true},
      {"FirmwareVersion:\nFirmwareVersion: 4.1\nVAR_GLOBAL\n", 0, "4.1", false},
      {"VAR_GLOBAL\nParamTableVersion: 12\n", 0, "", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path =
        params_test::WriteFile(dir, "h" + std::to_string(n++) + ".tpx", c.content);
    CDriveParaDef table;
    // An empty block is a valid file: the read succeeds with no entries, and a version the header
    // does not give stays 0.
    ASSERT_TRUE(table.ReadPwtDefFile(path.c_str())) << c.content;
    EXPECT_EQ(table.paramTableVersion, c.version) << c.content;
    EXPECT_EQ(table.firmwareVersion, c.firmware) << c.content;
    EXPECT_EQ(table.downloadFlagUsed, c.download) << c.content;
    EXPECT_EQ(table.GetParameterCount(), 0u) << c.content;
  }
}

TEST(TpxText, UnreadableFiles) {
  params_test::CapturingSink sink;
  CDriveParaDef table;
  EXPECT_EQ(CDriveParaDef::GetDefFileStyle("/nonexistent/file.tpx"), zeldra::DEF_FILE_STYLE_ERROR);
  ASSERT_EQ(sink.texts.size(), 1u);
  // rfind with position 0 tests whether the notice starts with this text; the error code and
  // reason behind it are left open.
  EXPECT_EQ(sink.texts[0].rfind("Error reading Parameter Definition File !\nError code = ", 0), 0u)
      << sink.texts[0];
  EXPECT_FALSE(table.ReadPwtDefFile("/nonexistent/file.tpx"));
  ASSERT_EQ(sink.texts.size(), 2u);
  EXPECT_EQ(
      sink.texts[1].rfind("Fehler beim Lesen der ParameterDefinitionsDatei !\nFehlercode = ", 0),
      0u);
  EXPECT_FALSE(table.ReadDefFile(nullptr));
  EXPECT_FALSE(table.ReadDefFile(""));
  EXPECT_FALSE(table.ReadPwtDefFile(nullptr));
  EXPECT_FALSE(table.ReadXmlDefFile(""));
  EXPECT_EQ(CDriveParaDef::GetDefFileStyle(nullptr), zeldra::DEF_FILE_STYLE_ERROR);
  // A folder opens but cannot be read.
  const std::string dir = params_test::ScratchDir("tpx-folder");
  EXPECT_FALSE(table.ReadPwtDefFile(dir.c_str()));
  // Two notices from above, five from the null and empty paths and one from the folder.
  // ReadDefFile thus reports a failure once, although it has to determine the format before it
  // reads.
  EXPECT_EQ(sink.texts.size(), 8u);
}

// The lookup maps travel with the table: a copy finds what the original finds, a table moved
// from finds nothing and takes a file again.
TEST(TpxText, CopiedAndMovedTablesKeepTheirLookups) {
  CDriveParaDef table;
  ASSERT_TRUE(table.ReadDefFile(DataFile("declarations.tpx").c_str()));
  unsigned index = 0;
  ASSERT_TRUE(table.GetLfdNrByKey(100, -1, index));

  CDriveParaDef copy(table);
  CDriveParaDef moved(std::move(table));
  // 99 is no index of this table, which has 13 entries, so a lookup that reports success without
  // setting the result is noticed.
  unsigned found = 99;
  EXPECT_TRUE(copy.GetLfdNrByKey(100, -1, found));
  EXPECT_EQ(found, index);
  // MotorSpeed has 100 both as key and as number, so the same entry serves to test the second
  // lookup.
  EXPECT_TRUE(moved.GetLfdNrByPID(100, -1, found));
  EXPECT_FALSE(table.GetLfdNrByKey(100, -1, found));  // NOLINT(bugprone-use-after-move)

  ASSERT_TRUE(table.ReadDefFile(DataFile("declarations.tpx").c_str()));
  EXPECT_TRUE(table.GetLfdNrByKey(100, -1, found));
  // Assignment must bring the lookups along just as the copy constructor does.
  copy = moved;
  EXPECT_TRUE(copy.GetLfdNrByKey(100, -1, found));
}
