// The PLC part's tables and text readers: path split, model names, boot file checks and
// filters, the error text file, placeholders and the retain file.
#include <gtest/gtest.h>

#include <cstring>

#include "transfer/plc/bootproject_commands.h"
#include "transfer/plc/conn_sel_tree.h"
#include "transfer/plc/flash_page.h"
#include "transfer/plc/plc_connection.h"
#include "transfer/plc/plc_errors.h"
#include "transfer/plc/retain_memory.h"

using namespace transfer;

// A path counts as split only when two separators are found and text stands before the first one.
// Otherwise every field stays at its empty value, with port 0 and socket false. A fourth field
// such as "Line1\Cab2" changes nothing in the result.
TEST(ConnectPath, SplitsAsTheConnectButtonDoes) {
  struct Case {
    const char* path;
    const char* parameters;
    const char* driver;
    unsigned port;
    bool socket;
    const char* ip;
  };
  // The serial port is the number in the parameters, read in either case: "-COM1" gives 1 and
  // "-com3" gives 3. The SOCOMM.DLL rows give socket true with port 0, and a lone "-ip" still
  // counts as a socket but leaves the address empty. Parameters and driver keep their spelling.
  const Case cases[] = {
      {"device_1 (TarvoR7) : -COM1 -r38400 -TO2000 : SERCOMM.DLL", "-COM1 -r38400 -TO2000",
       "SERCOMM.DLL", 1, false, ""},
      {"d : -com3 -r9600 : sercomm.dll", "-com3 -r9600", "sercomm.dll", 3, false, ""},
      {"d : -ip 10.0.0.5 -TO2000 : SOCOMM.DLL", "-ip 10.0.0.5 -TO2000", "SOCOMM.DLL", 0, true,
       "10.0.0.5"},
      {"d : -ip 10.0.0.5 : SOCOMM.DLL : Line1\\Cab2", "-ip 10.0.0.5", "SOCOMM.DLL", 0, true,
       "10.0.0.5"},
      {"no separator", "", "", 0, false, ""},
      {"one : separator", "", "", 0, false, ""},
      {": -ip 1.2.3.4 : SOCOMM.DLL", "", "", 0, false, ""},        // ':' at position 0
      {"d : -ip : SOCOMM.DLL", "-ip", "SOCOMM.DLL", 0, true, ""},  // clamped at the end
  };
  for (const Case& c : cases) {
    // Puts the path into each failure message, because the expectations below look the same for
    // every row.
    SCOPED_TRACE(c.path);
    const SplitCommPath s = SplitConnectPath(c.path);
    EXPECT_EQ(s.parameters, c.parameters);
    EXPECT_EQ(s.driver, c.driver);
    EXPECT_EQ(s.serialPort, c.port);
    EXPECT_EQ(s.socket, c.socket);
    EXPECT_EQ(s.ipAddress, c.ip);
  }
}

// The type is the number before the dot, so the version and the text after it do not matter:
// "1436.12 TarvoSim" and "1436.12" both lead to 1436. A number without an entry, such as 1499,
// gives the fallback text.
TEST(PlcModel, FromTheFirmwareText) {
  EXPECT_EQ(PlcTypeNumber("1436.12 TarvoSim"), 1436u);
  EXPECT_STREQ(PlcModelName(PlcTypeNumber("1436.12")), "TK-M-PLC-02");
  EXPECT_STREQ(PlcModelName(PlcTypeNumber("1499.0")), "unknown PLC type");
  const std::pair<unsigned, const char*> table[] = {
      {1241, "Vela Lineset II"}, {1276, "Vela Lineset II"}, {1314, "TR-O-PLC-01"},
      {1385, "TK-M-PLC-01"},     {1473, "TK-M-SAF-02"},     {1490, "TN-S-PCC-03"},
      {1525, "TR-O-ECO-01"},     {0, "unknown PLC type"}};
  // The type is appended because two rows share the name "Vela Lineset II", so the name alone
  // would not tell which one failed.
  for (auto [type, name] : table) EXPECT_STREQ(PlcModelName(type), name) << type;
}

TEST(BootFile, TypeCheckByExtension) {
  struct Case {
    const char* file;
    unsigned type;
    int proGroup;
    bool accepted;
    const char* expected;
  };
  // The last digit of .p0x must fit the PLC's model number: 1314 is TR-O-PLC-01, so "a.p02" is
  // refused and the text names the model the file needs. A .pro extension says nothing about the
  // model, so there proGroup decides, with 0 accepting the file. Other extensions such as .txt
  // pass even with group 2, and ".p02" in a folder name does not count as an extension.
  const Case cases[] = {
      {"a.p02", 1314, 0, false, "..-PLC-02"}, {"a.P02", 1436, 0, true, ""},
      {"a.p01", 1525, 0, true, ""},           {"a.p03", 1436, 0, false, "..-PCC-03"},
      {"a.pro", 1314, 0, true, ""},           {"a.pro", 1314, 2, false, "..-PLC-02"},
      {"a.pro", 1314, 5, false, "..-PLC-05"}, {"a.txt", 1314, 2, true, ""},
      {"dir.p02/file", 1314, 0, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string expected;
    EXPECT_EQ(BootFileTypeAccepted(c.file, c.type, c.proGroup, expected), c.accepted);
    // The text is compared only after a refusal, so the empty strings in the accepted rows are not
    // checked.
    if (!c.accepted) {
      EXPECT_EQ(expected, c.expected);
    }
  }
}

TEST(BootFile, FilterTable) {
  // The filter is a list of label and pattern pairs divided by bars, and a double bar ends it.
  EXPECT_STREQ(BootFilterFor(0).filter, "bootproject files (*.pro)|*.pro|all files (*.*)|*.*||");
  EXPECT_STREQ(BootFilterFor(2).defaultExtension, "p02");
  EXPECT_STREQ(BootFilterFor(8).filter,
               "bootprojects for PLC-0x (*.p0?)|*.p0?|all files (*.*)|*.*||");
  EXPECT_STREQ(BootFilterFor(9).filter,
               "bootprojects (*.p?"
               "?)|*.p?"
               "?|all files (*.*)|*.*||");
  EXPECT_STREQ(BootFilterFor(4).defaultExtension, "pro");
}

TEST(PlcErrors, TextFileLinesAndPlaceholders) {
  CPlcErrorList list;
  // Four entries survive: 0x25, 0x28, 0x29 and 0xC103. A line is dropped if its number is 0 or too
  // large, or if its comment is absent or starts before the 7th character. The second 0x0025 line
  // replaces the first instead of adding an entry, and both line endings are accepted.
  list.Parse(
      "; comment\r\n"
      "\r\n"
      "0x0025 /* access error %u at %u */\r\n"
      "0x26/* too early: ignored\n"
      "0x0029/* at the 7th character */\n"
      "0x0000   /* number 0 */\n"
      "0x0027   no comment\n"
      "0xC103   /* warning 0x%04X */\n"
      "0x0028   /* signed %d */\n"
      "0x0025   /* replaced %u */\n"
      "0x1234567890 /* too large */\n");
  EXPECT_EQ(list.Size(), 4u);
  EXPECT_EQ(list.Line(0x29), "PLC-Error 0x00000029 /* at the 7th character */");
  // The low 16 bits select the entry and the high 16 bits fill its placeholder: 0x00100025 finds
  // 0x25 and inserts 0x10, printed as 16.
  EXPECT_EQ(list.Line(0x00100025), "PLC-Error 0x00100025 /* replaced 16 */");
  // An unknown number still gives the prefix, including its trailing blank.
  EXPECT_EQ(list.Line(0x00AB0099), "PLC-Error 0x00ab0099 ");
  EXPECT_EQ(list.Line(0x002AC103), "PLC-Error 0x002ac103 /* warning 0x002A */");
  // The inserted half is treated as unsigned even for %d, so 0xFFFF prints as 65535 and not as -1.
  EXPECT_EQ(list.Line(0xFFFF0028), "PLC-Error 0xffff0028 /* signed 65535 */");
  // Just one kind of placeholder is filled: with %u present the %d stays, while without it both %d
  // are replaced. %s and %n remain plain text, where printf would look for arguments that were
  // never passed.
  EXPECT_EQ(FillPlaceholder("%u %d %s", 7), "7 %d %s");
  EXPECT_EQ(FillPlaceholder("%n %s %d%d", 3), "%n %s 33");
  EXPECT_TRUE(IsPlcWarning(0x0000C103));
  // The high half is ignored when deciding on a warning, so 0x1234C053 is judged by 0xC053.
  EXPECT_TRUE(IsPlcWarning(0x1234C053));
  EXPECT_FALSE(IsPlcWarning(0x00000025));
}

TEST(Retain, WriterByteForByte) {
  // The file is the head, one line per word and the tail, joined without anything between them.
  // Addresses are decimal and step by 4, while values are eight upper case hex digits, so 0x12AB
  // becomes "000012AB".
  const std::string text = CRetainMemory::Head(10000000, 0) +
                           CRetainMemory::WordLine(10000000, 0x12AB) +
                           CRetainMemory::WordLine(10000004, 0xFFFFFFFF) + CRetainMemory::kTail;
  EXPECT_EQ(text,
            "<Remanent a=\"10000000\" e=\"0\">\r\n <md a=\"10000000\" v=\"000012AB\"/>\r\n"
            " <md a=\"10000004\" v=\"FFFFFFFF\"/>\r\n</Remanent>");
  const RetainFileContent c = CRetainMemory::Parse(text);
  ASSERT_TRUE(c.headOk);
  // Must stop the test on a wrong count, since words[1] would otherwise read past the end of the
  // vector.
  ASSERT_EQ(c.words.size(), 2u);
  EXPECT_EQ(c.words[1].value, 0xFFFFFFFFu);
}

TEST(Retain, Reader) {
  struct Case {
    const char* name;
    std::string text;
    bool headOk;
    std::vector<std::pair<uint32_t, uint32_t>> words;
  };
  // A bad head discards the whole file, even when a valid word line follows it. After a good head,
  // each unreadable or cut line is skipped on its own and the rest is kept. Values may be shorter
  // than eight digits, as "ff" shows.
  const Case cases[] = {
      {"bad head", "<Remanent a=\"1\">\r\n <md a=\"4\" v=\"00000001\"/>\r\n", false, {}},
      {"short head", "<Rem", false, {}},
      {"empty", "", false, {}},
      {"lower case, LF only",
       "<Remanent a=\"8\" e=\"16\">\n <md a=\"8\" v=\"0000abcd\"/>\n <md a=\"12\" v=\"ff\"/>\n"
       "</Remanent>",
       true,
       {{8, 0xabcd}, {12, 0xff}}},
      {"non-matching line skipped",
       "<Remanent a=\"8\" e=\"0\">\r\n <md a=\"x\" v=\"1\"/>\r\n <md a=\"12\" v=\"00000002\"/>",
       true,
       {{12, 2}}},
      {"cut at the end", "<Remanent a=\"8\" e=\"0\">\r\n <md a=\"12\" v=\"0000", true, {}},
      {"word line in the head",
       "<Remanent a=\"8\" e=\"0\"><md a=\"12\" v=\"00000003\"/>",
       true,
       {{12, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RetainFileContent r = CRetainMemory::Parse(c.text);
    EXPECT_EQ(r.headOk, c.headOk);
    std::vector<std::pair<uint32_t, uint32_t>> words;
    for (const RetainWord& w : r.words) words.emplace_back(w.address, w.value);
    EXPECT_EQ(words, c.words);
  }
  // Text without a number falls back to 10000000 for the start and 0 for the end, and blanks
  // around a number are tolerated.
  EXPECT_EQ(CRetainMemory::StartFrom("abc"), 10000000u);
  EXPECT_EQ(CRetainMemory::EndFrom("- end -"), 0u);
  EXPECT_EQ(CRetainMemory::EndFrom(" 10000008 "), 10000008u);
}

TEST(PlainFileName, ForTheAutoBuiltUploadName) {
  EXPECT_TRUE(IsPlainFileName("Line4"));
  // Both kinds of slash, the two dot names, a control character and the empty name are refused, so
  // an accepted name cannot point to another folder.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a\tb"}) {
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  }
}

TEST(ConnSelTree, GroupsByTheGroupPath) {
  CConnSelTree tree;
  tree.Fill({"A : -ip 1.1.1.1 : SOCOMM.DLL : Line1\\Cab2", "B : -COM1 : SERCOMM.DLL : Line1",
             "C : -COM2 : SERCOMM.DLL", "D : -COM3 : SERCOMM.DLL :  \\ Line1 \\ "},
            "B : -COM1 : SERCOMM.DLL");
  const ConnSelNode& root = tree.Root();
  ASSERT_EQ(root.children.size(), 2u);
  // This reference points into the tree and must not be used after the second Fill, which empties
  // the root's children.
  const ConnSelNode& line1 = root.children[0];
  EXPECT_EQ(line1.text, "Line1");
  // Zero marks a group, while connections carry their position in the input list counted from 1: A
  // is 1, C is 3 and D is 4.
  EXPECT_EQ(line1.data, 0);
  ASSERT_EQ(line1.children.size(), 3u);
  EXPECT_EQ(line1.children[0].text, "Cab2");
  ASSERT_EQ(line1.children[0].children.size(), 1u);
  EXPECT_EQ(line1.children[0].children[0].text, "A : -ip 1.1.1.1 : SOCOMM.DLL");
  EXPECT_EQ(line1.children[0].children[0].data, 1);
  EXPECT_EQ(line1.children[1].text, "B : -COM1 : SERCOMM.DLL");
  EXPECT_EQ(line1.children[2].data, 4);
  EXPECT_EQ(root.children[1].data, 3);
  // The preselection is a path of child indexes from the root: child 0 is Line1 and its child 1 is
  // B.
  EXPECT_EQ(tree.Preselected(), (std::vector<size_t>{0, 1}));
  EXPECT_FALSE(CConnSelTree::Choose(line1));
  EXPECT_EQ(CConnSelTree::Choose(*tree.At({0, 1})), "B : -COM1 : SERCOMM.DLL");
  // A new Fill replaces the old nodes and also clears the earlier preselection.
  tree.Fill({}, "x");
  EXPECT_TRUE(tree.Root().children.empty());
  EXPECT_TRUE(tree.Preselected().empty());
}

TEST(FlashNames, ProposalAndEntryName) {
  EXPECT_EQ(ProposeFlashName("/data/camdata.sk"), "camdata.sk");
  // A base name that is too long replaces the whole proposal with a fixed name instead of being
  // shortened. An extension that is too long is merely dropped, so "t.verylongext" becomes "t".
  EXPECT_EQ(ProposeFlashName("/data/verylongname.sk"), "12345678.123");
  EXPECT_EQ(ProposeFlashName("table"), "table");
  EXPECT_EQ(ProposeFlashName("dir\\t.verylongext"), "t");
  // Only the part after the last slash or backslash is kept, and ".." yields an empty name, so the
  // result stays inside the folder it is joined to.
  EXPECT_EQ(FlashEntryFileName("../etc/passwd"), "passwd");
  EXPECT_EQ(FlashEntryFileName("a\\b.sk"), "b.sk");
  EXPECT_EQ(FlashEntryFileName(".."), "");
  t_FlashFileEntry e{};
  std::memset(e.name, 'x', sizeof e.name);  // no zero within the field
  // Reading has to stop at the field's length, because a search for a terminating zero would run
  // on into the bytes behind it.
  EXPECT_EQ(FlashEntryName(e), std::string(43, 'x'));
}
