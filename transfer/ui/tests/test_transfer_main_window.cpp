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
#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "transfer/ui/qt/dialog_eingabe1string.h"
#include "transfer/ui/qt/kommentar_edit_fenster.h"
#include "transfer/ui/qt/property_pages.h"
#include "transfer/ui/qt/text_codec.h"
#include "transfer/ui/qt/vesk_dlg.h"
#include "transfer/ui/tests/temp_folder.h"

using transfer::testing::TempFolder;

namespace {

SettingsEnvironment EnvIn(const TempFolder& dir) {
  SettingsEnvironment env;
  env.programFolder = dir.Path();
  env.getEnv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  return env;
}

// What a scheduled answer saw.
struct SeenBox {
  bool shown = false;
  QString title;
  QString text;
};

// Waits (up to about 5 s) for the next modal window and lets `act` handle it.
void OnNextModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer();
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr || ++*tries > 500) {
      timer->stop();
      timer->deleteLater();
      if (modal != nullptr) act(modal);
    }
  });
  timer->start(10);
}

// Answers the next message box with `button` and records its title and text.
void AnswerNextBox(QMessageBox::StandardButton button, SeenBox* seen) {
  OnNextModal([button, seen](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box == nullptr) return;
    if (seen != nullptr) {
      seen->shown = true;
      seen->title = box->windowTitle();
      seen->text = box->text();
    }
    box->button(button)->click();
  });
}

QStringList TabCaptions(const CVeskDlg& dlg) {
  QStringList out;
  for (int i = 0; i < dlg.Tabs()->count(); ++i) out << dlg.Tabs()->tabText(i);
  return out;
}

struct MainWindow : ::testing::Test {
  TempFolder dir;
  CGlobalSettings settings{EnvIn(dir)};

  void Ini(const std::string& text) { dir.Write("TarvoTransfer.ini", text); }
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
  EXPECT_FALSE(dlg->PathEdit()->isVisibleTo(dlg.get()));
  EXPECT_EQ(dlg->StatusLabel()->text(), " --- ");
  EXPECT_EQ(dlg->ConnectButton()->text(), "Connect");
  auto* drive = static_cast<CPropertyPageDrive*>(dlg->Page(transfer::PageId::DriveParameter));
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->status->text(), " --- ");
  EXPECT_FALSE(drive->download->isEnabled());
  EXPECT_FALSE(drive->compare->isVisibleTo(drive));
  auto* ident = static_cast<CPropertyPageIdent*>(dlg->Page(transfer::PageId::Identification));
  EXPECT_EQ(ident->deviceType->text(), "unknown ..");
  EXPECT_TRUE(dlg->Timer().isActive());
  EXPECT_EQ(dlg->Timer().interval(), 600);
  EXPECT_EQ(ident->MainWindow(), dlg.get());

  auto* boot = static_cast<CPropertyPageBootpro*>(dlg->Page(transfer::PageId::Bootproject));
  std::vector<int> codes;
  dlg->onBootprojectCommand = [&](int code) { codes.push_back(code); };
  boot->postCommand(5);
  boot->postCommand(1);
  EXPECT_TRUE(codes.empty()) << "queued";
  QCoreApplication::processEvents();
  EXPECT_EQ(codes, (std::vector<int>{5, 1}));
}

TEST_F(MainWindow, HiddenPagesToolsAndIdentificationToTheRight) {
  Ini("[General]\r\nHidePageDriveParameter=1\r\nHidePageTransferList=0\r\n"
      "PlaceIdentPageToRight=1\r\n[ExternalTools]\r\n/usr/bin/true;;0;True;does nothing\r\n");
  auto dlg = Make();
  EXPECT_EQ(TabCaptions(*dlg),
            (QStringList{"PLC Bootproject", "Transfer List", "Tools", "Identification"}));
  auto* list = static_cast<CPropertyPageTransferList*>(dlg->Page(transfer::PageId::TransferList));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->status->text(), " --- ");
  EXPECT_EQ(list->edit->text(), "Edit Transfer List ");
}

TEST_F(MainWindow, ToolsEntryAddsAFourthPageLast) {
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
  EXPECT_EQ(dlg->Host().LogText().find('\n'), 1u) << "the stored log keeps CR LF";

  EXPECT_FALSE(dlg->DetailsShown());
  EXPECT_FALSE(dlg->LogView()->isVisibleTo(dlg.get()));
  EXPECT_EQ(dlg->DetailsButton()->text(), ">> Details");
  const int compact = dlg->height();
  QTest::mouseClick(dlg->DetailsButton(), Qt::LeftButton);
  EXPECT_TRUE(dlg->LogView()->isVisibleTo(dlg.get()));
  EXPECT_EQ(dlg->DetailsButton()->text(), "<< Details");
  EXPECT_GT(dlg->height(), compact);
  QTest::mouseClick(dlg->DetailsButton(), Qt::LeftButton);
  EXPECT_FALSE(dlg->LogView()->isVisibleTo(dlg.get()));
  EXPECT_EQ(dlg->height(), compact);

  dlg->Host().AppendLine("step one");
  dlg->Host().Append(" done");
  EXPECT_TRUE(dlg->LogView()->toPlainText().endsWith("\nstep one done"));
  dlg->Host().Append("\r");
  dlg->Host().Append("\nnext");
  EXPECT_TRUE(dlg->LogView()->toPlainText().endsWith("\nstep one done\nnext"))
      << "a line end split over two appends is one line end";
}

TEST_F(MainWindow, SamplesAreWrittenToTheUserFileAtExit) {
  auto dlg = Make();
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
  int polls = 0;
  bool busy = true;
  dlg->busyProbe = [&] {
    ++polls;
    return busy;
  };
  SeenBox seen;
  AnswerNextBox(QMessageBox::No, &seen);
  EXPECT_FALSE(dlg->TryClose());
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.text,
            "Do you really want to abort ?\nOperations still in progress will be abortet !");
  EXPECT_TRUE(dlg->isVisible()) << "No keeps the window";
  EXPECT_TRUE(dlg->Timer().isActive());
  EXPECT_FALSE(dir.Exists("TarvoTransfer.set"));

  dlg->busyProbe = [&] {
    if (++polls > 5) busy = false;
    return busy;
  };
  AnswerNextBox(QMessageBox::Yes, nullptr);
  EXPECT_TRUE(dlg->TryClose());
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_TRUE(dir.Exists("TarvoTransfer.set"));
}

TEST_F(MainWindow, CloseDuringABootProjectDownload) {
  auto dlg = Make();
  dlg->show();
  dlg->Logic().bootDownloadInProgress = true;
  SeenBox seen;
  AnswerNextBox(QMessageBox::No, &seen);
  QTest::keyClick(dlg.get(), Qt::Key_Escape);
  EXPECT_EQ(seen.text,
            "Do you really want to abort ?\nMaybe the plc remains without bootproject !");
  EXPECT_TRUE(dlg->Logic().bootDownloadInProgress);
  EXPECT_EQ(dlg->result(), 0);
  AnswerNextBox(QMessageBox::Yes, nullptr);
  QTest::keyClick(dlg.get(), Qt::Key_Return);
  EXPECT_FALSE(dlg->Logic().bootDownloadInProgress);
  EXPECT_EQ(dlg->result(), QDialog::Accepted) << "Enter leads to the same check and closes";
  EXPECT_TRUE(dir.Exists("TarvoTransfer.set"));
}

TEST_F(MainWindow, CloseDuringAnOperationWaitsForItToReturn) {
  auto dlg = Make();
  dlg->show();
  dlg->Logic().bootDownloadInProgress = true;
  AnswerNextBox(QMessageBox::Yes, nullptr);
  QTimer::singleShot(20, dlg.get(), [&] { dlg->TryClose(); });
  // An operation that dispatches events between its steps, as a download does.
  int steps = 0;
  while (steps < 2000 && dlg->Host().PumpEvents()) {
    ++steps;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_LT(steps, 2000) << "the pump told the operation to stop";
  EXPECT_TRUE(dlg->ClosePending());
  EXPECT_TRUE(dlg->isVisible()) << "nothing is closed under the running operation";
  EXPECT_FALSE(dir.Exists("TarvoTransfer.set"));
  for (int i = 0; i < 50 && dlg->isVisible(); ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_FALSE(dlg->ClosePending());
  EXPECT_FALSE(dlg->Timer().isActive());
  EXPECT_TRUE(dir.Exists("TarvoTransfer.set"));
}

TEST_F(MainWindow, BusyDisplayTurnsAndIsThrottled) {
  zeldra::ManualClock clock;
  auto dlg = Make({}, &clock);
  dlg->BeginProgress(10);
  EXPECT_TRUE(dlg->StepProgress(1, "download"));
  EXPECT_EQ(dlg->StatusLabel()->text(), "download  |");
  clock.Advance(std::chrono::milliseconds(200));
  EXPECT_TRUE(dlg->StepProgress(2, "download")) << "always continue";
  EXPECT_EQ(dlg->StatusLabel()->text(), "download  |");
  clock.Advance(std::chrono::milliseconds(51));
  dlg->StepProgress(3, "download");
  EXPECT_EQ(dlg->StatusLabel()->text(), "download  /");
  clock.Advance(std::chrono::milliseconds(300));
  dlg->StepProgress(4, "download");
  clock.Advance(std::chrono::milliseconds(300));
  dlg->StepProgress(5, "download");
  EXPECT_EQ(dlg->StatusLabel()->text(), "download  \\");
  dlg->EndProgress();
}

TEST_F(MainWindow, CommandLineConnectsFirstThenStartsTheList) {
  Ini("[General]\r\nHidePageTransferList=0\r\n");
  transfer::StartupValues startup;
  startup.connectIndex = 2;
  startup.txlFile = "/data/line3.lst";
  startup.txlStart = true;
  startup.txlClose = true;
  auto dlg = Make(startup);
  std::vector<std::string> order;
  dlg->onConnect = [&] { order.push_back("connect " + dlg->PathText()); };
  dlg->onTransferListStart = [&] { order.push_back("list"); };
  SeenBox seen;
  AnswerNextBox(QMessageBox::Ok, &seen);
  dlg->RunCommandLineActions();
  EXPECT_EQ(seen.text,
            "AutoStart=2\ndevice_3 (TarvoR7) : -ip 192.168.1.1 -TO2000 -p10001 : SOCOMM.DLL");
  EXPECT_TRUE(order.empty()) << "commands are posted";
  auto* list = static_cast<CPropertyPageTransferList*>(dlg->Page(transfer::PageId::TransferList));
  EXPECT_EQ(dlg->Tabs()->currentWidget(), list);
  EXPECT_EQ(list->listFile->text(), "/data/line3.lst");
  EXPECT_TRUE(list->closeAfterRun);
  QCoreApplication::processEvents();
  EXPECT_EQ(order, (std::vector<std::string>{
                       "connect device_3 (TarvoR7) : -ip 192.168.1.1 -TO2000 -p10001 : SOCOMM.DLL",
                       "list"}));
}

TEST_F(MainWindow, ConnectIndexBeyondTheListOnlyTellsSo) {
  transfer::StartupValues startup;
  startup.connectIndex = 9;
  startup.txlFile = "/data/line3.lst";
  startup.txlStart = true;
  auto dlg = Make(startup);
  int connects = 0;
  int lists = 0;
  dlg->onConnect = [&] { ++connects; };
  dlg->onTransferListStart = [&] { ++lists; };
  SeenBox seen;
  AnswerNextBox(QMessageBox::Ok, &seen);
  dlg->RunCommandLineActions();
  QCoreApplication::processEvents();
  EXPECT_EQ(seen.text, "AutoStart=9\nnot found / exceeds list.");
  EXPECT_EQ(connects, 0);
  EXPECT_EQ(lists, 0) << "the transfer list page is hidden by default";
}

TEST_F(MainWindow, TransferListOptionsDoNothingWithThePageHidden) {
  Ini("[General]\r\nHidePageTransferList=1\r\n");
  transfer::StartupValues startup;
  startup.connectIndex = 0;
  startup.txlFile = "/data/line3.lst";
  startup.txlStart = true;
  startup.txlClose = true;
  auto dlg = Make(startup);
  EXPECT_EQ(dlg->Page(transfer::PageId::TransferList), nullptr);
  int connects = 0;
  int lists = 0;
  dlg->onConnect = [&] { ++connects; };
  dlg->onTransferListStart = [&] { ++lists; };
  AnswerNextBox(QMessageBox::Ok, nullptr);
  dlg->RunCommandLineActions();
  QCoreApplication::processEvents();
  EXPECT_EQ(connects, 1) << "the connection still runs";
  EXPECT_EQ(lists, 0);
  EXPECT_EQ(dlg->Tabs()->currentIndex(), 0);
  EXPECT_TRUE(dlg->TryClose()) << "no close after a list run that never started";
}

TEST_F(MainWindow, PostedCommandsWaitForTheRunningOperation) {
  Ini("[General]\r\nHidePageTransferList=0\r\n");
  transfer::StartupValues startup;
  startup.connectIndex = 0;
  startup.txlFile = "/data/line3.lst";
  startup.txlStart = true;
  auto dlg = Make(startup);
  std::vector<std::string> order;
  // The connection dispatches events between its steps, as a real one does.
  dlg->onConnect = [&] {
    order.push_back("connect begins");
    for (int i = 0; i < 30; ++i) {
      dlg->Host().PumpEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    order.push_back("connect ends");
  };
  dlg->onTransferListStart = [&] { order.push_back("list"); };
  AnswerNextBox(QMessageBox::Ok, nullptr);
  dlg->RunCommandLineActions();
  // An operation the user started is running and dispatches events between its steps.
  for (int i = 0; i < 30; ++i) {
    dlg->Host().PumpEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(order.empty()) << "no command starts inside a running operation";
  for (int i = 0; i < 100 && order.size() < 3; ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"connect begins", "connect ends", "list"}));
}

TEST(SmallWindows, OneLineInputAndCommentWindow) {
  OnNextModal([](QWidget* w) {
    auto* dlg = dynamic_cast<CDialogEingabe1String*>(w);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "Flash file");
    dlg->Edit()->setText("CAM01.SK");
    dlg->accept();
  });
  EXPECT_EQ(CDialogEingabe1String::Ask(nullptr, "Flash file", "8.3 name:", "cam01.sk"),
            std::optional<std::string>("CAM01.SK"));
  OnNextModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  EXPECT_EQ(CDialogEingabe1String::Ask(nullptr, "t", "p", "x"), std::nullopt);

  CKommentarEditFenster readOnly("", "hint", "line 1\r\nline 2", false);
  EXPECT_EQ(readOnly.windowTitle(), CKommentarEditFenster::kOwnTitle);
  EXPECT_TRUE(readOnly.Edit()->isReadOnly());
  EXPECT_EQ(readOnly.Text(), "line 1\r\nline 2");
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
    dlg->Edit()->setPlainText("M\xc3\xa4rz\nok");
    dlg->accept();
  });
  EXPECT_EQ(CKommentarEditFenster::Show(nullptr, "Upload comment", "hint", "", true),
            std::optional<std::string>("M\xe4rz\r\nok"));
}

TEST(QtHostFiles, FiltersStartFolderAndSaveName) {
  EXPECT_EQ(transfer::ToQtNameFilters("Boot project (*.pro)|*.pro|Projects|*.p01;*.p02||"),
            "Boot project (*.pro) (*.pro);;Projects (*.p01 *.p02)");
  EXPECT_EQ(transfer::ToQtNameFilters(""), "");

  TempFolder dir;
  dir.Write("old.pro", "x");
  QWidget parent;
  transfer::QtHost host(&parent);
  QStringList filters;
  QString folder;
  OnNextModal([&](QWidget* w) {
    auto* dlg = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dlg, nullptr);
    filters = dlg->nameFilters();
    folder = dlg->directory().absolutePath() + "/";
    dlg->selectFile("new");
    static_cast<QDialog*>(dlg)->accept();
  });
  transfer::FileRequest request;
  request.startFolder = dir.Path();
  request.filter = "Boot project|*.pro||";
  request.defaultExtension = "pro";
  auto chosen = host.ChooseSaveFile(request);
  EXPECT_EQ(filters, QStringList{"Boot project (*.pro)"});
  EXPECT_EQ(folder.toStdString(), dir.Path());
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
    dlg->selectFile(QString::fromUtf8("M\xc3\xbcller.pro"));
    static_cast<QDialog*>(dlg)->accept();
  });
  transfer::FileRequest open;
  open.startFolder = umlautFolder;
  chosen = host.ChooseOpenFile(open);
  EXPECT_EQ(folder, QString::fromUtf8(umlautFolder.c_str()));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, umlautFolder + "M\xc3\xbcller.pro");
  EXPECT_TRUE(std::ifstream(*chosen).good());
}

TEST(QtHostProgress, CancelAbortsTheNextStep) {
  QWidget parent;
  transfer::QtHost host(&parent);
  host.BeginProgress("Upload", 10);
  EXPECT_TRUE(host.StepProgress(1, "block 1"));
  auto* dlg = parent.findChild<QProgressDialog*>("transferProgress");
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->value(), 1);
  dlg->cancel();
  EXPECT_FALSE(host.StepProgress(2, "block 2"));
  host.EndProgress();
  EXPECT_EQ(parent.findChild<QProgressDialog*>("transferProgress"), nullptr);
  host.SetQuitRequested(true);
  EXPECT_FALSE(host.PumpEvents());
}

TEST(TextCodec, Windows1252RoundTrip) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(transfer::ToCp1252(transfer::FromCp1252(all)), all);
  EXPECT_EQ(transfer::FromCp1252("\x80 \xe4"), QString::fromUtf8("\xe2\x82\xac \xc3\xa4"));
  EXPECT_EQ(transfer::ToCp1252(QString::fromUtf8("\xe2\x98\x83")), "?");
  EXPECT_EQ(transfer::ToCp1252(QString::fromUtf8("a\xf0\x9f\x94\xa7"
                                                 "b")),
            "a?b")
      << "one character beyond the first plane is one '?'";
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::setlocale(LC_ALL, "C");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
