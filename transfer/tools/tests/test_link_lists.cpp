// Link lists: the written text, the reader on hand-written files, the round trip, and the
// selection window's buttons and copy-back rules.
#include <gtest/gtest.h>

#include <sstream>

#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "transfer/tools/selection_window.h"
#include "transfer/ui/console_host.h"
#include "transfer/ui/scripted_host.h"

using namespace transfer;
using tarvo_test::TempFolder;
using Row = CDialogListenAuswahl::CZeilenDaten;

namespace {

// Collects the marks into one vector, so a test can compare the whole pattern at once.
std::vector<bool> Marks(const LinkListRows& rows) {
  std::vector<bool> m;
  for (const auto& r : rows) m.push_back(r.checked);
  return m;
}

// The item data 7 to 9 differ from the positions 0 to 2, and each row has one cell more than a
// link list stores, so the tests can see what a file drops. The preselected item data 8 belongs to
// row 1.
CDialogListenAuswahl ThreeDevices() {
  CDialogListenAuswahl d;
  d.headings = {"device", "path", "group"};
  d.widths = {100, 200, 50};
  d.rows = {{{"Press 1", "TCP:10.0.0.1:1", "a"}, 7, false},
            {{"Press 2", "TCP:10.0.0.2:1", "b"}, 8, true},
            {{"Press 3", "TCP:10.0.0.3:1", "c"}, 9, false}};
  d.checkBoxMode = 1;
  d.selectedItemData = 8;
  return d;
}

}  // namespace

// Compares the file byte for byte, CR LF and the missing final line end included, and then reads
// the same file back.
TEST(LinkListFile, WrittenTextAndRoundTrip) {
  TempFolder dir;
  const CDialogListenAuswahl d = ThreeDevices();
  const std::string path = dir.File("devices.lls");
  ASSERT_EQ(WriteLinkList(path, d.rows), 0);
  EXPECT_EQ(
      dir.Read("devices.lls"),
      "<LINKLIST>\r\n"
      " <ROW sel=\"0\" >\r\n  <NAME>Press 1</NAME>\r\n  <INFO>TCP:10.0.0.1:1</INFO>\r\n </ROW>\r\n"
      " <ROW sel=\"1\" >\r\n  <NAME>Press 2</NAME>\r\n  <INFO>TCP:10.0.0.2:1</INFO>\r\n </ROW>\r\n"
      " <ROW sel=\"0\" >\r\n  <NAME>Press 3</NAME>\r\n  <INFO>TCP:10.0.0.3:1</INFO>\r\n </ROW>\r\n"
      "</LINKLIST>");
  LinkListRows rows;
  std::string message;
  ASSERT_EQ(ReadLinkList(path, rows, message), 0) << message;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Marks(rows), (std::vector<bool>{false, true, false}));
  for (int i = 0; i < 3; ++i) {
    // The file holds no item data: 7, 8 and 9 come back as the positions 0, 1 and 2.
    EXPECT_EQ(rows[static_cast<size_t>(i)].itemData, i);
    EXPECT_EQ(rows[static_cast<size_t>(i)].cells,
              (std::vector<std::string>{d.rows[static_cast<size_t>(i)].cells[0],
                                        d.rows[static_cast<size_t>(i)].cells[1]}));
  }
  // A row with a single cell gets no INFO line at all, not an empty one.
  EXPECT_EQ(
      ComposeLinkList({{{"only name"}, 0, true}}),
      "<LINKLIST>\r\n <ROW sel=\"1\" >\r\n  <NAME>only name</NAME>\r\n </ROW>\r\n</LINKLIST>");
  // An empty path and a folder that does not exist give different results, 1 and -1.
  EXPECT_EQ(WriteLinkList("", d.rows), 1);
  EXPECT_EQ(WriteLinkList(dir.File("no/such/folder/x.lls"), d.rows), -1);
}

TEST(LinkListFile, HandWrittenFiles) {
  struct Case {
    const char* text;
    std::vector<Row> rows;
  };
  const std::vector<Case> cases = {
      {"<ROW sel=\"1\"><NAME>a</NAME></ROW>", {}},
      {"junk <LINKLIST><ROW sel=\"yes\"><NAME> a b </NAME><INFO>i</INFO></ROW>"
       "<ROW sel=\"0\" ><NAME>c</NAME></ROW></LINKLIST>",
       {{{" a b ", "i"}, 0, true}, {{"c", ""}, 1, false}}},
      // A row without its own tags takes the next pair behind it; a pair goes to one row.
      {"<LINKLIST><ROW><NAME>x</NAME></ROW><ROW sel=\"x\"><INFO>later</INFO></ROW>",
       {{{"x", "later"}, 0, true}, {{"", ""}, 1, true}}},
      {"<LINKLIST><ROW sel=\"1\"><NAME>cut</NAME>rest</NAME></ROW>", {{{"cut", ""}, 0, true}}},
      {"<LINKLIST><ROW sel=\"", {}},
      {"<LINKLIST><ROW sel=\"1\"><NAME>open", {{{"", ""}, 0, true}}},
  };
  for (const Case& c : cases) {
    LinkListRows rows;
    std::string message;
    EXPECT_EQ(ParseLinkList(c.text, rows, message), 0) << c.text;
    EXPECT_EQ(rows, c.rows) << c.text;
  }
}

TEST(LinkListFile, OnePassAndRefusedCells) {
  // Many openings before one long name: the name goes to one row, nothing is copied per row.
  std::string many = "<LINKLIST>";
  for (int i = 0; i < 3000; ++i) many += "<ROW sel=\"1\">";
  many += "<INFO>" + std::string(20000, 'i') + "</INFO><NAME>n</NAME></LINKLIST>";
  LinkListRows rows;
  std::string message;
  ASSERT_EQ(ParseLinkList(many, rows, message), 0) << message;
  ASSERT_EQ(rows.size(), 3000u);
  size_t cells = 0;
  for (const auto& r : rows) cells += r.cells[0].size() + r.cells[1].size();
  EXPECT_EQ(cells, 20001u);

  struct Case {
    std::string text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"<LINKLIST><ROW sel=\"1\"><NAME>a</NAME></ROW><ROW sel=\"1\"><NAME>" +
           std::string(256, 'n') + "</NAME></ROW>",
       "link list row 2: the name has 256 characters or more"},
      {std::string("<LINKLIST><ROW sel=\"1\"><NAME>a\0b</NAME></ROW>", 45),
       "link list row 1: the name holds a control character (0x00)"},
      {"<LINKLIST><ROW sel=\"1\"><NAME>a</NAME><INFO>-ip\x01</INFO></ROW>",
       "link list row 1: the info holds a control character (0x01)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseLinkList(c.text, rows, message), -1) << c.text;
    EXPECT_EQ(message, c.message);
    EXPECT_TRUE(rows.empty());
  }
  LinkListRows more;
  ASSERT_EQ(
      ParseLinkList("<LINKLIST><ROW sel=\"1\"><NAME>" + std::string(255, 'n') + "</NAME></ROW>",
                    more, message),
      0);
  EXPECT_EQ(more.size(), 1u);
}

// Tries a missing file, a folder and an empty path; each gives -1 and leaves the one row in place.
TEST(LinkListFile, ReadErrorsLeaveTheRows) {
  TempFolder dir;
  LinkListRows rows = {{{"keep"}, 3, true}};
  std::string message;
  EXPECT_EQ(ReadLinkList(dir.File("missing.lls"), rows, message), -1);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the code open.
  EXPECT_EQ(message.rfind("File error (code=", 0), 0u) << message;
  EXPECT_EQ(ReadLinkList(dir.Path(), rows, message), -1);
  EXPECT_EQ(ReadLinkList("", rows, message), -1);
  EXPECT_EQ(rows.size(), 1u);
}

TEST(SelectionWindow, SelectAllOkAndCancel) {
  CScriptedHost host;
  CDialogListenAuswahl d = ThreeDevices();
  {
    CSelectionWindow w(d, host);
    EXPECT_EQ(w.Selected(), 1) << "the preselected item data";
    // The window opens with only row 1 checked; the first call still checks every row instead of
    // inverting the marks.
    w.SelectAll();
    EXPECT_EQ(w.Checks(), (std::vector<bool>{true, true, true}));
    w.SelectAll();
    EXPECT_EQ(w.Checks(), (std::vector<bool>{false, false, false}));
    // This mark exists only in the window's working copy, which goes away at the end of the block
    // without Ok.
    w.SetCheck(2, true);
    // Cancel: nothing goes back.
  }
  EXPECT_EQ(Marks(d.rows), (std::vector<bool>{false, true, false}));
  {
    // The new window starts from the model's unchanged marks, so checking row 0 gives true, true,
    // false. Row 2 carries item data 9, which Ok hands to the model.
    CSelectionWindow w(d, host);
    w.SetCheck(0, true);
    w.Select(2);
    w.Ok();
  }
  EXPECT_EQ(Marks(d.rows), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(d.selectedItemData, 9);

  d.checkBoxMode = 0;
  d.selectedItemData = 42;  // no such row: the first
  CSelectionWindow w(d, host);
  EXPECT_FALSE(w.CheckBoxes());
  EXPECT_EQ(w.Selected(), 0);
  // Ok replaces the unmatched 42 by the item data of row 0, which is 7.
  w.Ok();
  EXPECT_EQ(d.selectedItemData, 7);
}

// Runs one window through an export, a failed import, an import without rows and an import of the
// exported file, so each step starts from the state the last one left.
TEST(SelectionWindow, ExportAndImport) {
  TempFolder dir;
  CScriptedHost host;
  CGlobalSettings settings{tarvo_test::EnvIn(dir)};
  settings.FolderReadLinklistfiles = "./lists/";
  CDialogListenAuswahl d = ThreeDevices();
  d.settings = &settings;
  CSelectionWindow w(d, host);
  w.SetCheck(0, true);
  host.QueueFile(dir.File("saved.lls"));
  w.Export();
  ASSERT_EQ(host.FileRequests().size(), 1u);
  const FileRequest& save = host.FileRequests()[0].request;
  EXPECT_TRUE(host.FileRequests()[0].save);
  EXPECT_EQ(save.title, "Save link list as..");
  EXPECT_EQ(save.filter, "link list files (*.lls)|*.lls|all files (*.*)|*.*||");
  EXPECT_EQ(save.defaultExtension, "lls");
  EXPECT_EQ(save.startFolder, dir.File("./lists/"));
  // The file name is cut off and the folder is remembered with its trailing separator, in place of
  // "./lists/".
  EXPECT_EQ(settings.FolderReadLinklistfiles, dir.Path());
  EXPECT_EQ(Marks(d.rows), (std::vector<bool>{true, true, false})) << "export copies the marks";

  dir.Write("bad.lls", "no link list here");
  // The queued file does not exist: the import shows one error message and keeps the three rows.
  host.QueueFile(dir.File("gone.lls"));
  w.Import();
  ASSERT_EQ(host.Messages().size(), 1u);
  EXPECT_EQ(host.Messages()[0].icon, MessageIcon::Error);
  EXPECT_EQ(d.rows.size(), 3u);
  host.QueueFile(dir.File("bad.lls"));
  // A readable text without the opening tag is no error to the reader; it returns 0 with no rows,
  // and these replace the model's rows.
  w.Import();
  EXPECT_TRUE(d.rows.empty()) << "a file without <LINKLIST> gives an empty table";
  host.QueueFile(dir.File("saved.lls"));
  w.Import();
  EXPECT_EQ(host.FileRequests().back().request.title, "Select link list");
  ASSERT_EQ(d.rows.size(), 3u);
  // The third row had item data 9 before the export and now has its position, 2; its third cell is
  // gone as well.
  EXPECT_EQ(d.rows[2].itemData, 2);
  EXPECT_EQ(d.rows[2].cells.size(), 2u);
  // The marks come from the file, where the export had stored row 0 as checked.
  EXPECT_EQ(w.Checks(), (std::vector<bool>{true, true, false}));
}

// Checks that neither the console host nor the scripted host calls the registered selector, which
// would set the item data to 9 and return true.
TEST(SelectionWindow, HostsAnswerSelectRows) {
  CDialogListenAuswahl d = ThreeDevices();
  SetRowSelector([](IHost&, CDialogListenAuswahl& m) {
    m.selectedItemData = 9;
    return true;
  });
  std::ostringstream out, err;
  CConsoleHost console(out, err);
  EXPECT_FALSE(console.SelectRows(d)) << "without windows: Cancel";
  EXPECT_EQ(d.selectedItemData, 8);
  CScriptedHost scripted;
  // With no answer queued the scripted host answers as for Cancel.
  EXPECT_FALSE(scripted.SelectRows(d));
  // A queued answer works on the caller's model itself, so its mark shows in d afterwards.
  scripted.QueueSelection([](CDialogListenAuswahl& m) {
    m.rows[0].checked = true;
    return true;
  });
  EXPECT_TRUE(scripted.SelectRows(d));
  EXPECT_TRUE(d.rows[0].checked);
  // The selector is registered outside of any host object, so it is taken back here to keep it
  // from later tests.
  SetRowSelector(nullptr);
}
