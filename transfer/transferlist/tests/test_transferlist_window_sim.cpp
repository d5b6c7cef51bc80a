// A transfer list run in the main window as the program runs it (modal), against the simulator
// program with a slow boot project transmit: the status window's Cancel pressed through the
// window system ends the run, and a command pressed meanwhile is dropped, never run later.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

#include "test_support/qt/modal.h"
#include "test_support/qt/wait.h"
#include "test_support/settings_env.h"
#include "test_support/sim_program.h"
#include "test_support/temp_folder.h"
#include "transfer/plc/bootproject_page.h"
#include "transfer/transferlist/qt/status_window_dialog.h"
#include "transfer/transferlist/transferlist_page.h"
#include "transfer/ui/qt/vesk_dlg.h"

using transfer::CStatusWindowDialog;
using transfer::CVeskDlg;

using tarvo_test::TempFolder;

namespace {

using tarvo_test::PumpUntil;

CStatusWindowDialog* StatusWindow(QWidget& main) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* d = dynamic_cast<CStatusWindowDialog*>(w);
    if (d != nullptr && d->isVisible()) return d;
  }
  return main.findChild<CStatusWindowDialog*>();
}

// A press and release of the left button at the middle of `button`, delivered through its
// window as the window system delivers it: a window blocked by a modal one never gets it.
void ClickThroughWindow(QPushButton* button) {
  QWidget* top = button->window();
  QWindow* handle = top->windowHandle();
  ASSERT_NE(handle, nullptr);
  const QPoint at = button->mapTo(top, button->rect().center());
  QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, at);
}

}  // namespace

TEST(TransferListWindow, CancelThroughTheWindowSystemEndsTheRunAndNothingPressedMeanwhileRuns) {
  TempFolder dir;
  // Every boot project block waits 300 ms for its answer: a slow transmit.
  dir.Write("sim.json",
            R"({"state": "RUN", "faults": [{"kind": "delay", "service": 81, "count": -1,)"
            R"( "delayMs": 300}]})");
  tarvo_test::SimProgram sim;
  ASSERT_TRUE(sim.Start(dir.File("sim.json")));
  dir.Write("TarvoTransfer.ini",
            "[General]\r\nUseSETfile=0\r\nHidePageTransferList=0\r\n"
            "ShowTPDContentBeforeDownload=0\r\n");
  dir.Write("a.pro", std::string(1600, 'p'));
  dir.Write("a.pro.dat", std::string(64, '\0'));
  dir.Write("a.tpd", ";x\r\n#Ver: 7\r\n#ControllerType: 3\r\n\r\n1000;-1;7;x;1000\r\n");
  dir.Write("x.lst", "<TransferList ver=\"1.0\">\r\n <Device name=\"line\" com=\"" + sim.Link() +
                         "\">\r\n  <Prj>a.pro</Prj>\r\n  <Tpd>a.tpd</Tpd>\r\n </Device>\r\n"
                         "</TransferList>\r\n");

  CGlobalSettings settings{tarvo_test::EnvIn(dir)};
  CVeskDlg dlg(settings, {}, nullptr, false);
  // As exec() runs it in the program.
  dlg.setWindowModality(Qt::ApplicationModal);
  dlg.show();
  auto* page = dlg.Session().PageAs<transfer::CTransferListPage>(transfer::PageId::TransferList);
  auto* boot = dlg.Session().PageAs<transfer::CBootprojectPage>(transfer::PageId::Bootproject);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(boot, nullptr);
  page->Prepare(dir.File("x.lst"), false);

  // While the boot project goes out: the controls that start something else are disabled, a
  // STOP PLC posted as the boot page's message posts it is dropped, and Cancel is pressed.
  bool clicked = false;
  bool connectEnabled = true;
  bool startStopEnabled = true;
  bool inFront = false;
  int midValue = -1, midMaximum = -1, endValue = -1, endMaximum = -1;
  // The run's last message: the bar of the still open status window stands at its end.
  QString seen;
  const auto answerLastMessage = [&] {
    tarvo_test::OnNextModal(
        [&](QWidget* w) {
          if (CStatusWindowDialog* window = StatusWindow(dlg)) {
            endValue = window->progress->value();
            endMaximum = window->progress->maximum();
          }
          auto* box = qobject_cast<QMessageBox*>(w);
          ASSERT_NE(box, nullptr);
          seen = box->text();
          box->button(QMessageBox::Ok)->click();
        },
        &dlg);
  };
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    CStatusWindowDialog* window = StatusWindow(dlg);
    if (clicked || window == nullptr || window->table->rowCount() == 0) return;
    const QTableWidgetItem* status = window->table->item(0, 2);
    if (status == nullptr || status->text() != " busy") return;
    inFront = window->isVisible() && window->parentWidget() == &dlg;
    midValue = window->progress->value();
    midMaximum = window->progress->maximum();
    connectEnabled = dlg.ConnectButton()->isEnabled();
    startStopEnabled = boot->State().startStopEnabled;
    boot->Post(transfer::BootCommand::Stop);
    ClickThroughWindow(window->cancel);
    clicked = true;
    // The run ends within seconds now: its last message is answered from here on.
    answerLastMessage();
  });
  poll.start(20);
  // Should the boot project never be seen under way, the run's last message still gets its
  // answer (and the test fails on what it checks) instead of hanging.
  QTimer::singleShot(45000, &dlg, [&] {
    if (clicked) return;
    poll.stop();
    answerLastMessage();
  });

  int rc = -1;
  dlg.Session().PostCommand([&] { rc = page->Start(); });
  ASSERT_TRUE(PumpUntil([&] { return rc != -1 && !dlg.Session().OperationRunning(); }, 60000));
  // A command that would have waited behind the run gets its chance to (wrongly) run here.
  PumpUntil([] { return false; }, 300);
  poll.stop();

  EXPECT_TRUE(clicked);
  EXPECT_TRUE(inFront) << "the status window is the main window's child, shown";
  EXPECT_FALSE(connectEnabled);
  EXPECT_FALSE(startStopEnabled);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(seen.toStdString(), " list transfer canceled by user");
  // Connected, boot project under way: one of the row's three units done.
  EXPECT_EQ(midMaximum, 3);
  EXPECT_EQ(midValue, 1);
  EXPECT_EQ(endMaximum, 3);
  EXPECT_EQ(endValue, 3);
  const std::string& report = page->ReportText();
  EXPECT_NE(report.find("bootproject download ok"), std::string::npos) << report;
  EXPECT_EQ(report.find("download remanent variables:"), std::string::npos) << report;
  EXPECT_EQ(report.find("download drive parameter"), std::string::npos) << report;
  const std::string log = dlg.Host().LogText();
  EXPECT_NE(log.find("busy, command ignored: STOP PLC"), std::string::npos) << log;
  EXPECT_EQ(log.find("\r\nStop PLC "), std::string::npos) << "the stop never ran:\n" << log;
  dlg.setWindowModality(Qt::NonModal);
  EXPECT_TRUE(dlg.TryClose());
}
