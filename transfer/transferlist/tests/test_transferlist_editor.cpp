// The list editor's logic (edit and view mode, placeholders, file choice, saving) and the
// multi-device boot project download with a scripted selection.
#include <gtest/gtest.h>

#include "test_support/recording_steps.h"
#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "transfer/session/session.h"
#include "transfer/transferlist/dialog05.h"
#include "transfer/transferlist/multi_download.h"
#include "transfer/transferlist/transfer_list_run.h"
#include "transfer/ui/scripted_host.h"

using namespace transfer;
using tarvo_test::TempFolder;
using transfer::testing::RecordingSteps;

namespace {

using tarvo_test::EnvWithTmp;

// One device with a boot project, a parameter set and an empty Tpx element. The first "1.0" in the
// text is the header version, which a test replaces.
const char* kList =
    "<TransferList ver=\"1.0\">\r\n <Device name=\"d\" com=\"p\">\r\n  <Prj>a.pro</Prj>\r\n"
    "  <Tpd>a.tpd</Tpd>\r\n  <Tpx></Tpx>\r\n </Device>\r\n</TransferList>\r\n";

}  // namespace

// Opens several lists one after the other in the same editor, so each call must replace the rows,
// path and mode left by the one before. Apart from a good list it covers an empty name, a missing
// file, an unreadable file and a write-protected one.
TEST(Editor, OpeningInEditMode) {
  TempFolder dir;
  CGlobalSettings s{EnvWithTmp(dir)};
  CScriptedHost host;
  dir.Write("x.lst", kList);
  dir.Write("bad.lst", "nonsense");

  CDialog05 editor(host, s);
  ASSERT_EQ(editor.OpenForEdit("x.lst"), CDialog05::OpenResult::Opened);
  EXPECT_TRUE(editor.EditMode());
  EXPECT_EQ(editor.Title(), " Edit transfer list \"x.lst\"");
  ASSERT_EQ(editor.Rows().size(), 1u);
  EXPECT_EQ(editor.Rows()[0].At(CZeilenDaten::kBootProject), "a.pro");
  EXPECT_TRUE(host.Messages().empty());

  // Saving keeps the file's header version.
  std::string list = kList;
  // A version other than 1.0 is needed here, because a fixed "1.0" written by the editor would
  // otherwise go unnoticed.
  list.replace(list.find("1.0"), 3, "1.7");
  dir.Write("v.lst", list);
  ASSERT_EQ(editor.OpenForEdit("v.lst"), CDialog05::OpenResult::Opened);
  EXPECT_TRUE(editor.Save());
  // rfind with position 0 tests just the start of the text, so this compares the header line and
  // leaves the rest open.
  EXPECT_EQ(dir.Read("v.lst").rfind("<TransferList ver=\"1.7\">\r\n", 0), 0u) << dir.Read("v.lst");

  // An empty field: the temporary list with the sample rows; saving writes it.
  ASSERT_EQ(editor.OpenForEdit(""), CDialog05::OpenResult::Opened);
  EXPECT_NE(editor.ListPath().find("/_temp.lst"), std::string::npos) << editor.ListPath();
  ASSERT_EQ(editor.Rows().size(), 3u);
  EXPECT_EQ(editor.Rows()[2].At(CZeilenDaten::kName), "device_3");
  EXPECT_EQ(editor.Rows()[2].At(CZeilenDaten::kPath), "-ip 192.168.1.3");
  EXPECT_TRUE(editor.Save());
  std::vector<CZeilenDaten> saved;
  std::string message;
  // Reading the saved file back shows that the sample rows form a valid list, not merely that a
  // file was written.
  EXPECT_EQ(ReadTransferListForEditor(editor.ListPath(), saved, message), 0);
  EXPECT_EQ(saved.size(), 3u);

  // A missing file: the message and a new list from the communication paths.
  s.CommPathes = {"line 1 : -ip 1.2.3.4 : SOCOMM.DLL : Hall\\A", "plain"};
  ASSERT_EQ(editor.OpenForEdit("none.lst"), CDialog05::OpenResult::Opened);
  EXPECT_EQ(host.Messages().back().text,
            "The Transfer List File:\r\nnone.lst\r\nis invalid or doesn't exist.\r\n\r\nA new "
            "transfer list will be created.");
  ASSERT_EQ(editor.Rows().size(), 2u);
  EXPECT_EQ(editor.Rows()[0].At(CZeilenDaten::kName), "line 1");
  EXPECT_EQ(editor.Rows()[0].At(CZeilenDaten::kPath), "-ip 1.2.3.4 : SOCOMM.DLL");
  EXPECT_EQ(editor.Rows()[1].At(CZeilenDaten::kName), "plain");

  // An unreadable list: its error and a new list.
  ASSERT_EQ(editor.OpenForEdit("bad.lst"), CDialog05::OpenResult::Opened);
  EXPECT_EQ(host.Messages().back().text,
            "Error loading Transfer List File:\r\nbad.lst\r\nnot a transfer list file\r\n\r\nA "
            "new transfer list will be created.");

  // Write protected: view mode.
  if (geteuid() != 0) {
    ::chmod(dir.File("x.lst").c_str(), 0400);
    ASSERT_EQ(editor.OpenForEdit("x.lst"), CDialog05::OpenResult::Opened);
    EXPECT_FALSE(editor.EditMode());
    EXPECT_EQ(editor.Title(), " Transfer list \"x.lst\"");
    EXPECT_EQ(editor.CancelText(), "Close");
    // In view mode Save answers false and the setters leave the rows as they are.
    EXPECT_FALSE(editor.Save());
    editor.SetBootproject(0, "changed.pro");
    EXPECT_EQ(editor.Rows()[0].At(CZeilenDaten::kBootProject), "a.pro") << "view mode";
  }
}

// Unlike opening for edit, opening for view does not fall back to a new list: an empty name and a
// missing file each give a message and the result Nothing.
TEST(Editor, ViewModeAndSaveErrors) {
  TempFolder dir;
  CGlobalSettings s{EnvWithTmp(dir)};
  CScriptedHost host;
  CDialog05 editor(host, s);
  EXPECT_EQ(editor.OpenForView(""), CDialog05::OpenResult::Nothing);
  EXPECT_EQ(host.Messages().back().text, "Please select a transfer list file.");
  EXPECT_EQ(editor.OpenForView("none.lst"), CDialog05::OpenResult::Nothing);
  EXPECT_EQ(host.Messages().back().text.rfind("Error loading Transfer List File:\r\nnone.lst\r\n"
                                              "File error (code=2) !",
                                              0),
            0u);

  dir.Write("x.lst", kList);
  ASSERT_EQ(editor.OpenForEdit("x.lst"), CDialog05::OpenResult::Opened);
  // Names are stored as quoted attributes, and a name that contains a double quote makes saving
  // fail with -1.
  editor.Rows()[0].Set(CZeilenDaten::kName, "bad\"name");
  EXPECT_FALSE(editor.Save()) << "the window stays";
  EXPECT_EQ(host.Messages().back().text, "Error #-1 on saving transfer list\r\nx.lst");
  // The name is put right again so that the SaveAs calls below fail or succeed because of their
  // target path alone.
  editor.Rows()[0].Set(CZeilenDaten::kName, "good");

  // The scripted host hands out queued files as the answers of its file dialog, so each SaveAs
  // needs one queued before it.
  host.QueueFile(dir.File("sub/new.lst"));
  EXPECT_FALSE(editor.SaveAs()) << "no such folder";
  host.QueueFile(dir.File("new.lst"));
  EXPECT_TRUE(editor.SaveAs());
  // After a successful SaveAs the editor goes on with the new file, and the list history gets it
  // at the front, written relative to the base folder.
  EXPECT_EQ(editor.ListPath(), dir.File("new.lst"));
  EXPECT_EQ(host.FileRequests().back().request.title, "Select transfer list to be written");
  EXPECT_EQ(s.TxlFiles.front(), "./new.lst");
}

// A new list offers sample entries: the "no ..." text first, then four placeholder files. Once a
// real boot project is chosen, the placeholders disappear from that drop-down.
TEST(Editor, PlaceholdersAndFileChoice) {
  TempFolder dir;
  CGlobalSettings s{EnvWithTmp(dir)};
  CScriptedHost host;
  CDialog05 editor(host, s);
  editor.OpenForEdit("");
  EXPECT_EQ(editor.BootprojectEntries(),
            (std::vector<std::string>{"- no bootproject -", ".\\data\\bootprj_01.pro",
                                      ".\\data\\bootprj_02.pro", ".\\data\\bootprj_03.pro",
                                      ".\\data\\bootprj_04.pro"}));
  EXPECT_EQ(editor.TpdEntries().front(), "- no parameter set -");
  EXPECT_EQ(editor.TpdEntries().back(), ".\\data\\dp_set_04.tpd");

  dir.Write("b.pro", "x");
  host.QueueFile(dir.File("b.pro"));
  EXPECT_TRUE(editor.ChooseBootproject(1));
  EXPECT_EQ(host.FileRequests().back().request.title, "Select bootproject file to download");
  // The chosen file lies in the base folder, so the row stores it as "./b.pro" instead of the full
  // path.
  EXPECT_EQ(editor.Rows()[1].At(CZeilenDaten::kBootProject), "./b.pro");
  EXPECT_EQ(editor.BootprojectEntries(),
            (std::vector<std::string>{"- no bootproject -", "./b.pro"}))
      << "refilled with boot projects only";
  // Choosing a boot project must not touch the history of parameter sets.
  EXPECT_EQ(s.TpdFiles.size(), 0u);
  // An empty answer plays a cancelled file dialog, and the choice then reports false.
  host.QueueFile(std::nullopt);
  EXPECT_FALSE(editor.ChooseTpd(1));
}

// ---- multi-device download -------------------------------------------------------------

// A connection that only keeps what it was told about the log.
struct LogKeepingConnection : IConnectionService {
  // Read after a run to check that the download has switched log keeping off again.
  bool keepLog = false;
  int Connect(const std::string&) override { return 0; }
  void ConnectButton(const std::string&) override {}
  void Disconnect() override {}
  void SetKeepLog(bool keep) override { keepLog = keep; }
  bool KeepsLog() const override { return keepLog; }
};

// Sets up a session with scripted host, manual clock and recording device steps. Members are
// constructed in the order of their declaration, so host, settings and clock must stay above the
// session, and session and steps above the download that is built from them.
struct MultiFixture : ::testing::Test {
  TempFolder dir;
  CGlobalSettings settings{EnvWithTmp(dir)};
  CScriptedHost host;
  zeldra::ManualClock clock;
  CSession session{host, settings, StartupValues{}, clock};
  RecordingSteps steps;
  CMultiDeviceDownload download{session, steps};
  // The values passed to setDownloadEnabled, in the order of the calls.
  std::vector<bool> enabled;
  DeviceSelectionRequest asked;

  LogKeepingConnection connection;

  MultiFixture() {
    session.SetConnectionService(&connection);
    download.setDownloadEnabled = [this](bool on) { enabled.push_back(on); };
    dir.Write("AB1_line.pro", "x");
    // The retain data file beside the project; it gets a row of its own when a run is asked to
    // send it.
    dir.Write("AB1_line.pro.dat", "x");
  }
  // Plays the selection dialog: it keeps the request in `asked` and answers with the given flags,
  // one for each communication path. The flags are captured by copy because the argument is gone
  // by the time the dialog is called.
  SelectDevices Check(std::vector<bool> flags) {
    return [this, flags](const DeviceSelectionRequest& r) -> std::optional<std::vector<bool>> {
      asked = r;
      return flags;
    };
  }
};

TEST_F(MultiFixture, SelectionRows) {
  // Three kinds of entry: one without a colon, a complete one, and one whose name before the colon
  // is empty.
  settings.CommPathes = {"nocolon", "AB1 press : -ip 1 : SOCOMM.DLL : Hall", ":x"};
  session.MainState().pathText = "AB1 press : -ip 1 : SOCOMM.DLL : Hall";
  const auto r =
      MakeDeviceSelection(settings.CommPathes, "d/AB1_line.pro", session.MainState().pathText);
  EXPECT_EQ(r.title, " Download bootproject \"d/AB1_line.pro\"");
  EXPECT_EQ(r.prompt, "Please mark the devices you wish the bootproject transfered to !");
  ASSERT_EQ(r.rows.size(), 3u);
  // An entry without a usable name gets one from its row number, counted from 0. The third row is
  // therefore "Device_2", although it is just the second one without a name.
  EXPECT_EQ(r.rows[0], (std::pair<std::string, std::string>{"Device_0", "Path for Device_0"}));
  EXPECT_EQ(r.rows[1], (std::pair<std::string, std::string>{"AB1 press", "-ip 1 : SOCOMM.DLL"}));
  EXPECT_EQ(r.rows[2].first, "Device_2");
  // Row 1 is marked beforehand because its entry equals the current path text.
  EXPECT_EQ(r.preselected, 1);
  EXPECT_EQ(r.columns[0].width, 260);
  EXPECT_EQ(r.columns[1].width, 340);
  // The folder is cut off at either kind of separator before the prefix is taken. A length beyond
  // the end, 20 here, gives the whole file name, and 0 gives an empty prefix.
  EXPECT_EQ(DownloadPrefix("x\\AB1_line.pro", 3), "AB1");
  EXPECT_EQ(DownloadPrefix("x/AB1_line.pro", 20), "AB1_line.pro");
  EXPECT_EQ(DownloadPrefix("AB1_line.pro", 0), "");
}

// Three runs on the same object: no selection at all, a selection with nothing marked, and one
// with both devices marked. The first two return nullopt, which is different from 0 errors.
TEST_F(MultiFixture, PrefixNothingCheckedAndCancel) {
  settings.CommPathes = {"AB1 press : -ip 1 : SOCOMM.DLL", "AB2 press : -ip 2 : SOCOMM.DLL"};
  settings.BootfileDownloadMultipleCheckPrefix = 3;
  EXPECT_EQ(download.Run("AB1_line.pro", false, nullptr), std::nullopt) << "cancel";
  EXPECT_TRUE(host.Messages().empty());
  EXPECT_EQ(download.Run("AB1_line.pro", false, Check({false, false})), std::nullopt);
  EXPECT_EQ(host.Messages().back().text, "There are no devices selected - Download canceled !");
  // Both runs so far have led to a single call, with true.
  EXPECT_EQ(enabled, std::vector<bool>{true});

  // Answers the question about the device to be removed, which appears during the next run.
  host.QueueAnswer(Answer::Ok);
  // The prefix length is 3, so the file asks for "AB1". "AB1 press" passes, while "AB2 press" is
  // taken off the list although it was marked, and does not count as an error.
  const auto errors = download.Run("AB1_line.pro", true, Check({true, true}));
  ASSERT_EQ(errors, std::optional<int>(0));
  // Message 0 is still the one about no selected devices from the run before.
  EXPECT_EQ(host.Messages()[1].text,
            "- Download prefix check failed ! -\r\n\r\nDevice \"AB2 press\" will be removed from "
            "list\r\nbecause of missing prefix \"AB1\".");
  EXPECT_EQ(host.Messages().back().text, " ok, download successfull ");
  const auto& rows = download.StatusWindow()->State().rows;
  // Both rows belong to the one remaining device: the project and its retain data file.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].device + "|" + rows[0].status, "AB1 press| success");
  EXPECT_EQ(rows[1].file + "|" + rows[1].status, "AB1_line.pro.dat| success");
  EXPECT_EQ(steps.calls.front(), "connect AB1 press : -ip 1 : SOCOMM.DLL");
  EXPECT_EQ(host.Status(kStatusMain)->text, " download ok ");
  EXPECT_FALSE(connection.KeepsLog());
}

// Of four devices the first three are marked. "np" has no PLC and "off" cannot be reached, which
// makes 2 errors, and "ok" must still be served after them.
TEST_F(MultiFixture, FailuresAreCountedAndTheNextDeviceServed) {
  settings.CommPathes = {"np : -ip 1 : S", "off : -ip 2 : S", "ok : -ip 3 : S",
                         "wrong : -ip 4 : S"};
  steps.devices["np"].plc = false;
  steps.devices["off"].reachable = false;
  steps.results["type"] = {};
  const auto errors = download.Run("AB1_line.pro", false, Check({true, true, true, false}));
  ASSERT_EQ(errors, std::optional<int>(2));
  const auto& rows = download.StatusWindow()->State().rows;
  // One row for each marked device. The retain data file exists, but this run passes false as its
  // second argument and gets no row for it.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].status, " no plc to download bootproject");
  EXPECT_EQ(rows[1].status, " connect failed");
  EXPECT_EQ(rows[1].colour, kRowFailure);
  EXPECT_EQ(rows[2].status, " success");
  EXPECT_EQ(host.Messages().back().text, " download failed (2 errors)");
  EXPECT_EQ(download.StatusWindow()->State().status, " download failed (2 errors)");

  // The download was built on this very object, so it is reset by assignment; the settings for
  // "np" and "off" do not reach the next run.
  steps = RecordingSteps();
  // The file is for TarvoR9 while the connected PLC is a TarvoR7, so the device is refused and
  // counted as 1 error.
  steps.results["type"] = {1, "TarvoR9"};
  steps.record.plcModel = "TarvoR7";
  ASSERT_EQ(download.Run("AB1_line.pro", false, Check({false, false, false, true})),
            std::optional<int>(1));
  // Row 0, although the fourth device was marked: a new run starts with an empty table and adds
  // rows for marked devices alone.
  EXPECT_EQ(download.StatusWindow()->State().rows[0].status,
            " wrong plc type (device= file=TarvoR9)!");
  EXPECT_NE(host.LogText().find("but bootproject file is for TarvoR9"), std::string::npos);
}
