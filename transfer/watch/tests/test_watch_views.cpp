// The watch views offscreen: the page's fields and buttons, the window's columns, heading rows
// and status, and the set window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "sim/simulator.h"
#include "test_support/qt/modal.h"
#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "transfer/session/session.h"
#include "transfer/ui/qt/qt_host.h"
#include "transfer/ui/scripted_host.h"
#include "transfer/watch/qt/trend_view.h"
#include "transfer/watch/qt/watch_view.h"

using namespace transfer;
using tarvo_test::TempFolder;

namespace {

using tarvo_test::EnvIn;

// The order of the members matters: the session is built from the host, the settings and the
// clock, and the page from the host and the session. No channel is open until a test opens one.
struct WatchViews : ::testing::Test {
  TempFolder dir;
  CScriptedHost host;
  CGlobalSettings settings{EnvIn(dir)};
  zeldra::ManualClock clock;
  CSession session{host, settings, StartupValues{}, clock};
  CWatchListPage page{PageContext{host, session}};
};

}  // namespace

TEST_F(WatchViews, PageShowsItsLists) {
  settings.WxlFiles = {"a.wlf", "b.wlf"};
  // The page takes over the lists here. The view is built afterwards and Refresh is not called, so
  // the constructor itself has to fill the fields.
  page.ApplySettings(settings);
  CWatchListView view(page, session, nullptr);
  EXPECT_EQ(view.watchFile->count(), 2);
  EXPECT_EQ(view.watchFile->currentText(), "a.wlf");
  EXPECT_EQ(view.tpxFile->currentText(), "*.tpx");
  EXPECT_EQ(view.show->text(), "Show");
  EXPECT_EQ(view.browseWatch->text(), "...");
}

TEST_F(WatchViews, ShowOpensTheWindowModally) {
  dir.Write("w.wlf", "TEXT;;Drive 1\nMB10;W;count\n");
  settings.WxlFiles = {dir.File("w.wlf")};
  page.ApplySettings(settings);
  CWatchListView view(page, session, nullptr);
  int rows = -1;
  QString title;
  // This has to be set up before the click, because a modal window holds its caller until it is
  // closed. Title and row count are copied while the window surely exists, and rows starts at -1
  // so that a table that was not found differs from an empty one.
  tarvo_test::OnNextModal([&](QWidget* w) {
    title = w->windowTitle();
    if (auto* table = w->findChild<QTableWidget*>("table")) rows = table->rowCount();
    w->close();
  });
  view.show->click();
  session.RunUntilIdle();
  EXPECT_EQ(title, QString::fromStdString(" Watch list \"" + dir.File("w.wlf") + "\""));
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(host.Status(kStatusWatchList)->text, " --- ");
}

TEST_F(WatchViews, WindowColumnsRowsAndStatus) {
  CWatchList list;
  list.ReadText("TEXT;;Drive 1\nMB10;W;count\nMX1.2;W;bit\n");
  // Without a channel the window counts as offline, but it still has to show its rows and count
  // its beats.
  CWatchWindow window(list, nullptr, host);
  CWatchListDialog dialog(window, nullptr);
  EXPECT_EQ(dialog.table->columnCount(), 3);
  EXPECT_EQ(dialog.table->horizontalHeaderItem(0)->text(), "Value");
  EXPECT_EQ(dialog.table->horizontalHeaderItem(1)->text(), "Address");
  EXPECT_EQ(dialog.table->horizontalHeaderItem(2)->text(), "Description");
  EXPECT_EQ(dialog.table->columnWidth(0), 120);
  EXPECT_EQ(dialog.table->columnWidth(1), 90);
  EXPECT_EQ(dialog.table->columnWidth(2), 300);
  EXPECT_EQ(dialog.minimumSize(), QSize(400, 200));
  EXPECT_EQ(dialog.close->text(), "Close");
  // The quotes are empty because ReadText, unlike Load, sets no path.
  EXPECT_EQ(dialog.windowTitle(), " Watch list \"\"");
  ASSERT_EQ(dialog.table->rowCount(), 3);
  // A heading has neither value nor address, so both cells show dashes and only the description
  // carries text.
  EXPECT_EQ(dialog.table->item(0, 0)->text(), "--------");
  EXPECT_EQ(dialog.table->item(0, 1)->text(), "--------");
  EXPECT_EQ(dialog.table->item(0, 2)->text(), "Drive 1");
  EXPECT_EQ(dialog.table->item(1, 1)->text(), "MB10");
  dialog.Beat();
  EXPECT_EQ(dialog.status->text(), " Offline  1");
  EXPECT_TRUE(dialog.status->styleSheet().contains("rgb(255,200,100)"));
  EXPECT_TRUE(dialog.timer->isActive());
  EXPECT_EQ(dialog.timer->interval(), 250);
  window.ShowCellNumbers(2, 1);
  ASSERT_EQ(host.Messages().size(), 1u);
  EXPECT_EQ(host.Messages()[0].text, "item=0002, subitem=0001");
}

TEST_F(WatchViews, OnlineStatusFromABeat) {
  tarvo::sim::Simulator sim;
  ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
  // The byte 0x2A at offset 10 is the 42 expected in the table.
  sim.WriteMemory('M', 0, 10, {0x2A});
  // The simulator is started with port 0, so the port to connect to has to be asked from it.
  const std::string params = "-ip 127.0.0.1 -p " + std::to_string(sim.Port()) + " -TO2000";
  ASSERT_EQ(session.Channel().OpenChannel("SOCOMM.DLL", params.c_str(), 0, 1), 0);
  CWatchList list;
  list.ReadText("MB10;;count\n");
  CWatchWindow window(list, &session.Channel(), host);
  CWatchListDialog dialog(window, nullptr);
  // The list uses its first step to clear old errors and reads its single entry in the second,
  // hence two beats before the value is checked.
  dialog.Beat();
  dialog.Beat();
  EXPECT_EQ(dialog.status->text(), " Online  2");
  EXPECT_TRUE(dialog.status->styleSheet().contains("rgb(0,255,0)"));
  EXPECT_EQ(dialog.table->item(0, 0)->text(), "42");
  session.Channel().CloseChannel();
}

TEST_F(WatchViews, TheTrendChartShowsTheCheckedRowsLive) {
  tarvo::sim::Simulator sim;
  ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
  sim.WriteMemory('M', 0, 10, {0x2A});
  // The low byte comes first: 0x10, 0x27 is the word 0x2710 = 10000.
  sim.WriteMemory('M', 0, 20, {0x10, 0x27});
  const std::string params = "-ip 127.0.0.1 -p " + std::to_string(sim.Port()) + " -TO2000";
  ASSERT_EQ(session.Channel().OpenChannel("SOCOMM.DLL", params.c_str(), 0, 1), 0);
  CWatchList list;
  list.ReadText("TEXT;;Drive 1\nMB10;;count\nMW20;;speed\nMB30;;other\n");
  // The window gets the fixture's clock, so the time axis moves only with Advance and not with the
  // speed of the test.
  CWatchWindow window(list, &session.Channel(), host, clock);
  CWatchListDialog dialog(window, nullptr);
  EXPECT_FALSE(dialog.table->item(0, 0)->flags() & Qt::ItemIsUserCheckable) << "heading";
  // Setting the state from code raises the table's item-changed signal just as a click does, so
  // the window learns of it the same way.
  dialog.table->item(1, 0)->setCheckState(Qt::Checked);
  dialog.table->item(2, 0)->setCheckState(Qt::Checked);
  dialog.trend->click();
  EXPECT_TRUE(dialog.trendView->isVisibleTo(&dialog));
  // The list needs one step to start and then one for each row, the heading included. The first
  // samples may therefore hold no number, and the test looks at the last point of the line.
  for (int i = 0; i < 6; ++i) {
    dialog.Beat();
    clock.Advance(std::chrono::milliseconds(250));
  }
  const QList<QAbstractSeries*> lines = dialog.trendView->chart->series();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0]->name(), "MB10 count");
  EXPECT_EQ(lines[1]->name(), "MW20 speed");
  const auto* speed = static_cast<QLineSeries*>(lines[1]);
  ASSERT_GT(speed->count(), 0);
  EXPECT_EQ(speed->points().back().y(), 10000);
  dialog.trendView->ShowValuesAt(1.0);
  EXPECT_TRUE(dialog.trendView->valueLabel->text().contains("MB10 count = 42"))
      << dialog.trendView->valueLabel->text().toStdString();
  ASSERT_TRUE(dialog.trendView->ExportCsv(dir.File("t.csv")));
  // The header is compared over exactly 30 characters: 8 for the time column and 11 for each of
  // the two rows.
  EXPECT_EQ(dir.Read("t.csv").substr(0, 30), "time ms;MB10 count;MW20 speed;");
  ASSERT_TRUE(dialog.trendView->ExportPng(QString::fromStdString(dir.File("t.png"))));
  // A PNG file starts with one non-text byte followed by these three letters.
  EXPECT_EQ(dir.Read("t.png").substr(1, 3), "PNG");
  // Unchecked, the row leaves the chart.
  dialog.table->item(1, 0)->setCheckState(Qt::Unchecked);
  // The line goes at once, without waiting for another beat.
  ASSERT_EQ(dialog.trendView->chart->series().size(), 1);
  EXPECT_EQ(dialog.trendView->chart->series()[0]->name(), "MW20 speed");
  session.Channel().CloseChannel();
}

TEST_F(WatchViews, AMessageOfTheWindowStandsOverIt) {
  QWidget main;
  CQtHost qtHost(&main);
  CWatchList list;
  list.ReadText("MB10;W;count\n");
  CWatchWindow window(list, nullptr, qtHost);
  CWatchListDialog dialog(window, &main);
  // The host was given the main window as its parent. Only with the dialog open as a modal window
  // can the test tell whether the message picks the window on top instead.
  dialog.setModal(true);
  dialog.show();
  QWidget* over = nullptr;
  tarvo_test::OnNextModal(
      [&](QWidget* w) {
        over = w->parentWidget();
        qobject_cast<QDialog*>(w)->accept();
      },
      &dialog);
  window.ShowCellNumbers(0, 1);
  EXPECT_EQ(over, &dialog) << "centred on the watch window, not the main window";
}

TEST_F(WatchViews, SetWindow) {
  // The current value appears twice: the edit field starts with it and can be changed, while the
  // reference label goes on showing it.
  CWatchSetDialog dialog(" Set MB10", "count", "42", 80, nullptr);
  EXPECT_EQ(dialog.windowTitle(), " Set MB10");
  EXPECT_EQ(dialog.description->text(), "count");
  EXPECT_EQ(dialog.reference->text(), "42");
  EXPECT_EQ(dialog.edit->text(), "42");
  EXPECT_EQ(dialog.edit->maxLength(), 80);
}
