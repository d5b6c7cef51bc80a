// The main window offscreen: pages chosen by the settings, path selector and samples, title
// and message box titles, start-up log, details, close questions, busy display, command-line
// actions and the two small windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "test_support/qt/modal.h"
#include "test_support/qt/wait.h"
#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "transfer/drive/qt/drive_view.h"
#include "transfer/plc/qt/plc_views.h"
#include "transfer/transferlist/qt/transferlist_view.h"
#include "transfer/ui/qt/dialog_eingabe1string.h"
#include "transfer/ui/qt/kommentar_edit_fenster.h"
#include "transfer/ui/qt/text_codec.h"
#include "transfer/ui/qt/vesk_dlg.h"

using transfer::CBootprojectView;
using transfer::CDialogEingabe1String;
using transfer::CDriveView;
using transfer::CIdentView;
using transfer::CKommentarEditFenster;
using transfer::CTransferListView;
using transfer::CVeskDlg;

using tarvo_test::PumpUntil;
using tarvo_test::TempFolder;

namespace {

using tarvo_test::EnvIn;

using tarvo_test::AnswerNextBox;
using tarvo_test::OnNextModal;
using tarvo_test::SeenBox;

// The connection and transfer-list run as the command line reaches them, recorded.
struct RecordingServices : transfer::IConnectionService, transfer::ITransferListService {
  // Not owned. It stays null until Install() points it at the test's vector, and Connect(),
  // ConnectButton() and Start() dereference it unchecked, so Install() has to run before any
  // posted command is dispatched.
  std::vector<std::string>* order = nullptr;
  CVeskDlg* dlg = nullptr;
  // Optional hook run between the "connect begins" and "connect ends" entries. A test can dispatch
  // events inside it, and whatever runs there lands between the two entries in the record.
  std::function<void()> duringConnect;
  // The service the session held before Install(). Prepare() goes on to it, so the file name and
  // the close option still reach the real page while Start() is only recorded.
  transfer::ITransferListService* page = nullptr;
  int Connect(const std::string& path) override {
    order->push_back("connect begins " + path);
    if (duringConnect) duringConnect();
    order->push_back("connect ends");
    return 0;
  }
  void ConnectButton(const std::string& path) override { order->push_back("button " + path); }
  void Disconnect() override {}
  void Prepare(const std::string& file, bool close) override { page->Prepare(file, close); }
  // Set by a test after Install() to make Start() behave like a list run that ends by asking the
  // window to close.
  bool closeAfter = false;
  bool skipUserFile = false;
  bool SkipsUserFileAtClose() const override { return skipUserFile; }
  int Start() override {
    order->push_back("list");
    if (closeAfter) {
      // Set before RequestClose(), so that SkipsUserFileAtClose() already answers true whenever
      // the close asks for it.
      skipUserFile = true;
      dlg->Session().RequestClose();
    }
    return 0;
  }
  void Install(CVeskDlg& window, std::vector<std::string>& log) {
    dlg = &window;
    order = &log;
    // Read before SetTransferListService() below replaces it. In the other order `page` would be
    // this object, and Prepare() would call itself without end.
    page = window.Session().TransferListService();
    window.Session().SetConnectionService(this);
    window.Session().SetTransferListService(this);
  }
};

// A boot project page whose commands are only recorded.
struct RecordingBootPage : transfer::CBootprojectPage {
  using CBootprojectPage::CBootprojectPage;
  // Static because the page objects are made by the registered factory and the test holds no
  // pointer to them. The list outlives each window, so a test clears it before counting on its
  // content.
  static std::vector<transfer::BootCommand>& Ran() {
    static std::vector<transfer::BootCommand> ran;
    return ran;
  }
  void Run(transfer::BootCommand command) override { Ran().push_back(command); }
};

// Reads the captions from left to right, so a comparison checks the order of the pages as well as
// which ones are there.
QStringList TabCaptions(const CVeskDlg& dlg) {
  QStringList out;
  for (int i = 0; i < dlg.Tabs()->count(); ++i) out << dlg.Tabs()->tabText(i);
  return out;
}

struct MainWindow : ::testing::Test {
  TempFolder dir;
  // Declared after `dir` because members are initialised in declaration order and EnvIn() needs
  // the folder. This object exists before a test body calls Ini(), so the tests depend on the file
  // being read no earlier than Make().
  CGlobalSettings settings{EnvIn(dir)};

  void Ini(const std::string& text) { dir.Write("TarvoTransfer.ini", text); }
  // Passes false for `postStartupActions`: command-line actions run only when the test calls
  // RunCommandLineActions(), after it has put its recorders and box answers in place. A null clock
  // selects the system clock.
  std::unique_ptr<CVeskDlg> Make(transfer::StartupValues startup = {},
                                 zeldra::IClock* clock = nullptr) {
    return std::make_unique<CVeskDlg>(settings, std::move(startup), clock, false);
  }
};

}  // namespace

TEST_F(MainWindow, DefaultSettingsShowThreePagesAndTheSamples) {
  auto dlg = Make();
  EXPECT_EQ(TabCaptions(*dlg),
            (QStringList{"Identification", "Drive Parameter Set", "PLC Bootproject"}));
  EXPECT_EQ(dlg->windowTitle(), "Tarvo Transfer");
  ASSERT_EQ(dlg->PathCombo()->count(), 4);
  EXPECT_EQ(dlg->PathCombo()->itemText(1),
            "device_2 (Tarvo-PLC) : -ip 192.168.1.1 -TO2000 : SOCOMM.DLL");
  EXPECT_EQ(dlg->PathText(), "device_1 (TarvoR7) : -COM1 -r38400 -TO2000 : SERCOMM.DLL");
  // isVisibleTo() tells whether the widget would be visible if the window were shown, so hidden
  // fields can be checked without calling show().
  EXPECT_FALSE(dlg->PathEdit()->isVisibleTo(dlg.get()));
  EXPECT_EQ(dlg->StatusLabel()->text(), " --- ");
  EXPECT_EQ(dlg->ConnectButton()->text(), "Connect");
  auto* drive = dynamic_cast<CDriveView*>(dlg->Page(transfer::PageId::DriveParameter));
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->status->text(), " --- ");
  EXPECT_FALSE(drive->download->isEnabled());
  EXPECT_FALSE(drive->compare->isVisibleTo(drive));
  auto* ident = dynamic_cast<CIdentView*>(dlg->Page(transfer::PageId::Identification));
  ASSERT_NE(ident, nullptr);
  EXPECT_EQ(ident->deviceType->text(), "unknown ..");
  EXPECT_TRUE(dlg->Timer().isActive());
  EXPECT_EQ(dlg->Timer().interval(), 600);
}

TEST_F(MainWindow, StatusFieldsStartIdleOnWhiteAndTheBootPageOnActivation) {
  Ini("[General]\r\nHidePageTransferList=0\r\n");
  auto dlg = Make();
  dlg->Session().Tick();  // the status timer's first beat keeps the idle text
  auto* drive = dynamic_cast<CDriveView*>(dlg->Page(transfer::PageId::DriveParameter));
  auto* list = dynamic_cast<CTransferListView*>(dlg->Page(transfer::PageId::TransferList));
  auto* boot = dynamic_cast<CBootprojectView*>(dlg->Page(transfer::PageId::Bootproject));
  ASSERT_TRUE(drive != nullptr && list != nullptr && boot != nullptr);
  // Both parts count: the idle text and the white background in the style sheet. A field that kept
  // a success or error colour under the idle text would fail.
  const auto idle = [](const QLabel* label) {
    return label->text() == " --- " && label->styleSheet().contains("#FFFFFF");
  };
  EXPECT_TRUE(idle(dlg->StatusLabel())) << dlg->StatusLabel()->text().toStdString();
  EXPECT_TRUE(idle(drive->status));
  EXPECT_TRUE(idle(list->status));
  // Puts a result into the boot page's status before its tab is opened. The idle check at the end
  // can then pass only if activating the page has reset the field.
  dlg->Session().Host().SetStatus(transfer::kStatusBootproject, " download done",
                                  transfer::kColourSuccess);
  dlg->show();
  dlg->Tabs()->setCurrentWidget(boot);
  EXPECT_TRUE(idle(boot->status)) << boot->status->text().toStdString();
}

TEST_F(MainWindow, PageButtonsBecomePostedCommandsOfTheirLogic) {
  // Replaces the factory for this page id. It has to happen before Make(), since the window builds
  // its pages from the registered factories in its constructor.
  transfer::RegisterPage(
      {transfer::PageId::Bootproject,
       [](const CGlobalSettings& s) { return !s.HidePageBootproject; },
       [](transfer::PageContext c) { return std::make_unique<RecordingBootPage>(c); }});
  Ini("[General]\r\nHideButtonUploadBootproject=0\r\nHideButtonRemoveBootproject=0\r\n");
  auto dlg = Make();
  auto* boot = dynamic_cast<CBootprojectView*>(dlg->Page(transfer::PageId::Bootproject));
  ASSERT_NE(boot, nullptr);
  // The list is static and may hold commands from an earlier window, which would break both the
  // "queued" check and the final comparison.
  RecordingBootPage::Ran().clear();
  // The buttons are disabled until a device is connected; their signal is what counts here.
  emit boot->upload->clicked();
  emit boot->remove->clicked();
  EXPECT_TRUE(RecordingBootPage::Ran().empty()) << "queued";
  // Runs the posted commands. Until this call the clicks have only queued them, which is why the
  // list was still empty on the line before.
  QCoreApplication::processEvents();
  EXPECT_EQ(RecordingBootPage::Ran(),
            (std::vector<transfer::BootCommand>{transfer::BootCommand::Upload,
                                                transfer::BootCommand::Remove}));
  EXPECT_EQ(transfer::BootCommandFromCode(7), transfer::BootCommand::ColdStart);
  EXPECT_EQ(transfer::BootCommandFromCode(3), transfer::BootCommand::Download);
  // The registration is shared by the whole test program, so the normal page is put back.
  // Otherwise windows made by later tests would get the recording page.
  transfer::RegisterPage(
      {transfer::PageId::Bootproject,
       [](const CGlobalSettings& s) { return !s.HidePageBootproject; },
       [](transfer::PageContext c) { return std::make_unique<transfer::CBootprojectPage>(c); }});
}

TEST_F(MainWindow, HiddenPagesToolsAndIdentificationToTheRight) {
  // Combines three settings in one window: the drive page drops out, the transfer list comes in,
  // and the identification page moves from first place to last, behind even the Tools page that
  // the [ExternalTools] entry brings.
  Ini("[General]\r\nHidePageDriveParameter=1\r\nHidePageTransferList=0\r\n"
      "PlaceIdentPageToRight=1\r\n[ExternalTools]\r\n/usr/bin/true;;0;True;does nothing\r\n");
  auto dlg = Make();
  EXPECT_EQ(TabCaptions(*dlg),
            (QStringList{"PLC Bootproject", "Transfer List", "Tools", "Identification"}));
  auto* list = dynamic_cast<CTransferListView*>(dlg->Page(transfer::PageId::TransferList));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->status->text(), " --- ");
  EXPECT_EQ(list->edit->text(), "Edit Transfer List ");
}

TEST_F(MainWindow, ToolsEntryAddsAFourthPageLast) {
  // The bracketed line names the fields in order: path, arguments, disconnect, name, description.
  // The line after it is a real entry with empty arguments, "0" for disconnect and "True" as its
  // name. Together they give one Tools page.
  Ini("[ExternalTools]\r\n<Pfad>;<Argumente>;<Disconnect>;<Name>;<Beschreibung>\r\n"
      "/usr/bin/true;;0;True;nothing\r\n");
  auto dlg = Make();
  EXPECT_EQ(TabCaptions(*dlg),
            (QStringList{"Identification", "Drive Parameter Set", "PLC Bootproject", "Tools"}));
}

TEST_F(MainWindow, CaptionNamesTheWindowAndTheMessageBoxes) {
  Ini("[General]\r\nCaption=Line 3 Service\r\n");
  auto dlg = Make();
  EXPECT_EQ(dlg->windowTitle(), "Line 3 Service");
  SeenBox seen;
  // Armed before the call, because a modal message box blocks inside Error() until it is answered;
  // code after the call would come too late.
  AnswerNextBox(QMessageBox::Ok, &seen);
  dlg->Host().Error("File error !\nx");
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.title, "Line 3 Service");
  EXPECT_EQ(seen.text, "File error !\nx");
}

TEST_F(MainWindow, StartUpLogAndDetails) {
  auto dlg = Make();
  const QString log = dlg->LogView()->toPlainText();
  EXPECT_TRUE(log.startsWith("\nHOME=" + QString::fromStdString(dir.Path()) +
                             "\nINI=" + QString::fromStdString(dir.File("TarvoTransfer.ini"))))
      << log.toStdString();
  EXPECT_TRUE(log.contains("\nINI-File not found.\nSET-File not found.\n============="));
  // The first line break of the stored text is CR at index 0 and LF at index 1, so find() gives 1.
  // The view above shows the same break as a single "\n".
  EXPECT_EQ(dlg->Host().LogText().find('\n'), 1u) << "the stored log keeps CR LF";

  EXPECT_FALSE(dlg->DetailsShown());
  EXPECT_FALSE(dlg->LogView()->isVisibleTo(dlg.get()));
  EXPECT_EQ(dlg->DetailsButton()->text(), ">> Details");
  // Kept to prove that hiding the log gives back exactly the starting height, so that repeated
  // toggling does not make the window creep.
  const int compact = dlg->height();
  QTest::mouseClick(dlg->DetailsButton(), Qt::LeftButton);
  EXPECT_TRUE(dlg->LogView()->isVisibleTo(dlg.get()));
  EXPECT_EQ(dlg->DetailsButton()->text(), "<< Details");
  EXPECT_GT(dlg->height(), compact);
  QTest::mouseClick(dlg->DetailsButton(), Qt::LeftButton);
  EXPECT_FALSE(dlg->LogView()->isVisibleTo(dlg.get()));
  EXPECT_EQ(dlg->height(), compact);

  // AppendLine() starts a new line and Append() continues the current one, so the two calls end up
  // as "\nstep one done".
  dlg->Host().AppendLine("step one");
  dlg->Host().Append(" done");
  EXPECT_TRUE(dlg->LogView()->toPlainText().endsWith("\nstep one done"));
  // The CR arrives alone and its LF opens the next append. The view has to join them across the
  // calls: treating each as a line end would put an empty line between "done" and "next".
  dlg->Host().Append("\r");
  dlg->Host().Append("\nnext");
  EXPECT_TRUE(dlg->LogView()->toPlainText().endsWith("\nstep one done\nnext"))
      << "a line end split over two appends is one line end";
}

TEST_F(MainWindow, SamplesAreWrittenToTheUserFileAtExit) {
  auto dlg = Make();
  // No box answer is armed: with an idle channel and no download the close has to pass without a
  // question. A successful close also stops the status timer and writes the user file checked
  // below.
  EXPECT_TRUE(dlg->TryClose());
  EXPECT_FALSE(dlg->Timer().isActive());
  const std::string set = dir.Read("TarvoTransfer.set");
  EXPECT_NE(set.find("[Comm-Pathes]\r\n"
                     "device_1 (TarvoR7) : -COM1 -r38400 -TO2000 : SERCOMM.DLL\r\n"
                     "device_2 (Tarvo-PLC) : -ip 192.168.1.1 -TO2000 : SOCOMM.DLL\r\n"
                     "device_3 (TarvoR7) : -ip 192.168.1.1 -TO2000 -p10001 : SOCOMM.DLL\r\n"
                     "device_4 (TarvoS2) : -COM1 -r9600 -TO4000 : SERCOMM.DLL\r\n"),
            std::string::npos)
      << set;
}

TEST_F(MainWindow, CloseWithABusyChannel) {
  auto dlg = Make();
  dlg->show();
  // A channel user holds the token: the channel counts as busy.
  auto hold = dlg->Session().Token().TryAcquire("watch list");
  SeenBox seen;
  AnswerNextBox(QMessageBox::No, &seen);
  EXPECT_FALSE(dlg->TryClose());
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.text,
            "Do you really want to abort ?\nOperations still in progress will be abortet !");
  EXPECT_TRUE(dlg->isVisible()) << "No keeps the window";
  EXPECT_TRUE(dlg->Timer().isActive());
  // A refused close leaves no trace: the timer goes on and the user file is not written, so saving
  // comes only after the questions have been passed.
  EXPECT_FALSE(dir.Exists("TarvoTransfer.set"));

  // The user goes on to close: the window waits hidden until the channel user is done.
  QTimer::singleShot(100, dlg.get(), [&] { hold->Release(); });
  AnswerNextBox(QMessageBox::Yes, nullptr);
  // Returns only when the close is through. The release therefore had to be scheduled beforehand,
  // and it fires from the events dispatched while this call waits for the token.
  EXPECT_TRUE(dlg->TryClose());
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_TRUE(dir.Exists("TarvoTransfer.set"));
}

TEST_F(MainWindow, CloseDuringABootProjectDownload) {
  auto dlg = Make();
  dlg->show();
  dlg->Session().BootProject()->SetDownloadInProgress(true);
  SeenBox seen;
  AnswerNextBox(QMessageBox::No, &seen);
  // Escape reaches the dialog's reject(), which in a plain QDialog would hide the window at once.
  // Here it leads to the close question, and "No" leaves both the download flag and the dialog
  // result untouched.
  QTest::keyClick(dlg.get(), Qt::Key_Escape);
  EXPECT_EQ(seen.text,
            "Do you really want to abort ?\nMaybe the plc remains without bootproject !");
  EXPECT_TRUE(dlg->Session().BootProject()->DownloadInProgress());
  EXPECT_EQ(dlg->result(), 0);
  AnswerNextBox(QMessageBox::Yes, nullptr);
  QTest::keyClick(dlg.get(), Qt::Key_Return);
  // "Yes" clears the download flag as part of the close, so the abandoned download no longer
  // counts as running.
  EXPECT_FALSE(dlg->Session().BootProject()->DownloadInProgress());
  EXPECT_EQ(dlg->result(), QDialog::Accepted) << "Enter leads to the same check and closes";
  EXPECT_TRUE(dir.Exists("TarvoTransfer.set"));
}

TEST_F(MainWindow, CloseDuringAnOperationWaitsForItToReturn) {
  auto dlg = Make();
  dlg->show();
  dlg->Session().BootProject()->SetDownloadInProgress(true);
  AnswerNextBox(QMessageBox::Yes, nullptr);
  // Fires from within the loop below, so TryClose() runs nested in the running operation. The box
  // answer is armed before it because the question appears during that nested call.
  QTimer::singleShot(20, dlg.get(), [&] { dlg->TryClose(); });
  // An operation that dispatches events between its steps, as a download does.
  int steps = 0;
  // PumpEvents() returning false is the signal to stop. The limit of 2000 rounds, each waiting 2
  // ms at most, turns a signal that never comes into a failed check after about four seconds
  // instead of a hang.
  while (steps < 2000 && dlg->Host().PumpEvents()) {
    ++steps;
    dlg->Host().WaitEvents(std::chrono::milliseconds(2));
  }
  EXPECT_LT(steps, 2000) << "the pump told the operation to stop";
  EXPECT_TRUE(dlg->ClosePending());
  EXPECT_TRUE(dlg->isVisible()) << "nothing is closed under the running operation";
  EXPECT_FALSE(dir.Exists("TarvoTransfer.set"));
  // The loop above has returned, so the pending close can now complete. It needs further event
  // dispatching to do so, hence the pump with a time limit instead of a direct check.
  EXPECT_TRUE(PumpUntil([&] { return !dlg->isVisible(); }, 5000));
  EXPECT_FALSE(dlg->ClosePending());
  EXPECT_FALSE(dlg->Timer().isActive());
  EXPECT_TRUE(dir.Exists("TarvoTransfer.set"));
}

TEST_F(MainWindow, BusyDisplayTurnsAndIsThrottled) {
  // Declared before the window, which keeps a reference to it, so that the clock is destroyed
  // after the window.
  zeldra::ManualClock clock;
  auto dlg = Make({}, &clock);
  auto& busy = dlg->Session().Busy();
  busy.Reset();
  EXPECT_TRUE(busy.Step("download"));
  EXPECT_EQ(dlg->StatusLabel()->text(), "download  |");
  clock.Advance(std::chrono::milliseconds(200));
  // Only 200 ms have passed since the last drawing, so the step is skipped and the text stays. The
  // return value tells whether the step was drawn.
  EXPECT_FALSE(busy.Step("download"));
  EXPECT_EQ(dlg->StatusLabel()->text(), "download  |");
  // Makes 251 ms since the first drawing, and the next sign appears. The skipped step at 200 ms
  // did not restart the interval: counted from there only 51 ms would have passed, less than the
  // 200 ms that were just too short.
  clock.Advance(std::chrono::milliseconds(51));
  busy.Step("download");
  EXPECT_EQ(dlg->StatusLabel()->text(), "download  /");
  clock.Advance(std::chrono::milliseconds(300));
  busy.Step("download");
  clock.Advance(std::chrono::milliseconds(300));
  busy.Step("download");
  // Drawn at 0, 251, 551 and 851 ms: the first gave "|", the second "/", and the fourth gives "\".
  // The third sign is passed over unchecked.
  EXPECT_EQ(dlg->StatusLabel()->text(), "download  \\");
}

// The command-line actions of the window: connection first, then the transfer list when its
// page is shown; what the message box says, what runs in which order, where the window ends.
TEST(MainWindowCommandLine, ConnectsFirstThenStartsTheList) {
  // These are the sample paths at index 0 and 2 of the selector. They are available in each case
  // because no case puts paths of its own into the settings.
  const std::string first = "device_1 (TarvoR7) : -COM1 -r38400 -TO2000 : SERCOMM.DLL";
  const std::string third = "device_3 (TarvoR7) : -ip 192.168.1.1 -TO2000 -p10001 : SOCOMM.DLL";
  struct Case {
    const char* name;
    const char* ini;  // null: no settings file (the list page is hidden by default)
    // Zero-based index into the path list: 2 selects "device_3", and 9 lies beyond the four
    // samples, so the selection stays on the first path and nothing connects.
    int connectIndex;
    bool txlClose;
    std::string box;                 // the start-up message box; empty: not looked at
    std::vector<std::string> order;  // what ran, once the posted commands ran
    std::string path;                // the path field after the actions
    // Also decides which checks apply: the page's own fields when true, otherwise a missing page,
    // an unchanged tab and a plain close.
    bool listRuns;                   // the list page is shown, current and set to run
  };
  const std::vector<Case> cases = {
      {"connection, then the list",
       "[General]\r\nHidePageTransferList=0\r\n",
       2,
       true,
       "AutoStart=2\n" + third,
       {"connect begins " + third, "connect ends", "list"},
       third,
       true},
      {"an index beyond the list only tells so",
       nullptr,
       9,
       false,
       "AutoStart=9\nnot found / exceeds list.",
       {},
       first,
       false},
      {"list options do nothing with the page hidden",
       "[General]\r\nHidePageTransferList=1\r\n",
       0,
       true,
       "",
       {"connect begins " + first, "connect ends"},
       first,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, so a user file written when one case closes its window cannot
    // feed paths or settings to the next.
    TempFolder dir;
    if (c.ini != nullptr) dir.Write("TarvoTransfer.ini", c.ini);
    CGlobalSettings settings{EnvIn(dir)};
    transfer::StartupValues startup;
    startup.connectIndex = c.connectIndex;
    startup.txlFile = "/data/line3.lst";
    startup.txlStart = true;
    startup.txlClose = c.txlClose;
    auto dlg = std::make_unique<CVeskDlg>(settings, std::move(startup), nullptr, false);
    if (!c.listRuns) {
      // A page hidden by the settings is not created at all, so callers of Page() have to expect
      // null for it.
      EXPECT_EQ(dlg->Page(transfer::PageId::TransferList), nullptr);
    }
    std::vector<std::string> order;
    RecordingServices services;
    services.Install(*dlg, order);
    SeenBox seen;
    // Armed even for the case whose text is not compared, because the automatic connection shows
    // its message there as well and would block without an answer.
    AnswerNextBox(QMessageBox::Ok, &seen);
    dlg->RunCommandLineActions();
    if (!c.box.empty()) {
      EXPECT_EQ(seen.text.toStdString(), c.box);
    }
    // RunCommandLineActions() only queues the connection and the list run. The tab, the file field
    // and the path checked below are already set when it returns, before either command has run.
    EXPECT_TRUE(order.empty()) << "commands are posted";
    if (c.listRuns) {
      auto* list = dynamic_cast<CTransferListView*>(dlg->Page(transfer::PageId::TransferList));
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(dlg->Tabs()->currentWidget(), list);
      EXPECT_EQ(list->listFile->text(), "/data/line3.lst");
      // Shows that the close option travelled from the start-up values through the recorder's
      // Prepare() to the real page.
      EXPECT_EQ(dlg->Session()
                    .PageAs<transfer::CTransferListPage>(transfer::PageId::TransferList)
                    ->closeAfterRun,
                c.txlClose);
    }
    EXPECT_EQ(dlg->PathText(), c.path);
    QCoreApplication::processEvents();
    EXPECT_EQ(order, c.order);
    if (!c.listRuns) {
      EXPECT_EQ(dlg->Tabs()->currentIndex(), 0);
      // No answer is armed, so the close must pass without a question. The last case sets txlClose
      // although its page is hidden, and that must not affect a close made by hand.
      EXPECT_TRUE(dlg->TryClose()) << "no close after a list run that never started";
    }
  }
}

TEST_F(MainWindow, AListRunThatAsksToCloseClosesWithoutTheUserFile) {
  Ini("[General]\r\nHidePageTransferList=0\r\n");
  transfer::StartupValues startup;
  startup.txlFile = "/data/line3.lst";
  startup.txlStart = true;
  startup.txlClose = true;
  auto dlg = Make(startup);
  dlg->show();
  std::vector<std::string> order;
  RecordingServices services;
  services.Install(*dlg, order);
  // Makes the recorded Start() set its skip flag and call RequestClose(), which is the state a
  // finished list run leaves behind.
  services.closeAfter = true;
  dlg->RunCommandLineActions();
  EXPECT_TRUE(PumpUntil([&] { return !dlg->isVisible(); }, 5000));
  // No connect index was given, so no connection is attempted and no start-up box has to be
  // answered: the list is the only command that runs.
  EXPECT_EQ(order, std::vector<std::string>{"list"});
  EXPECT_EQ(dlg->result(), QDialog::Accepted);
  // The close asked SkipsUserFileAtClose() and got true, so nothing is saved, unlike a close by
  // hand, which writes this file.
  EXPECT_FALSE(dir.Exists("TarvoTransfer.set"));
}

TEST_F(MainWindow, ACommandPostedDuringAnOperationNeverRuns) {
  Ini("[General]\r\nHidePageTransferList=0\r\n");
  transfer::StartupValues startup;
  startup.connectIndex = 0;
  startup.txlFile = "/data/line3.lst";
  startup.txlStart = true;
  auto dlg = Make(startup);
  std::vector<std::string> order;
  RecordingServices services;
  services.Install(*dlg, order);
  // The connection dispatches events between its steps, as a real one does. Meanwhile the
  // connect button is disabled, and the command it would post is dropped with a log line,
  // never run once the connection has ended.
  bool buttonEnabled = true;
  services.duringConnect = [&] {
    buttonEnabled = dlg->ConnectButton()->isEnabled();
    // Posts the button command from an event dispatched inside the connection. Calling it directly
    // from the hook would not show what happens to a press that arrives while the operation is
    // pumping events.
    QTimer::singleShot(0, dlg.get(), [&] { dlg->Session().PostConnectButton(); });
    // Thirty rounds of pumping with waits of up to 2 ms give the zero-delay timer above ample
    // chance to fire before the connection ends.
    for (int i = 0; i < 30; ++i) {
      dlg->Host().PumpEvents();
      dlg->Host().WaitEvents(std::chrono::milliseconds(2));
    }
  };
  AnswerNextBox(QMessageBox::Ok, nullptr);
  dlg->RunCommandLineActions();
  // Three entries are expected: the begin and end of the connection, then the list. The list was
  // requested before the connection began, so unlike the button press it is still carried out.
  PumpUntil([&] { return order.size() >= 3; }, 5000);
  // A dropped command that was merely delayed would show up in this time as a fourth entry and
  // fail the size check.
  QTest::qWait(200);  // nothing else runs meanwhile
  EXPECT_FALSE(buttonEnabled);
  EXPECT_TRUE(dlg->ConnectButton()->isEnabled()) << "enabled again afterwards";
  ASSERT_EQ(order.size(), 3u) << "the button posted during the connection never runs";
  EXPECT_EQ(order[1], "connect ends");
  EXPECT_EQ(order[2], "list");
  EXPECT_NE(dlg->Host().LogText().find("busy, command ignored: Connect"), std::string::npos)
      << dlg->Host().LogText();
}

TEST(SmallWindows, OneLineInputAndCommentWindow) {
  // The handler has to be set before Ask(), which runs the dialog modally and returns only once
  // the handler has accepted or rejected it.
  OnNextModal([](QWidget* w) {
    auto* dlg = dynamic_cast<CDialogEingabe1String*>(w);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "Flash file");
    dlg->Edit()->setText("CAM01.SK");
    dlg->accept();
  });
  EXPECT_EQ(CDialogEingabe1String::Ask(nullptr, "Flash file", "8.3 name:", "cam01.sk"),
            std::optional<std::string>("CAM01.SK"));
  // Rejecting gives no value, even though the field still holds the preset "x". Callers can
  // therefore tell Cancel from an entered text.
  OnNextModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  EXPECT_EQ(CDialogEingabe1String::Ask(nullptr, "t", "p", "x"), std::nullopt);

  // An empty title falls back to the window's own one. The text is read back with CR LF although
  // the editor works with bare line feeds.
  CKommentarEditFenster readOnly("", "hint", "line 1\r\nline 2", false);
  EXPECT_EQ(readOnly.windowTitle(), CKommentarEditFenster::kOwnTitle);
  EXPECT_TRUE(readOnly.Edit()->isReadOnly());
  EXPECT_EQ(readOnly.Text(), "line 1\r\nline 2");
  // The literal is split after \xa0 because a hex escape takes in every hex digit that follows,
  // and "b" is one. The bytes are Windows-1252: 0xA0 is the no-break space and 0x80 the euro sign.
  CKommentarEditFenster noBreak("t", "hint",
                                "a\xa0"
                                "b\r\n\x80",
                                true);
  EXPECT_EQ(noBreak.Text(),
            "a\xa0"
            "b\r\n\x80")
      << "a no-break space stays one";
  OnNextModal([](QWidget* w) {
    auto* dlg = dynamic_cast<CKommentarEditFenster*>(w);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "Upload comment");
    EXPECT_FALSE(dlg->Edit()->isReadOnly());
    // The editor gets UTF-8 and a bare line feed. Show() returns Windows-1252 with CR LF, so the
    // two bytes C3 A4 come back as the single byte E4.
    dlg->Edit()->setPlainText("M\xc3\xa4rz\nok");
    dlg->accept();
  });
  EXPECT_EQ(CKommentarEditFenster::Show(nullptr, "Upload comment", "hint", "", true),
            std::optional<std::string>("M\xe4rz\r\nok"));

  // By keyboard: Tab leaves the text (no TAB in the comment) for OK, Enter accepts.
  OnNextModal([](QWidget* w) {
    auto* dlg = dynamic_cast<CKommentarEditFenster*>(w);
    // Checked by hand instead of with ASSERT_NE, so that an unexpected window is also closed and
    // Show() can return; a bare return would leave it open.
    if (dlg == nullptr) {
      ADD_FAILURE() << "no comment window";
      w->close();
      return;
    }
    dlg->Edit()->setFocus();
    // Moves behind the preset text, so the typed " set" is appended: ";speed 1500" becomes ";speed
    // 1500 set".
    dlg->Edit()->moveCursor(QTextCursor::End);
    QTest::keyClicks(dlg->Edit(), " set");
    QTest::keyClick(dlg->Edit(), Qt::Key_Tab);
    auto* ok = qobject_cast<QPushButton*>(QApplication::focusWidget());
    EXPECT_NE(ok, nullptr) << "the focus is on a button";
    if (ok != nullptr) {
      EXPECT_EQ(ok->text().toStdString(), "OK");
      QTest::keyClick(ok, Qt::Key_Return);
    }
    // Way out if Enter did not accept: the window is rejected so that Show() returns and the
    // comparison below fails, instead of the test hanging.
    if (dlg->isVisible()) dlg->reject();
  });
  EXPECT_EQ(CKommentarEditFenster::Show(nullptr, "", "hint", ";speed 1500", true),
            std::optional<std::string>(";speed 1500 set"));
}

TEST(QtHostFiles, FiltersStartFolderAndSaveName) {
  // The input holds pairs of text and patterns separated by "|". Patterns split by ";" come out
  // split by spaces, as Qt wants them, and are put in brackets after the text unless the text
  // already shows them.
  EXPECT_EQ(transfer::ToQtNameFilters("Boot project (*.pro)|*.pro|Projects|*.p01;*.p02||"),
            "Boot project (*.pro);;Projects (*.p01 *.p02)")
      << "a text that shows its pattern shows it once";
  EXPECT_EQ(transfer::ToQtNameFilters(""), "");

  TempFolder dir;
  dir.Write("old.pro", "x");
  QWidget parent;
  transfer::CQtHost host(&parent);
  QStringList filters;
  QString folder;
  OnNextModal([&](QWidget* w) {
    auto* dlg = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dlg, nullptr);
    filters = dlg->nameFilters();
    // absolutePath() has no slash at the end, while the folder paths it is compared with do, so
    // one is added.
    folder = dlg->directory().absolutePath() + "/";
    tarvo_test::TypeFileName(dlg, "new");
    // QFileDialog declares accept() protected, but it is public in QDialog. The call through the
    // base is virtual and still runs the file dialog's own version.
    static_cast<QDialog*>(dlg)->accept();
  });
  transfer::FileRequest request;
  request.startFolder = dir.Path();
  request.filter = "Boot project|*.pro||";
  request.defaultExtension = "pro";
  auto chosen = host.ChooseSaveFile(request);
  EXPECT_EQ(filters, QStringList{"Boot project (*.pro)"});
  EXPECT_EQ(folder.toStdString(), dir.Path());
  // Only "new" was typed; the ".pro" comes from the request's default extension.
  EXPECT_EQ(chosen, std::optional<std::string>(dir.File("new.pro")));

  OnNextModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  EXPECT_EQ(host.ChooseOpenFile(request), std::nullopt);

  // A name outside ASCII in a folder outside ASCII: the chosen path is the name as stored on
  // disk, so the file opens; the start folder is found on disk too.
  const std::string umlautFolder = dir.Path() +
                                   "Pr\xc3\xbc"
                                   "fung/";
  std::filesystem::create_directories(umlautFolder);
  { std::ofstream(umlautFolder + "M\xc3\xbcller.pro") << "x"; }
  OnNextModal([&](QWidget* w) {
    auto* dlg = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dlg, nullptr);
    folder = dlg->directory().absolutePath() + "/";
    // The full name: the dialog's file list may not have read the new folder yet.
    tarvo_test::TypeFileName(dlg, QString::fromUtf8((umlautFolder + "M\xc3\xbcller.pro").c_str()));
    static_cast<QDialog*>(dlg)->accept();
  });
  transfer::FileRequest open;
  open.startFolder = umlautFolder;
  chosen = host.ChooseOpenFile(open);
  EXPECT_EQ(folder, QString::fromUtf8(umlautFolder.c_str()));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, umlautFolder + "M\xc3\xbcller.pro");
  // Opening the returned path proves that its bytes match the name on disk, which comparing
  // strings alone would not show.
  EXPECT_TRUE(std::ifstream(*chosen).good());
}

TEST(QtHostProgress, CancelAbortsTheNextStep) {
  QWidget parent;
  transfer::CQtHost host(&parent);
  host.BeginProgress("Upload", 10);
  EXPECT_TRUE(host.StepProgress(1, "block 1"));
  auto* dlg = parent.findChild<QProgressDialog*>("transferProgress");
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->value(), 1);
  // Cancelling does not interrupt anything by itself. The next StepProgress() returns false, and
  // the running operation has to act on that.
  dlg->cancel();
  EXPECT_FALSE(host.StepProgress(2, "block 2"));
  // Takes the dialog away from its parent, so `dlg` must not be used after this call.
  host.EndProgress();
  EXPECT_EQ(parent.findChild<QProgressDialog*>("transferProgress"), nullptr);
  host.SetQuitRequested(true);
  EXPECT_FALSE(host.PumpEvents());
}

TEST(QtHostProgress, RepaintsAtAHumanRateAndAtTheEnd) {
  QWidget parent;
  zeldra::ManualClock clock;
  transfer::CQtHost host(&parent, &clock);
  host.BeginProgress("Download", 1000);
  auto* dlg = parent.findChild<QProgressDialog*>("transferProgress");
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(host.StepProgress(1, "block 1"));
  EXPECT_EQ(dlg->value(), 1) << "the first step is shown";
  // These 49 steps advance the clock by 49 ms in all, less than the repaint interval, so the bar
  // and label stay at block 1. Each step still returns true: a skipped repaint is not a cancel.
  for (int i = 2; i <= 50; ++i) {
    clock.Advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(host.StepProgress(i, "block " + std::to_string(i)));
  }
  EXPECT_EQ(dlg->value(), 1) << "no repaint per frame";
  EXPECT_EQ(dlg->labelText(), "block 1");
  // Advancing by the constant itself makes the next step due whatever its value, so this part
  // holds if the interval is changed.
  clock.Advance(transfer::CQtHost::kProgressRepaint);
  EXPECT_TRUE(host.StepProgress(51, "block 51"));
  EXPECT_EQ(dlg->value(), 51);
  EXPECT_EQ(dlg->labelText(), "block 51");
  host.SetProgressResult("done");
  // The clock has not moved since block 51, so the final state bypasses the throttle; otherwise a
  // short last stretch would leave the bar at 51 of 1000.
  EXPECT_EQ(dlg->value(), dlg->maximum()) << "the end is shown at once";
  host.EndProgress();
}

TEST(TextCodec, Windows1252RoundTrip) {
  std::string all;
  // Covers each byte except 0, including the few that Windows-1252 leaves unassigned, such as
  // 0x81. They too have to survive the way to Unicode and back.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(transfer::ToCp1252(transfer::FromCp1252(all)), all);
  EXPECT_EQ(transfer::FromCp1252("\x80 \xe4"), QString::fromUtf8("\xe2\x82\xac \xc3\xa4"));
  // A character with no place in Windows-1252 becomes "?", so this direction can lose text.
  EXPECT_EQ(transfer::ToCp1252(QString::fromUtf8("\xe2\x98\x83")), "?");
  EXPECT_EQ(transfer::ToCp1252(QString::fromUtf8("a\xf0\x9f\x94\xa7"
                                                 "b")),
            "a?b")
      << "one character beyond the first plane is one '?'";
}
