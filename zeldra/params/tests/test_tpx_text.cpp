// The definition table, the format choice and the text definition reader.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "params_test_util.h"
#include "zeldra/params/drive_para_def.h"
#include "zeldra/params/line_reader.h"

using params_test::DataFile;
using zeldra::CDriveParaDef;
using zeldra::CDriveParameter;

namespace {

// One expected row. The initialisers below fill it by position, so a field added or moved here has
// to move in each row too. A dataSet of -1 stands for no data set.
struct Expected {
  unsigned index;
  const char* name;
  std::uint32_t number, key;
  int dataSet;
  unsigned type;
  std::uint32_t arrayLength, address, flags;
  const char *low, *high, *def, *unit, *description;
};

// Fetches the entry at the row's running index and compares it field by field. ASSERT_TRUE leaves
// only this function when the index is not in the table, so the caller's loop still goes on with
// the next row.
void ExpectEntry(const CDriveParaDef& table, const Expected& e) {
  CDriveParameter p;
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
  // Bit n - 1 stands for data set n. HexDs with data set 2 is the one row that has one, so the
  // mask is 1 << 1 = 0x0002; the rows with -1 add no bit.
  EXPECT_EQ(table.dataSetMask, 0x0002);

  // An address carries the area in its top byte and the offset below it: 0x0300012C is area 3,
  // offset 300. Rows 1 and 7 show an entry without a number of its own: it takes its running index
  // as number and keeps key 0.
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
  // The loop only visits the expected rows, so the count is what reveals an entry stored beyond
  // them.
  EXPECT_EQ(table.GetParameterCount(), std::size(entries));
  for (const auto& e : entries) ExpectEntry(table, e);

  CDriveParameter p;
  // The data set is part of the lookup, so the key alone does not name the entry: HexDs is asked
  // for with its data set 2.
  EXPECT_TRUE(table.GetParameterByKey(104, 2, p));
  EXPECT_EQ(p.name, "HexDs");
  // The number of NoComment is just its running index 1, yet the lookup by PID finds it, although
  // its key is 0.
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
  EXPECT_EQ(p.number, 0x123Au);
  // Number and key differ here, 0x123A against 500, while in declarations.tpx each entry with a
  // key has the same value as its number. A mix-up of the two shows only in this test.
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
  // The lookup by PID goes by the number, so it takes 0x123A and not the key 500.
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
  // Counted from 0, the first "AT" is at position 3 in "ABCAT", so that line is dropped, and at
  // position 4 in "ABCDAT", which leaves the four characters "ABCD" as the name.
  ASSERT_EQ(table.GetParameterCount(), 1u);
  CDriveParameter p;
  ASSERT_TRUE(table.GetParameterByLfdNr(0, p));
  EXPECT_EQ(p.name, "ABCD");
  // Area and offset come from the first '.' behind that "AT".
  EXPECT_EQ(p.address, 0x03000008u);
}

// A repeated key replaces only the lookup, not the record. Both entries stay in the table and
// count, so the earlier one can still be reached by its running index.
TEST(TpxText, DuplicateKeysLaterWins) {
  CDriveParaDef table;
  ASSERT_TRUE(table.ReadPwtDefFile(DataFile("duplicates.tpx").c_str()));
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
  // Data sets 1 and 2 give bits 0 and 1, together 0x0003. The entry with data set 255 adds no bit,
  // just as -1 adds none.
  EXPECT_EQ(table.dataSetMask, 0x0003);

  // Overwriting by key keeps the indices: the old key still finds the new record.
  CDriveParameter changed = p;
  changed.key = 999;
  changed.name = "Changed";
  EXPECT_TRUE(table.SetParameterByKey(51, 255, changed));
  ASSERT_TRUE(table.GetParameterByKey(51, -1, p));
  EXPECT_EQ(p.name, "Changed");
  // The new key 999 was written into the record but not into the lookup, so it finds nothing.
  EXPECT_FALSE(table.GetParameterByKey(999, -1, p));
  // Setting replaces an existing record only; an unknown PID is answered with false and adds no
  // entry.
  EXPECT_FALSE(table.SetParameterByPID(77, -1, changed));
  // PID and key have lookups of their own. By key 50 in data set 1 the entry "Second" hides
  // "First", but PID 1 in the same data set still leads to record 0.
  EXPECT_TRUE(table.SetParameterByPID(1, 1, changed));
  ASSERT_TRUE(table.GetParameterByLfdNr(0, p));
  EXPECT_EQ(p.name, "Changed");
}

TEST(TpxText, IterationAndReset) {
  CDriveParaDef table;
  ASSERT_TRUE(table.ReadPwtDefFile(DataFile("duplicates.tpx").c_str()));
  // Puts the pointer back to the first entry; GetNextParameter moves it on by one with each entry
  // it returns.
  table.SetParameterPointer();
  CDriveParameter p;
  unsigned n = 0;
  while (table.GetNextParameter(p)) ++n;
  EXPECT_EQ(n, 4u);
  // The end is lasting: a further call after the last entry fails again and does not start over.
  EXPECT_FALSE(table.GetNextParameter(p));
  // A new read replaces everything; the pointer stays where it was.
  ASSERT_TRUE(table.ReadPwtDefFile(DataFile("ct2000.tpx").c_str()));
  EXPECT_EQ(table.GetParameterCount(), 4u);
  // The mask was 0x0003 after the first file, so 0 shows that a read starts from an empty mask and
  // does not add to the old one.
  EXPECT_EQ(table.dataSetMask, 0);
  // After four entries the pointer stands behind the fourth, and the new table has four entries
  // too, so there is no next one until the pointer is set back.
  EXPECT_FALSE(table.GetNextParameter(p));
  table.SetParameterPointer();
  EXPECT_TRUE(table.GetNextParameter(p));
  // The lookups are replaced together with the entries: a key of the first file no longer finds
  // anything.
  EXPECT_FALSE(table.GetParameterByKey(50, 1, p));
}

TEST(TpxText, FormatChoiceWithinTwentyLines) {
  EXPECT_EQ(CDriveParaDef::GetDefFileStyle(DataFile("style_line20.tpx").c_str()),
            zeldra::DEF_FILE_STYLE_TEXT);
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
  // Version 0 and an empty firmware mean that the header was not taken. The cases show that
  // leading blanks are skipped but a comment opening is not, that the first version wins (5 over
  // 6), that an empty firmware line leaves room for a later one, and that nothing behind
  // VAR_GLOBAL counts as header. The firmware is cut to 10 characters and loses its trailing
  // blanks, hence "3.08 20:Do", while the download mark is found beyond that cut.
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
    // The running number gives each case a file of its own, so no case reads the content of
    // another.
    const std::string path =
        params_test::WriteFile(dir, "h" + std::to_string(n++) + ".tpx", c.content);
    CDriveParaDef table;
    ASSERT_TRUE(table.ReadPwtDefFile(path.c_str())) << c.content;
    EXPECT_EQ(table.paramTableVersion, c.version) << c.content;
    EXPECT_EQ(table.firmwareVersion, c.firmware) << c.content;
    EXPECT_EQ(table.downloadFlagUsed, c.download) << c.content;
    EXPECT_EQ(table.GetParameterCount(), 0u) << c.content;
  }
}

TEST(TpxText, UnreadableFiles) {
  // The sink takes the notices over for as long as it lives, so it has to exist before the first
  // read. Its list grows through the whole test, which is why the expected sizes below add up.
  params_test::CapturingSink sink;
  CDriveParaDef table;
  EXPECT_EQ(CDriveParaDef::GetDefFileStyle("/nonexistent/file.tpx"), zeldra::DEF_FILE_STYLE_ERROR);
  ASSERT_EQ(sink.texts.size(), 1u);
  // rfind with position 0 tests for a prefix: the start of the message is fixed, the error code
  // behind it is left open.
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
  // Eight refused calls gave eight notices. ReadDefFile, which first chooses a format and then
  // reads, also reports a null or empty path just once.
  EXPECT_EQ(sink.texts.size(), 8u);
}

// The lookup maps travel with the table: a copy finds what the original finds, a table moved
// from finds nothing and takes a file again.
TEST(TpxText, CopiedAndMovedTablesKeepTheirLookups) {
  CDriveParaDef table;
  ASSERT_TRUE(table.ReadDefFile(DataFile("declarations.tpx").c_str()));
  unsigned index = 0;
  ASSERT_TRUE(table.GetLfdNrByKey(100, -1, index));

  // The copy has to be made before the move, which leaves `table` without entries to find.
  CDriveParaDef copy(table);
  CDriveParaDef moved(std::move(table));
  // The 13 entries have the indices 0 to 12, so 99 cannot pass for a result if the lookup leaves
  // `found` untouched.
  unsigned found = 99;
  EXPECT_TRUE(copy.GetLfdNrByKey(100, -1, found));
  EXPECT_EQ(found, index);
  EXPECT_TRUE(moved.GetLfdNrByPID(100, -1, found));
  EXPECT_FALSE(table.GetLfdNrByKey(100, -1, found));  // NOLINT(bugprone-use-after-move)

  ASSERT_TRUE(table.ReadDefFile(DataFile("declarations.tpx").c_str()));
  EXPECT_TRUE(table.GetLfdNrByKey(100, -1, found));
  // Assigns over a table that already holds lookups, unlike the copy construction above.
  copy = moved;
  EXPECT_TRUE(copy.GetLfdNrByKey(100, -1, found));
}

// A copy keeps texts of its own: it reads the same after the original is read anew and
// destroyed, and so does a text set in it.
TEST(TpxText, ACopyKeepsItsTextsWhenTheOriginalIsGone) {
  // Held by pointer so that the test can destroy the original while the copies live on.
  auto table = std::make_unique<CDriveParaDef>();
  ASSERT_TRUE(table->ReadDefFile(DataFile("declarations.tpx").c_str()));
  CDriveParameter renamed;
  ASSERT_TRUE(table->GetParameterByLfdNr(0, renamed));
  // This text comes from the caller and not from the file, so the copies have to keep texts of
  // both origins.
  renamed.name = "A name set in the table, longer than a short string";
  ASSERT_TRUE(table->SetParameterByKey(renamed.key, renamed.dataSet, renamed));
  // A snapshot of the entries, taken before the original changes, serves as the expected values
  // after it is gone.
  std::vector<CDriveParameter> before(table->GetParameterCount());
  for (unsigned i = 0; i < before.size(); ++i)
    ASSERT_TRUE(table->GetParameterByLfdNr(i, before[i]));

  CDriveParaDef copy(*table);
  CDriveParaDef assigned;
  assigned = *table;
  // The new read puts the file's name back into record 0 of the original. A copy that still shared
  // texts or records with it would lose the name set above.
  ASSERT_TRUE(table->ReadDefFile(DataFile("declarations.tpx").c_str()));
  table.reset();
  for (const CDriveParaDef* t : {&copy, &assigned}) {
    ASSERT_EQ(t->GetParameterCount(), before.size());
    for (unsigned i = 0; i < before.size(); ++i) {
      const zeldra::CDriveParameterEntry* e = t->ParameterAt(i);
      // Has to stop the test on null, as the next lines read through the pointer.
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->name, before[i].name);
      EXPECT_EQ(e->description, before[i].description);
      EXPECT_EQ(e->lowLimit, before[i].lowLimit);
      EXPECT_EQ(e->highLimit, before[i].highLimit);
      EXPECT_EQ(e->defaultValue, before[i].defaultValue);
      EXPECT_EQ(e->unit, before[i].unit);
    }
  }
}

// A file of many lines is read in slices side by side (and one of more than 16 MiB in blocks):
// the entries are those a line-by-line read gives, numbered by their running index where no
// comment numbers them, and a line too long is named by its own line number.
TEST(TpxText, ManyLinesReadAsOneReadLineByLine) {
  const std::string dir = params_test::ScratchDir("tpx-many");
  struct Case {
    const char* what;
    unsigned lines;
    unsigned tooLongAt;  // 0 for none: the line (counted from the first declaration) too long
  };
  for (const Case c : {Case{"2 MiB in slices", 20000, 0}, Case{"17 MiB in blocks", 170000, 0},
                       Case{"a line too long in a later slice", 20000, 15001}}) {
    SCOPED_TRACE(c.what);
    std::string text = "ParamTableVersion: 3\nControllerType: 7\nVAR_GLOBAL\n";
    const unsigned headerLines = 3;
    for (unsigned i = 0; i < c.lines; ++i) {
      // tooLongAt counts from 1, so 0 never matches. 15001 replaces the declaration with i = 15000
      // by a line one byte over the limit, and 15000 good declarations stand before it.
      if (i + 1 == c.tooLongAt) {
        text.append(zeldra::params_detail::kMaxLineLength + 1, 'x');
        text += '\n';
        continue;
      }
      // Every third line numbered by its comment; blank and skipped lines between.
      text += "    Name" + std::to_string(i) + " AT %MD3." + std::to_string(i * 4) + " : UDINT;";
      // Comment numbers start at 1000000, far above the largest running index 169999, so no number
      // occurs twice and the lookup by PID below has one answer for each entry.
      if (i % 3 == 0) {
        text += " (* P" + std::to_string(1000000 + i) + ": Text " + std::to_string(i) +
                " *) (* F:2 Ds:-1 Min:0 Max:9 Def:1 U:mm K:" + std::to_string(i) + " *)";
      }
      // Each fifth declaration ends in CR LF and is followed by a blank line and an END_VAR line
      // with more text, which must neither end the block nor use up a running index.
      text += i % 5 == 0 ? "\r\n\n    END_VAR no declaration\n" : "\n";
    }
    const std::string path = params_test::WriteFile(dir, "many.tpx", text);
    CDriveParaDef table;
    const bool read = table.ReadPwtDefFile(path.c_str());
    // A refused read keeps the entries in front of the bad line: with tooLongAt 15001 the table
    // holds 15000.
    const unsigned stored = c.tooLongAt == 0 ? c.lines : c.tooLongAt - 1;
    if (c.tooLongAt == 0) {
      ASSERT_TRUE(read);
    } else {
      ASSERT_FALSE(read);
      // Every fifth declaration before it is followed by two more lines.
      const unsigned fileLine = headerLines + stored + 2 * ((stored + 4) / 5) + 1;
      // For 15000 stored entries this is 3 + 15000 + 2 * 3000 + 1 = 21004. The + 4 rounds the
      // division up, because the extra lines begin at i = 0.
      EXPECT_EQ(table.Refusal().line, fileLine);
    }
    ASSERT_EQ(table.GetParameterCount(), stored);
    for (unsigned i = 0; i < stored; ++i) {
      const zeldra::CDriveParameterEntry* e = table.ParameterAt(i);
      ASSERT_EQ(e->name, "Name" + std::to_string(i));
      // The largest offset is 169999 * 4 = 679996, below 2^24, so it never reaches the area byte.
      ASSERT_EQ(e->address, (3u << 24) | (i * 4));
      ASSERT_EQ(e->number, i % 3 == 0 ? 1000000 + i : i);
      if (i % 3 == 0) {
        ASSERT_EQ(e->description, "Text " + std::to_string(i));
        ASSERT_EQ(e->unit, "mm");
        unsigned found = 0;
        if (i > 0) {
          ASSERT_TRUE(table.GetLfdNrByKey(i, -1, found));
          ASSERT_EQ(found, i);
        }
      } else {
        ASSERT_TRUE(e->description.empty());
      }
      unsigned byNumber = 0;
      // Covers the lines without a comment as well, whose number is their running index.
      ASSERT_TRUE(table.GetLfdNrByPID(e->number, -1, byNumber));
      ASSERT_EQ(byNumber, i);
    }
  }
}
