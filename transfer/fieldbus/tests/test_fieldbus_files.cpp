// The master configuration files: the reading rules of the three formats and of the definition
// file, the structure check of binary images, the writers against committed files.
#include <cstring>

#include "fieldbus_fixture.h"
#include "transfer/fieldbus/ecm_files.h"

namespace {

using namespace transfer::fieldbus;
using namespace fieldbus_test;

// Puts objects inside the root element that ParseEcmText asks for; with another root it returns 1
// and the object rules would not be reached.
std::string Ecm(const std::string& objects) {
  return "<EMX-2-Download><Device><FwTyp>1</FwTyp></Device>" + objects + "</EMX-2-Download>";
}

// Items offers no access by position, so this walks from the front. i must be below Count(), since
// stepping past the end is undefined; check the count with an ASSERT first, so that a short list
// stops the test. The reference is valid as long as the entry stays in the list.
const CCANopenObject& At(const CCANopenObjectList& list, size_t i) {
  auto it = list.Items.begin();
  std::advance(it, static_cast<long>(i));
  return *it;
}

// Each case is one EcmObj whose fields and warnings are compared in full. The second half covers
// objects that are skipped and texts or files that cannot be read.
TEST(EcmFile, ReadingRules) {
  struct Case {
    const char* element;
    uint16_t index;
    uint8_t sub;
    uint32_t size;
    uint32_t attribute;
    const char* data;
    const char* warned;  // the element with blanks around its value the warning names
  };
  // Without an Attribute, an idx with no subindex gets 0x08000002 and one with a subindex gets 2.
  // The index keeps its low 16 bits, so 0x12345 becomes 0x2345. Size is read as decimal here,
  // which makes "0x10" a 0, while Attribute accepts both notations and turns -1 into 0xFFFFFFFF.
  // Dots and dashes are dropped from Data.
  const Case cases[] = {
      {"<idx>0x6040</idx>", 0x6040, 0, 0, 0x08000002, "", ""},
      {"<idx>0x6040</idx><Attribute>0x3</Attribute>", 0x6040, 0, 0, 3, "", ""},
      {"<idx>0x1C12:3</idx>", 0x1C12, 3, 0, 2, "", ""},
      {"<idx>0x12345:1</idx>", 0x2345, 1, 0, 2, "", ""},
      {"<idx>0x2000:1</idx><Size>0x10</Size>", 0x2000, 1, 0, 2, "", ""},
      {"<idx>0x2000:1</idx><Size>12</Size>", 0x2000, 1, 12, 2, "", ""},
      {"<idx>0x2000:1</idx><Size>x10</Size>", 0x2000, 1, 0, 2, "", ""},
      {"<idx>0x2000:1</idx><Attribute>17</Attribute>", 0x2000, 1, 0, 17, "", ""},
      {"<idx>0x2000:1</idx><Attribute>-1</Attribute>", 0x2000, 1, 0, 0xFFFFFFFF, "", ""},
      {"<idx>0x2000:1</idx><Attribute></Attribute>", 0x2000, 1, 0, 2, "", ""},
      {"<idx>0x2000:1</idx><Data>01-02.03</Data>", 0x2000, 1, 0, 2, "010203", ""},
      // Blanks around a value are not part of it.
      {"<idx> 0x2000:3</idx>", 0x2000, 3, 0, 2, "", "idx"},
      {"<idx>0x2000:3</idx><Size>2</Size><Data>\n 0x1234\n</Data>", 0x2000, 3, 2, 2, "0x1234",
       "Data"},
      {"<idx>0x2000:3</idx><Data> 0A0B </Data>", 0x2000, 3, 0, 2, "0A0B", "Data"},
      {"<idx>0x2000:3</idx><Attribute>\t0x00000003</Attribute>", 0x2000, 3, 0, 3, "", "Attribute"},
      {"<idx>0x2000:3</idx><Size> 12 </Size>", 0x2000, 3, 12, 2, "", "Size"},
  };
  for (const Case& c : cases) {
    CCANopenObjectList list;
    std::vector<std::string> warnings;
    ASSERT_EQ(ParseEcmText(list, Ecm(std::string("<EcmObj>") + c.element + "</EcmObj>"), &warnings),
              0);
    ASSERT_EQ(list.Count(), 1u) << c.element;
    const CCANopenObject& o = At(list, 0);
    EXPECT_EQ(o.Index, c.index) << c.element;
    EXPECT_EQ(o.SubIndex, c.sub) << c.element;
    EXPECT_EQ(o.Size, c.size) << c.element;
    EXPECT_EQ(o.Attribute, c.attribute) << c.element;
    EXPECT_EQ(o.Data, c.data) << c.element;
    std::vector<std::string> told;
    // An empty name means that no warning is expected. The whole list is compared, so a surplus
    // warning fails too. The text names object 0x2000:3, which is why the cases with blanks use
    // that idx.
    if (*c.warned != 0) {
      told.push_back("warning: blanks around the " + std::string(c.warned) +
                     " of object 0x2000:3 ignored.");
    }
    EXPECT_EQ(warnings, told) << c.element;
  }

  CCANopenObjectList list;
  // The first idx lacks the 0x and the second object has no idx; just the third is kept.
  EXPECT_EQ(ParseEcmText(list, Ecm("<EcmObj><idx>6040</idx></EcmObj><EcmObj><Name>n</Name>"
                                   "</EcmObj><EcmObj><idx>0x1:1</idx></EcmObj>")),
            0);
  EXPECT_EQ(list.Count(), 1u) << "objects without a readable idx are skipped";
  // Result 1 means readable XML of another kind, -2 means broken XML. After the broken text the
  // list is empty, so nothing remains from the earlier parse.
  EXPECT_EQ(ParseEcmText(list, "<Other/>"), 1);
  EXPECT_EQ(ParseEcmText(list, "<EMX-2-Download><EcmObj>"), -2);
  EXPECT_EQ(list.Count(), 0u);

  // Has to exist before the read, because it collects the messages shown meanwhile. A missing file
  // gives -1 and one message.
  NoticeCollector notices;
  EXPECT_EQ(ReadEcmFile(list, "/no/such/file.ecm"), -1);
  ASSERT_EQ(notices.texts.size(), 1u);
}

// The same tolerance for blanks in the other XML format. The list gets two entries, one for the
// object itself and one for its subobject, whose value 6 differs from the default 5 and is
// therefore kept.
TEST(EcmFile, BlanksAroundDownloadListValuesAreIgnoredAndTold) {
  CCANopenObjectList list;
  std::vector<std::string> warnings;
  ASSERT_EQ(ParseDownloadListText(
                list,
                "<EtherCATDownloadList><CANopenObject><index> 0x1C12</index>"
                "<accessType>rw</accessType><CANopenSubObject><subindex>2 </subindex>"
                "<actualValue> 6</actualValue><accessType>rw</accessType>"
                "<defaultValue>5</defaultValue><dataType>7</dataType></CANopenSubObject>"
                "</CANopenObject></EtherCATDownloadList>",
                &warnings),
            0);
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(At(list, 1).Index, 0x1C12);
  EXPECT_EQ(At(list, 1).SubIndex, 2);
  EXPECT_EQ(At(list, 1).Data, "6");
  // The comparison also fixes the order, and that is not the order in the text: actualValue is
  // reported before subindex. The first warning names subindex 0 because it concerns the object as
  // a whole.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "warning: blanks around the index of object 0x1C12:0 ignored.",
                          "warning: blanks around the actualValue of object 0x1C12:2 ignored.",
                          "warning: blanks around the subindex of object 0x1C12:2 ignored."}));
}

// The definition file follows looser rules than a configuration: the root may have another name,
// idx and subindex may come as separate elements, and objects without an idx stay in the list with
// index 0.
TEST(EcmFile, DefinitionFileRules) {
  TempDir dir;
  WriteText(dir / "defs.ecm",
            "<AnyRoot><EcmObj><idx>0x2100:2</idx><Size>0x10</Size><Attribute>3</Attribute>"
            "<Name>Bus cycle</Name><Data>1.2-3</Data></EcmObj>"
            "<EcmObj><Idx>0x3801</Idx><Sub>5</Sub><Size>4</Size></EcmObj>"
            "<EcmObj><Idx>12289</Idx></EcmObj>"
            "<EcmObj></EcmObj></AnyRoot>");
  const CQxECMObjectList defs(dir / "defs.ecm");
  ASSERT_EQ(defs.List.Count(), 4u);
  const CCANopenObject& a = At(defs.List, 0);
  EXPECT_EQ(a.Size, 16u) << "hexadecimal when the text begins with 0x";
  EXPECT_EQ(a.Attribute, 3u);
  EXPECT_EQ(a.Data, "1.2-3") << "the definition keeps dots and dashes";
  EXPECT_EQ(At(defs.List, 1).Index, 0x3801);
  EXPECT_EQ(At(defs.List, 1).SubIndex, 5);
  EXPECT_EQ(At(defs.List, 1).Attribute, 0u) << "no default attribute";
  // Here an index without 0x is read as decimal, 12289 being 0x3001; the configuration reader
  // skips such an object.
  EXPECT_EQ(At(defs.List, 2).Index, 12289);
  EXPECT_EQ(At(defs.List, 3).Index, 0) << "none skipped";

  NoticeCollector notices;
  WriteText(dir / "bad.ecm", "not < xml");
  // A file that is not XML leaves the list empty, and the message is the sole sign of it, as a
  // constructor has no result to return.
  const CQxECMObjectList bad(dir / "bad.ecm");
  EXPECT_EQ(bad.List.Count(), 0u);
  ASSERT_EQ(notices.texts.size(), 1u);
  EXPECT_EQ(notices.texts[0], (dir / "bad.ecm") + " is not an ECM file!");
}

// One text holds the reasons for keeping and for leaving out an entry. What matters is whether the
// value may be written, can be read and differs from its default.
TEST(EcmFile, DownloadListRules) {
  const std::string text =
      "<EtherCATDownloadList>"
      "<CANopenObject><index>0x1C12</index><name>Sync</name><actualValue>0x0-1</actualValue>"
      "<accessType>rw</accessType><dataType>6</dataType>"
      "<CANopenSubObject><subindex>1</subindex><name>a</name><actualValue>5</actualValue>"
      "<accessType>rw</accessType><defaultValue>5</defaultValue><dataType>5</dataType>"
      "</CANopenSubObject>"
      "<CANopenSubObject><subindex>2</subindex><name>b</name><actualValue>6</actualValue>"
      "<accessType>rw</accessType><defaultValue>5</defaultValue><dataType>7</dataType>"
      "</CANopenSubObject>"
      "<CANopenSubObject><subindex>3</subindex><actualValue>6</actualValue>"
      "<accessType>ro</accessType></CANopenSubObject>"
      "<CANopenSubObject><subindex>4</subindex><actualValue></actualValue>"
      "<accessType>rw</accessType></CANopenSubObject>"
      "<CANopenSubObject><subindex>x</subindex><actualValue>1</actualValue>"
      "<accessType>rw</accessType></CANopenSubObject>"
      "<CANopenSubObject><subindex>0x05</subindex><actualValue>AB</actualValue>"
      "<accessType>rw</accessType><dataType>9</dataType></CANopenSubObject>"
      "</CANopenObject>"
      "<CANopenObject><index>1000</index><accessType>ro</accessType><dataType>7</dataType>"
      "</CANopenObject>"
      "<CANopenObject><index>zz</index><accessType>rw</accessType>"
      "<CANopenSubObject><subindex>1</subindex><actualValue>1</actualValue>"
      "<accessType>rw</accessType></CANopenSubObject></CANopenObject>"
      "</EtherCATDownloadList>";
  CCANopenObjectList list;
  ASSERT_EQ(ParseDownloadListText(list, text), 0);
  // Three entries remain: the object itself and subindexes 2 and 5. Subindex 1 equals its default,
  // 3 is read only, 4 has no value and x is no number. Object 1000 is read only, and the
  // unreadable index zz takes its subobject along.
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(At(list, 0).Attribute, 0x08000002u);
  // The size follows from dataType: 6 gives 2 bytes, 5 would give 1 and 7 gives 4, while 9 leaves
  // it at 0. The dash in "0x0-1" is dropped.
  EXPECT_EQ(At(list, 0).Size, 2u);
  EXPECT_EQ(At(list, 0).Data, "0x01");
  EXPECT_EQ(At(list, 1).SubIndex, 2);
  EXPECT_EQ(At(list, 1).Size, 4u);
  EXPECT_EQ(At(list, 1).Attribute, 2u);
  EXPECT_EQ(At(list, 2).SubIndex, 5);
  EXPECT_EQ(At(list, 2).Size, 0u);
  EXPECT_EQ(ParseDownloadListText(list, Ecm("")), 1);
}

// Builds the 44 bytes in front of the records. Offsets 4, 8 and 12 point to the information block
// at 16, the list block at 32 and the first record at 44. The information block begins with the
// tag 100 and has the stored length at 28; the record count is at 36. A stored length of 0 is
// accepted by the reader.
std::string BinaryHeader(uint32_t records, uint32_t total) {
  std::string b(44, '\0');
  const auto put = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  put(0, kEcmcMagic);
  put(4, 16);
  put(8, 32);
  put(12, 44);
  put(16, 100);
  put(28, total);
  b[32] = 1;
  put(36, records);
  return b;
}

// A record is three 32-bit words, index, subindex and byte count, followed directly by the bytes.
// There is no padding: one byte of data makes a record of 13 bytes, and the next record begins
// right after it.
std::string Record(uint32_t index, uint32_t sub, const std::string& bytes) {
  std::string r(12, '\0');
  const uint32_t n = static_cast<uint32_t>(bytes.size());
  std::memcpy(&r[0], &index, 4);
  std::memcpy(&r[4], &sub, 4);
  std::memcpy(&r[8], &n, 4);
  return r + bytes;
}

// Returns the number of records of a valid image, or a negative code for the first check that
// failed.
int Check(const std::string& b) {
  return CheckBinaryImage(reinterpret_cast<const uint8_t*>(b.data()), b.size());
}

// Starts from a valid image of 44 + 14 + 15 = 73 bytes and damages one place per case. The code
// shows how far the check came: -1 no data, -2 magic, -3 header or information block, -4 stored
// length or list block, -5 records.
TEST(BinaryFile, CheckBinaryImageOnTruncatedAndHostileHeaders) {
  const std::string good = BinaryHeader(2, 0) + Record(0x2000, 1, "\x34\x12") +
                           Record(0x2001, 0, std::string("\x01\x02\x03", 3));
  EXPECT_EQ(Check(good), 2);
  // Returns a copy with one 32-bit word replaced, so that good stays intact for the next case.
  const auto with = [&](size_t at, uint32_t v) {
    std::string b = good;
    std::memcpy(&b[at], &v, 4);
    return b;
  };
  struct Case {
    std::string image;
    int expected;
    const char* what;
  };
  // The values near 0xFFFFFFFF test the arithmetic: a record length of 0xFFFFFFF8 plus the 12
  // bytes of its header is 4 in 32 bits, which would look as if it fitted. The case with size - 8
  // puts the start of the block inside the file and its end outside.
  const Case cases[] = {
      {"", -1, "no data"},
      {"ECM", -2, "shorter than the magic"},
      {with(0, 0x434D4346), -2, "other magic"},
      {good.substr(0, 10), -3, "header cut"},
      {with(4, 0xFFFFFFF8), -3, "information block far outside"},
      {with(4, static_cast<uint32_t>(good.size()) - 8), -3, "information block runs out"},
      {with(16, 101), -3, "tag not 100"},
      {with(28, static_cast<uint32_t>(good.size()) + 1), -4, "stored length beyond the file"},
      {with(8, 0xFFFFFFFC), -4, "list block outside"},
      {with(36, 0xFFFFFFFF), -5, "more records than the file holds"},
      {with(12, 0xFFFFFFF0), -5, "first record outside"},
      {with(44 + 8, 0xFFFFFFF8), -5, "record length wraps"},
      {good.substr(0, good.size() - 1), -5, "last record cut"},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.image), c.expected) << c.what;

  std::string zero = good;
  // Clears the three offsets at 4, 8 and 12; the reader then has to use 16, 32 and 44.
  std::memset(&zero[4], 0, 12);
  EXPECT_EQ(Check(zero), 2) << "offsets 0 stand for the standard ones";
}

// Reads four records and takes the names from a definition file, as the binary format holds none.
// Afterwards the same image is cut and then given a wrong tag, to show what remains in the list
// and which code comes back.
TEST(BinaryFile, ReadsRecordsAndKeepsThePrefixOfACutFile) {
  TempDir dir;
  WriteText(dir / "defs.ecm",
            "<EMX-2-Download><EcmObj><idx>0x2000:1</idx><Name>Cycle</Name></EcmObj>"
            "<EcmObj><idx>0x3801:2</idx><Name>Slave xxxx address</Name></EcmObj>"
            "</EMX-2-Download>");
  const std::string body = Record(0x2000, 1, "\x34\x12") + Record(0x3805, 2, "\x07") +
                           Record(0x10002, 0x103, std::string("\x78\x56\x34\x12", 4)) +
                           Record(0x2001, 0, std::string("\x0a\xff\x00", 3));
  std::string image = BinaryHeader(4, 0) + body;
  std::memset(&image[4], 0, 12);
  WriteText(dir / "c.ect", image);
  CCANopenObjectList list;
  ASSERT_EQ(ReadBinaryFile(list, dir / "c.ect", dir / "defs.ecm"), 0);
  ASSERT_EQ(list.Count(), 4u);
  EXPECT_EQ(At(list, 0).Data, "0x1234");
  EXPECT_EQ(At(list, 0).Size, 2u);
  EXPECT_EQ(At(list, 0).Attribute, 3u);
  EXPECT_EQ(At(list, 0).Name, "Cycle");
  EXPECT_EQ(At(list, 1).Data, "0x07");
  // 0x3805 is not defined itself. The name comes from the template at 0x3801 with the same
  // subindex, and the x are replaced by the low byte 5.
  EXPECT_EQ(At(list, 1).Name, "Slave 0005 address");
  EXPECT_EQ(At(list, 2).Index, 0x0002);
  EXPECT_EQ(At(list, 2).SubIndex, 3);
  EXPECT_EQ(At(list, 2).Data, "0x12345678");
  EXPECT_EQ(At(list, 2).Name, "==0x0002::3==");
  EXPECT_EQ(At(list, 3).Data, "0AFF00");

  // Two bytes less cut into the data of the fourth record. The result is -5, so a caller has to
  // look at the result and not just at the count to know that the list is incomplete.
  WriteText(dir / "cut.ect", image.substr(0, image.size() - 2));
  EXPECT_EQ(ReadBinaryFile(list, dir / "cut.ect", dir / "defs.ecm"), -5);
  EXPECT_EQ(list.Count(), 3u) << "the records before the fault stay";
  EXPECT_EQ(LoadConfigurationFile(list, dir / "cut.ect", dir / "defs.ecm"), -5);

  NoticeCollector notices;
  std::string hostile = image;
  // Damages the tag of the information block. The structure check reports -3, which appears in the
  // message, while ReadBinaryFile itself returns -2.
  hostile[16] = 99;
  WriteText(dir / "hostile.ect", hostile);
  EXPECT_EQ(ReadBinaryFile(list, dir / "hostile.ect", dir / "defs.ecm"), -2);
  ASSERT_EQ(notices.texts.size(), 1u);
  EXPECT_EQ(notices.texts[0],
            "Error #-3 checking file :\r\n" + (dir / "hostile.ect") + "\r\nInvalid binary file!");
}

// Gives the files misleading extensions: XML under .ect and a download list under .ecm both load
// by their content. A different root gives 1 without a message, and the missing none.ecm does not
// matter for XML.
TEST(ConfigurationFile, ContentDecidesOverExtension) {
  TempDir dir;
  NoticeCollector notices;
  WriteText(dir / "xml.ect", Ecm("<EcmObj><idx>0x6040</idx></EcmObj>"));
  WriteText(dir / "list.ecm",
            "<EtherCATDownloadList><CANopenObject><index>0x10</index><accessType>rw"
            "</accessType></CANopenObject></EtherCATDownloadList>");
  WriteText(dir / "other.ecm", "<Other/>");
  CCANopenObjectList list;
  EXPECT_EQ(LoadConfigurationFile(list, dir / "xml.ect", dir / "none.ecm"), 0);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(At(list, 0).Index, 0x6040);
  EXPECT_EQ(LoadConfigurationFile(list, dir / "list.ecm", dir / "none.ecm"), 0);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(At(list, 0).Index, 0x10);
  EXPECT_EQ(LoadConfigurationFile(list, dir / "other.ecm", dir / "none.ecm"), 1);
  EXPECT_TRUE(notices.texts.empty()) << "no definition file is needed for XML";
}

// Nine entries shared by the writer and round-trip tests, chosen so that some belong in a binary
// file and some do not. The committed sample files were made from exactly these values, so a
// change here needs new ones.
CCANopenObjectList SampleList() {
  CCANopenObjectList list;
  list.FwTyp = 7;
  list.FwVer = 260;
  list.ObjDicVer = 105;
  // Note the order: name comes before data, and both are strings, so swapping them would still
  // compile.
  const auto add = [&](uint16_t idx, uint8_t sub, uint32_t attr, uint32_t size,
                       const std::string& name, const std::string& data) {
    CCANopenObject o;
    o.Index = idx;
    o.SubIndex = sub;
    o.Attribute = attr;
    o.Size = size;
    o.Name = name;
    o.Data = data;
    list.Append(o);
  };
  add(0x1020, 1, 2, 4, "Configuration date", "0x5A");
  add(0x1020, 2, 2, 4, "Configuration time", "0");
  add(0x2000, 1, 2, 2, "Cycle time", "1000");
  add(0x2001, 0, 0x08000002, 3, "Three bytes", "0A");
  add(0x2002, 0, 2, 0, "Hex string", "DEADBEEF01");
  add(0x2003, 0, 2, 0, "Empty", "");
  add(0x2004, 0, 1, 4, "Read only", "1");
  add(0x2005, 0, 0x10000002, 4, "Locked", "1");
  // The name is split because e is also a hex digit: written in one piece, \xdfe would be read as
  // a single escape.
  add(0x2006, 1, 2, 1,
      "Gr\xfc\xdf"
      "e",
      "0xFF");
  return list;
}

// Fixes the output of both writers down to the byte, then looks into the binary image to show
// which entries it holds and where.
TEST(ConfigurationFile, WritersMatchTheCommittedFilesByteForByte) {
  TempDir dir;
  const CCANopenObjectList list = SampleList();
  ASSERT_EQ(WriteEcmFile(list, dir / "out.ecm", "first line"), 0);
  EXPECT_EQ(ReadText(dir / "out.ecm"), ReadText(DataFile("sample.ecm")));
  ASSERT_EQ(WriteBinaryFile(list, dir / "out.ect"), 0);
  EXPECT_EQ(ReadText(dir / "out.ect"), ReadText(DataFile("sample.ect")));

  const std::string image = ReadText(dir / "out.ect");
  // Also left out are 0x2003, which has no data, 0x2004, which is read only, and 0x2005, which is
  // locked. That leaves five of the nine.
  EXPECT_EQ(Check(image), 5) << "the 1020:2 record of value 0 is left out";
  // The last 16 bytes are a 12-byte record header and 4 bytes of data, 0x5A filled up to its size.
  // The string needs its explicit length because of the zeros in it.
  EXPECT_EQ(image.substr(image.size() - 16), Record(0x1020, 1, std::string("\x5a\0\0\0", 4)))
      << "date last";
  // One byte of data in an object of size 3 is filled up with two zeros behind it, not in front.
  EXPECT_NE(image.find(Record(0x2001, 0, std::string("\x0a\0\0", 3))), std::string::npos);
}

TEST(ConfigurationFile, AnObjectTooLargeForABinaryFileIsRefused) {
  TempDir dir;
  NoticeCollector notices;
  WriteText(dir / "keep.ect", "old");
  CCANopenObjectList list;
  // The size is the largest 32-bit number, while the data is a single byte. Filling it up to that
  // size must be refused before the output is opened, so the old file keeps its contents.
  ASSERT_EQ(ParseEcmText(list, Ecm("<EcmObj><idx>0x2000:1</idx><Size>4294967295</Size>"
                                   "<Data>01</Data></EcmObj>")),
            0);
  EXPECT_EQ(WriteBinaryFile(list, dir / "keep.ect"), -1);
  EXPECT_EQ(ReadText(dir / "keep.ect"), "old");
  EXPECT_EQ(notices.texts.size(), 1u);
}

// Takes the sample through both formats and back. Values may change their notation but not their
// bytes, which the comparison of the two binary files at the end proves.
TEST(ConfigurationFile, XmlToBinaryToXmlKeepsEveryWrittenValue) {
  TempDir dir;
  NoticeCollector notices;
  CCANopenObjectList list = SampleList();
  ASSERT_EQ(WriteEcmFile(list, dir / "a.ecm", ""), 0);
  CCANopenObjectList xml;
  ASSERT_EQ(LoadConfigurationFile(xml, dir / "a.ecm"), 0);
  ASSERT_EQ(xml.Count(), list.Count());
  EXPECT_EQ(At(xml, 8).Name,
            "Gr\xfc\xdf"
            "e")
      << "8-bit names pass unchanged";
  ASSERT_EQ(WriteBinaryFile(xml, dir / "b.ect"), 0);
  CCANopenObjectList binary;
  ASSERT_EQ(LoadConfigurationFile(binary, dir / "b.ect", dir / "none.ecm"), 0);
  ASSERT_EQ(WriteEcmFile(binary, dir / "c.ecm", ""), 0);
  CCANopenObjectList back;
  ASSERT_EQ(ReadEcmFile(back, dir / "c.ecm"), 0);
  // The five entries come back in the order of the binary file, with the date last. Their text now
  // follows the size: 1000 in two bytes is 0x03E8, 0x5A in four bytes is 0x0000005A, and the
  // three-byte value is plain hex with its padding.
  ASSERT_EQ(back.Count(), 5u);
  EXPECT_EQ(At(back, 0).Data, "0x03E8");
  EXPECT_EQ(At(back, 1).Data, "0A0000");
  EXPECT_EQ(At(back, 2).Data, "DEADBEEF01");
  EXPECT_EQ(At(back, 3).Data, "0xFF");
  EXPECT_EQ(At(back, 4).Data, "0x0000005A");
  std::string again;
  ASSERT_EQ(WriteBinaryFile(back, dir / "d.ect"), 0);
  EXPECT_EQ(ReadText(dir / "d.ect"), ReadText(dir / "b.ect"));
}

// FindObject reports the match and also, through after, the entry behind which a new object would
// belong. LookupObjectName tries the exact object first, then a template, then makes up a name.
TEST(ObjectLookups, FindObjectAndLookupObjectName) {
  CCANopenObjectList list = SampleList();
  CCANopenObjectList::Objects::iterator after;
  auto hit = FindObject(list, 0x2001, 0, &after);
  ASSERT_NE(hit, list.Items.end());
  EXPECT_EQ(hit->Name, "Three bytes");
  // On a hit, after still refers to the entry with the lower index and not to the match.
  EXPECT_EQ(after->Index, 0x2000);
  auto miss = FindObject(list, 0x2003, 5, &after);
  EXPECT_EQ(miss, list.Items.end());
  EXPECT_EQ(after->Index, 0x2003) << "equal index with another subindex";
  FindObject(list, 0x1000, 0, &after);
  // The end iterator here means that nothing has a lower index, so a new object belongs at the
  // front. Callers have to test for it before they use after.
  EXPECT_EQ(after, list.Items.end()) << "nothing below";
  FindObject(list, 0xFFFF, 0, &after);
  EXPECT_EQ(after->Index, 0x2006);

  CCANopenObjectList defs;
  CCANopenObject d;
  d.Index = 0x3801;
  d.SubIndex = 1;
  d.Name = "Slave xxxx name xxxx";
  defs.Append(d);
  // d keeps its subindex 1, so both definitions differ in index and name only.
  d.Index = 0x3812;
  d.Name = "exact";
  defs.Append(d);
  EXPECT_EQ(LookupObjectName(defs, 0x3812, 1), "exact");
  // The template is found by the same high byte 0x38 and the same subindex; both groups of x
  // become 255, the low byte. Subindex 2 and index 0x3901 find no template and get the made-up
  // name.
  EXPECT_EQ(LookupObjectName(defs, 0x38FF, 1), "Slave 0255 name 0255");
  EXPECT_EQ(LookupObjectName(defs, 0x3820, 2), "==0x3820::2==");
  EXPECT_EQ(LookupObjectName(defs, 0x3901, 1), "==0x3901::1==");
}

TEST(ObjectLookups, TheIndexAnswersAsFindObjectDoes) {
  // Unsorted lists with repeated objects, grown by either lookup: the same matches and the same
  // order at every step.
  for (unsigned seed : {1u, 7u, 42u}) {
    CCANopenObjectList a;
    unsigned x = seed;
    // A small generator with a fixed start, so a failure can be repeated from the printed seed.
    // The comma first advances x and then returns 15 of its upper bits; overflow is well defined
    // for unsigned numbers.
    auto next = [&x] { return x = x * 1103515245u + 12345u, (x >> 16) & 0x7FFF; };
    for (int i = 0; i < 60; ++i) {
      CCANopenObject o;
      // 12 indexes and 4 subindexes give 48 possible keys for 60 entries, so repeated objects are
      // certain.
      o.Index = static_cast<uint16_t>(0x2000 + next() % 12);
      o.SubIndex = static_cast<uint8_t>(next() % 4);
      o.Data = std::to_string(i);
      a.Append(o);
    }
    // b must be copied before the index is built, and from then on it is changed through
    // index.Insert, so that list and index stay in step.
    CCANopenObjectList b = a;
    CObjectIndex index(b);
    for (int i = 0; i < 300; ++i) {
      CCANopenObject o;
      // Reaches one index below and one above those of the first fill, and one more subindex, so
      // that insertions at the front, at the end and between entries can occur.
      o.Index = static_cast<uint16_t>(0x1FFF + next() % 14);
      o.SubIndex = static_cast<uint8_t>(next() % 5);
      o.Data = "n" + std::to_string(i);
      CCANopenObjectList::Objects::iterator after;
      const auto found = FindObject(a, o.Index, o.SubIndex, &after);
      const auto hit = index.Find(o.Index, o.SubIndex);
      ASSERT_EQ(found == a.Items.end(), hit == b.Items.end()) << seed << " " << i;
      if (found != a.Items.end()) {
        // Data is a different text for each entry, so equal data means that both lookups chose the
        // same one among several with the same key.
        EXPECT_EQ(found->Data, hit->Data) << seed << " " << i;
        continue;
      }
      // Places the object by hand as FindObject advises: behind after, or at the front when there
      // is none. CObjectIndex has to find the same place by itself.
      a.Items.insert(after == a.Items.end() ? a.Items.begin() : std::next(after), o);
      index.Insert(o);
    }
    std::vector<std::string> orderA, orderB;
    for (const auto& o : a.Items) orderA.push_back(o.Data);
    for (const auto& o : b.Items) orderB.push_back(o.Data);
    EXPECT_EQ(orderA, orderB) << seed;
  }
}

}  // namespace
