// Transfer list files, the common text file reader and writer, report names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "transfer/common/text_file.h"
#include "transfer/settings/global_settings.h"
#include "transfer/transferlist/report_file.h"
#include "transfer/transferlist/transfer_list_file.h"

using namespace transfer;
using tarvo_test::TempFolder;

namespace {

// Ends with a plain line feed and leaves the list open. Tests append device blocks to it, and some
// never add the closing TransferList tag.
constexpr const char* kHead = "<TransferList ver=\"1.0\">\n";

// Runs the text through JoinLinesCrLf first, so cases can be written with plain line feeds and
// still reach the parser with the CRLF line ends that ReadTextFile returns. A wrong result code is
// reported along with the text but does not stop the test, so the caller gets back whatever rows
// were collected.
std::vector<CDezodirez> Parse(const std::string& text, int expected,
                              std::string* message = nullptr) {
  std::vector<CDezodirez> rows;
  std::string m;
  EXPECT_EQ(ParseTransferList(JoinLinesCrLf(text), rows, m), expected) << text;
  if (message != nullptr) *message = m;
  return rows;
}

// The month counts from 0, so 6 is July. In report names this time becomes 20150729_101500.
std::tm FixedTime() {
  std::tm t{};
  t.tm_year = 2015 - 1900;
  t.tm_mon = 6;
  t.tm_mday = 29;
  t.tm_hour = 10;
  t.tm_min = 15;
  t.tm_sec = 0;
  return t;
}

// Points TMPDIR at a subfolder of its own, so that a report placed in the temporary folder can be
// told from one placed beside the list. The subfolder is created here because the last fallback in
// the Location test has to be able to write into it.
std::unique_ptr<CGlobalSettings> SettingsIn(const TempFolder& dir) {
  const std::string tmp = dir.File("tmp");
  ::mkdir(tmp.c_str(), 0700);
  return std::make_unique<CGlobalSettings>(tarvo_test::EnvIn(dir, {{"TMPDIR", tmp}}));
}

}  // namespace

TEST(ListReader, HeaderAndVersion) {
  struct Case {
    std::string text;
    int result;
    const char* message;
  };
  // The number before the dot decides: 1.7 is read like 1.0, while 2.0 gives -3. The header must
  // start at the very first character, so one leading space or blank line gives -2. A version
  // without a dot ("1") or without a leading digit ("x.0") counts as no transfer list at all, not
  // as an unknown version. A correct header with no devices is still a success, with 0 and a
  // message.
  const std::vector<Case> cases = {
      {"<TransferList ver=\"1.0\">\n</TransferList>\n", 0,
       "no valid entries found in transfer list"},
      {"<TransferList ver=\"1.7\">\n</TransferList>\n", 0,
       "no valid entries found in transfer list"},
      {"<TransferList ver=\"2.0\">\n", -3, "unknown version of transfer list file"},
      {" <TransferList ver=\"1.0\">\n", -2, "not a transfer list file"},
      {"\n<TransferList ver=\"1.0\">\n", -2, "not a transfer list file"},
      {"<TransferList ver=\"1\">\n", -2, "not a transfer list file"},
      {"<TransferList ver=\"x.0\">\n", -2, "not a transfer list file"},
      {"", -2, "not a transfer list file"},
  };
  for (const Case& c : cases) {
    std::string message;
    Parse(c.text, c.result, &message);
    EXPECT_EQ(message, c.message) << c.text;
  }
}

TEST(ListReader, DeviceBlocks) {
  // Two complete blocks are followed by three that must give no row: a name without its closing
  // quote, an empty com value, and a block that is never closed by a Device end tag.
  const std::string text = std::string(kHead) +
                           " <Device name=\"A\" com=\"-ip 1.2.3.4 : SOCOMM.DLL\">\n"
                           "  <Prj>p.pro</Prj>\n  <Tpd>a.tpd</Tpd>\n  <Tpx>a.tpx</Tpx>\n"
                           "  <Cam name=\"cams 1\">c.cam</Cam>\n"
                           "  <Fbc opt=\"slot=2 check\">f.ecm</Fbc>\n"
                           " </Device>\n\n"
                           " <Device name=\"A\" com=\"x\">\n  <Tpd>b.tpd</Tpd>\n </Device>\n"
                           " <Device name=\"noquote com=\"\">\n </Device>\n"
                           " <Device name=\"E\" com=\"\">\n </Device>\n"
                           " <Device name=\"open\" com=\"y\">\n"
                           "</TransferList>\n";
  std::string message;
  // The result stays 0 although three blocks are dropped. Incomplete devices show up just in the
  // count of the message.
  const auto rows = Parse(text, 0, &message);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(message, "2 device entries found");
  EXPECT_EQ(rows[0].index, 0);
  EXPECT_EQ(rows[0].name, "A");
  EXPECT_EQ(rows[0].path, "-ip 1.2.3.4 : SOCOMM.DLL");
  EXPECT_EQ(rows[0].bootProject, "p.pro");
  EXPECT_EQ(rows[0].tpd, "a.tpd");
  EXPECT_EQ(rows[0].tpx, "a.tpx");
  EXPECT_EQ(rows[0].camName, "cams 1");
  EXPECT_EQ(rows[0].camFile, "c.cam");
  // The attribute is spelled "opt" here and "options" in the round-trip test. Both spellings have
  // to end up in fbcOptions.
  EXPECT_EQ(rows[0].fbcOptions, "slot=2 check");
  EXPECT_EQ(rows[0].fbcFile, "f.ecm");
  // Same name again is a row of its own; no Tpx element means an empty TPX file.
  EXPECT_EQ(rows[1].index, 1);
  EXPECT_EQ(rows[1].name, "A");
  EXPECT_EQ(rows[1].tpd, "b.tpd");
  EXPECT_EQ(rows[1].tpx, "");
  EXPECT_EQ(rows[1].bootProject, "");
}

TEST(ListReader, NeverReadsPastTheText) {
  // Missing quotes, ">" or closing tags give empty values.
  struct Case {
    const char* element;
    const char* camName;
    const char* camFile;
  };
  // Each part is lost on its own. Without a usable quoted name, the name is empty but the file "f"
  // is still read. Without the ">" the name "n" survives and the file is empty. Without the
  // closing Cam tag both are empty, because the element as a whole is not accepted.
  const std::vector<Case> cases = {
      {"<Cam name=\"n\">f</Cam>", "n", "f"}, {"<Cam name=\"n>f</Cam>", "", "f"},
      {"<Cam name=n>f</Cam>", "", "f"},      {"<Cam name=\"n\" f</Cam>", "n", ""},
      {"<Cam name=\"n\">f", "", ""},
  };
  for (const Case& c : cases) {
    // Every case also carries a Prj element that is never closed, and the list itself has no end
    // tag. The device must still give a row, since its own closing tag is there.
    const auto rows = Parse(std::string(kHead) + "<Device name=\"d\" com=\"p\">\n" + c.element +
                                "\n<Prj>x\n</Device>\n",
                            0);
    ASSERT_EQ(rows.size(), 1u) << c.element;
    EXPECT_EQ(rows[0].camName, c.camName) << c.element;
    EXPECT_EQ(rows[0].camFile, c.camFile) << c.element;
    EXPECT_EQ(rows[0].bootProject, "") << "no </Prj>";
  }
}

TEST(ListReader, OnePassAndRefusedValues) {
  // Device openings before one long value: one block, the value taken once, not per opening.
  std::string many(kHead);
  for (int i = 0; i < 3000; ++i) many += "<Device name=\"a\" com=\"b\">";
  many += "<Prj>" + std::string(20000, 'p') + "</Prj></Device>\n";
  std::vector<CDezodirez> rows = Parse(many, 0);
  size_t values = 0;
  for (const auto& r : rows) values += r.name.size() + r.path.size() + r.bootProject.size();
  EXPECT_LE(values, many.size());
  std::vector<CZeilenDaten> editor;
  std::string message;
  ASSERT_EQ(ParseTransferListForEditor(JoinLinesCrLf(many), editor, message), 0);
  EXPECT_EQ(editor.size(), rows.size());

  const auto device = [](const std::string& name, const std::string& inner) {
    return " <Device name=\"" + name + "\" com=\"-ip 1\">\n" + inner + " </Device>\n";
  };
  struct Case {
    std::string devices;
    const char* message;
  };
  const std::vector<Case> cases = {
      {device("ok", "") + device(std::string(256, 'n'), ""),
       "device entry 2 (line 4): the device name has 256 characters or more"},
      {" <Device name=\"a\" com=\"" + std::string(300, 'c') + "\">\n </Device>\n",
       "device entry 1 (line 2): the communication path has 256 characters or more"},
      {device("a", std::string("  <Prj>p.pro\0/../x</Prj>\n", 25)),
       "device entry 1 (line 2): <Prj> holds a control character (0x00)"},
      {device("a", "  <Tpd>a\tb.tpd</Tpd>\n"),
       "device entry 1 (line 2): <Tpd> holds a control character (0x09)"},
      {device("a", "  <Cam name=\"c\x7F\">c.sk</Cam>\n"),
       "device entry 1 (line 2): the <Cam> name holds a control character (0x7F)"},
      {device("a", "  <Fbc o=\"s\">f\x1b.ecm</Fbc>\n"),
       "device entry 1 (line 2): <Fbc> holds a control character (0x1B)"},
      {device("a", "  <Tpx>a\n.tpx</Tpx>\n"),
       "device entry 1 (line 2): <Tpx> holds a control character (0x0D)"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string(kHead) + c.devices + "</TransferList>\n";
    EXPECT_TRUE(Parse(text, kListRefusedValue, &message).empty()) << text;
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(ParseTransferListForEditor(JoinLinesCrLf(text), editor, message), kListRefusedValue);
    EXPECT_EQ(message, c.message);
  }
  EXPECT_EQ(
      Parse(std::string(kHead) + device(std::string(255, 'n'), "") + "</TransferList>\n", 0).size(),
      1u);
}

TEST(ListReader, FileErrors) {
  std::vector<CDezodirez> rows;
  // Starts out filled, so that the check after the empty path proves the message is cleared and
  // not merely left alone.
  std::string message = "x";
  EXPECT_EQ(ReadTransferList("", rows, message), -1);
  EXPECT_EQ(message, "");
  TempFolder dir;
  EXPECT_EQ(ReadTransferList(dir.File("missing.lst"), rows, message), -1);
  // Searching backwards from position 0 can match only at the start, so this is a "begins with"
  // test. Code 2 is ENOENT, and whatever follows the path is left open.
  EXPECT_EQ(message.rfind("File error (code=2) !\r\n" + dir.File("missing.lst"), 0), 0u) << message;
  // On Linux a folder can be opened for reading and fail only when it is read, so it is tried
  // separately from the missing file. The error number is not pinned down.
  EXPECT_EQ(ReadTransferList(dir.Path(), rows, message), -1) << "a folder";
  EXPECT_NE(message.find("File error (code="), std::string::npos);
}

TEST(TextFile, LineEndsAndWriter) {
  // Existing CRLF pairs are not doubled, and a last line without an end gets one. Empty text stays
  // empty and does not become a blank line.
  EXPECT_EQ(JoinLinesCrLf("a\nb\r\nc"), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(JoinLinesCrLf(""), "");
  EXPECT_EQ(JoinLinesCrLf("\n"), "\r\n");
  TempFolder dir;
  // The result 1 means there was nothing to write, either for lack of a path or for lack of text.
  // It differs from -1, a failed write, and no empty file may be left behind.
  EXPECT_EQ(WriteTextFile("", "x"), 1);
  EXPECT_EQ(WriteTextFile(dir.File("e.txt"), ""), 1);
  EXPECT_FALSE(dir.Exists("e.txt"));
  EXPECT_EQ(WriteTextFile(dir.File("a.txt"), "one\r\ntwo\nthree\r"), 0);
  // The lone line feed after "two" gains a carriage return and the stray one after "three" is
  // dropped. The last line gets no line end on disk.
  EXPECT_EQ(dir.Read("a.txt"), "one\r\ntwo\r\nthree");
  EXPECT_EQ(WriteTextFile(dir.File("no/such/folder.txt"), "x"), -1);
  std::string text, message;
  ASSERT_EQ(ReadTextFile(dir.File("a.txt"), text, message), 0);
  // Reading adds the missing end to the last line, so the text returned is two characters longer
  // than the file's content.
  EXPECT_EQ(text, "one\r\ntwo\r\nthree\r\n");
}

TEST(ListWriter, ExactLinesAndRefusals) {
  CZeilenDaten plain;
  // The cells go by position: name, boot project, tpd, path, tpx, then cam file and cam name. This
  // row stops after the tpx, and so no Cam line is expected for it below.
  plain.text = {"dev 1", "p.pro", "", "-ip 1.1.1.1 : SOCOMM.DLL", "a.tpx"};
  CZeilenDaten cam = plain;
  // The cam name of 300 characters shows that the limit of 255, which applies to the device name
  // and path, does not hold for it.
  cam.text = {"d2", "", "b.tpd", "x", "", "c.cam", std::string(300, 'n')};
  std::string text;
  ASSERT_EQ(ComposeTransferList({plain, cam}, text), 0);
  // The composed text uses plain line feeds. CRLF appears only in the written file, as the
  // round-trip test checks. Empty Prj, Tpd and Tpx elements are written out, whereas a missing cam
  // set leaves no element.
  EXPECT_EQ(text,
            "<TransferList ver=\"1.0\">\n"
            " <Device name=\"dev 1\" com=\"-ip 1.1.1.1 : SOCOMM.DLL\">\n"
            "  <Prj>p.pro</Prj>\n  <Tpd></Tpd>\n  <Tpx>a.tpx</Tpx>\n </Device>\n\n"
            " <Device name=\"d2\" com=\"x\">\n"
            "  <Prj></Prj>\n  <Tpd>b.tpd</Tpd>\n  <Tpx></Tpx>\n"
            "  <Cam name=\"" +
                std::string(300, 'n') +
                "\">c.cam</Cam>\n </Device>\n\n"
                "</TransferList>\n");

  struct Case {
    std::string name;
    std::string path;
    int result;
  };
  // A quote inside a value would end its attribute early, so it is refused with -1 in the name and
  // -2 in the path. Lengths of 256 give -3 and -4, and 255 is the longest accepted. The fourth
  // case uses a name of exactly 255 so that the path check is the one that answers.
  const std::vector<Case> cases = {
      {"a\"b", "p", -1},
      {"a", "p\"", -2},
      {std::string(256, 'a'), "p", -3},
      {std::string(255, 'a'), std::string(256, 'p'), -4},
      {std::string(255, 'a'), std::string(255, 'p'), 0},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    CZeilenDaten row;
    row.Set(CZeilenDaten::kName, c.name);
    row.Set(CZeilenDaten::kPath, c.path);
    // The valid row comes first, so a refusal of the second row must not leave a half-written list
    // behind. All cases share one folder, which is why the accepted case has to stay last: its
    // file would make the check for absence fail in any case after it.
    EXPECT_EQ(WriteTransferList(dir.File("w.lst"), {plain, row}), c.result) << c.result;
    EXPECT_EQ(dir.Exists("w.lst"), c.result == 0);
  }
  EXPECT_EQ(WriteTransferList("", {plain}), 1);
}

TEST(ListWriter, EditorRoundTripKeepsCamAndFieldbus) {
  TempFolder dir;
  dir.Write("in.lst", std::string(kHead) +
                          " <Device name=\"d\" com=\"p : SOCOMM.DLL\">\r\n"
                          "  <Prj>a.pro</Prj>\r\n  <Tpd>a.tpd</Tpd>\r\n  <Tpx></Tpx>\r\n"
                          "  <Cam name=\"set 1\">cams.bin</Cam>\r\n"
                          "  <Fbc options=\"slot=1\">bus.ecm</Fbc>\r\n"
                          " </Device>\r\n</TransferList>\r\n");
  std::vector<CZeilenDaten> rows;
  std::string message;
  ASSERT_EQ(ReadTransferListForEditor(dir.File("in.lst"), rows, message), 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].At(CZeilenDaten::kCamFile), "cams.bin");
  EXPECT_EQ(rows[0].At(CZeilenDaten::kCamName), "set 1");
  // The cam values are split into cells, but the fieldbus element is carried as its raw text. That
  // is how the editor can write it back unchanged, with its attribute spelling intact.
  EXPECT_EQ(rows[0].fbcElement, "<Fbc options=\"slot=1\">bus.ecm</Fbc>");
  ASSERT_EQ(WriteTransferList(dir.File("out.lst"), rows), 0);
  // The written file goes through the reader used for runs, not the one for the editor, to prove
  // that a saved list still delivers the cam and fieldbus values to a run.
  std::vector<CDezodirez> back;
  ASSERT_EQ(ReadTransferList(dir.File("out.lst"), back, message), 0);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].camName, "set 1");
  EXPECT_EQ(back[0].camFile, "cams.bin");
  EXPECT_EQ(back[0].fbcOptions, "slot=1");
  EXPECT_EQ(back[0].fbcFile, "bus.ecm");
  // Pins the place of the element too: indented by two spaces, last in its device block, with CRLF
  // line ends.
  EXPECT_NE(dir.Read("out.lst").find("  <Fbc options=\"slot=1\">bus.ecm</Fbc>\r\n </Device>"),
            std::string::npos);
}

TEST(ReportFile, Names) {
  const std::tm t = FixedTime();
  EXPECT_EQ(ReportFileName("D:\\lists\\line3.lst", t),
            "D:\\lists\\line3_report_20150729_101500.txr");
  // The extension is cut off and "_report_", date, time and ".txr" are added, so the folder and
  // the base name stay in front.
  EXPECT_EQ(ReportFileName("/l/line3.lst", t), "/l/line3_report_20150729_101500.txr");
  // Without an extension the whole path is dropped, folder included. The dot in "/l.d/" does not
  // count as one because a separator follows it, and ".lst" leaves an empty base name.
  EXPECT_EQ(ReportFileName("/l/line3", t), "_report_20150729_101500.txr") << "no extension";
  EXPECT_EQ(ReportFileName("/l.d/line3", t), "_report_20150729_101500.txr") << "dotted folder";
  EXPECT_EQ(ReportFileName(".lst", t), "_report_20150729_101500.txr");
  EXPECT_EQ(DateTimeText(t), "July 29. 2015, 10:15:00");
}

TEST(ReportFile, Location) {
  TempFolder dir;
  auto settings = SettingsIn(dir);
  CGlobalSettings& s = *settings;
  const std::tm t = FixedTime();
  ::mkdir(dir.File("lists").c_str(), 0700);
  ::mkdir(dir.File("reports").c_str(), 0700);
  const std::string list = dir.File("lists/a.lst");
  // With no report folder set, the report goes beside the list.
  EXPECT_EQ(ChooseReportPath(s, list, t), dir.File("lists/a_report_20150729_101500.txr"));
  // The trailing slash must not show up doubled in the result.
  s.TransferListReportFolder = dir.File("reports/");
  EXPECT_EQ(ChooseReportPath(s, list, t), dir.File("reports/a_report_20150729_101500.txr"));
  s.TransferListReportFolder = "reports";
  EXPECT_EQ(ChooseReportPath(s, list, t), dir.File("reports/a_report_20150729_101500.txr"))
      << "relative to the base folder";
  // A report folder that does not exist is not created. The choice falls back to the folder of the
  // list.
  s.TransferListReportFolder = dir.File("none");
  EXPECT_EQ(ChooseReportPath(s, list, t), dir.File("lists/a_report_20150729_101500.txr"));
  // The report folder is still the missing one and now the list's folder is missing too, which
  // leaves the temporary folder as the last resort. The name there is fixed and carries no date.
  const std::string report = ChooseReportPath(s, dir.File("gone/a.lst"), t);
  // "/_report.txt" has 12 characters. The tail and the temporary folder are checked separately,
  // because the part between them is not fixed by this test.
  EXPECT_EQ(report.substr(report.size() - 12), "/_report.txt");
  EXPECT_NE(report.find(dir.File("tmp")), std::string::npos) << report;
}

// The probe may leave no trace: an existing file must not be truncated by it, and a file that it
// had to create must be gone again afterwards.
TEST(ReportFile, ProbeLeavesAnExistingFileAlone) {
  TempFolder dir;
  dir.Write("keep.txt", "content");
  EXPECT_TRUE(CanCreateFile(dir.File("keep.txt")));
  EXPECT_EQ(dir.Read("keep.txt"), "content");
  EXPECT_TRUE(CanCreateFile(dir.File("new.txt")));
  EXPECT_FALSE(dir.Exists("new.txt"));
  EXPECT_FALSE(CanCreateFile(dir.File("no/new.txt")));
}
