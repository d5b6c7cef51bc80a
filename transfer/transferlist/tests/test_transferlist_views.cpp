// The transfer list windows offscreen: the page view's binding, the status window, the editor
// window in both modes with its in-place drop-downs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest/QTest>
#include <algorithm>

#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "transfer/session/session.h"
#include "transfer/transferlist/dialog05.h"
#include "transfer/transferlist/qt/dialog05_view.h"
#include "transfer/transferlist/qt/status_window_dialog.h"
#include "transfer/transferlist/qt/transferlist_view.h"
#include "transfer/ui/scripted_host.h"

using namespace transfer;
using tarvo_test::TempFolder;

namespace {

using tarvo_test::EnvWithTmp;

// Yields one row with the name d, the path p, the boot project a.pro, the Tpd entry a.tpd and an
// empty Tpx. There is no Cam element, so ParseTransferListForEditor gives it five fields rather
// than seven.
const char* kList =
    "<TransferList ver=\"1.0\">\r\n <Device name=\"d\" com=\"p\">\r\n  <Prj>a.pro</Prj>\r\n"
    "  <Tpd>a.tpd</Tpd>\r\n  <Tpx></Tpx>\r\n </Device>\r\n</TransferList>\r\n";

}  // namespace

// Checks the binding in both directions: Refresh carries settings and page state to the controls,
// while clicks and key strokes on the controls must arrive in the page's State().
TEST(TransferListView, ShowsAndEditsThePageControls) {
  TempFolder dir;
  CGlobalSettings s{EnvWithTmp(dir)};
  s.HidePageTransferList = false;
  s.TransferListStopOnError = true;
  s.HideButtonShowTransferListReports = true;
  CScriptedHost host;
  CSession session(host, s, StartupValues{}, zeldra::SystemClock());
  session.Initialise();
  auto* page = session.PageAs<CTransferListPage>(PageId::TransferList);
  CTransferListView view(*page, session, nullptr);
  view.Refresh();
  EXPECT_EQ(view.listBox->count(), 1);
  EXPECT_EQ(view.listBox->itemText(0), "*.lst");
  EXPECT_EQ(view.listFile->text(), "*.lst");
  EXPECT_EQ(view.start->text(), "Start");
  EXPECT_EQ(view.edit->text(), "Edit Transfer List ");
  EXPECT_TRUE(view.reports->isHidden());
  EXPECT_TRUE(view.stopOnErrors->isChecked());
  // The box starts ticked, so one click clears it. No Refresh follows, so the click itself must
  // have written the state.
  view.stopOnErrors->click();
  EXPECT_FALSE(page->State().stopOnErrorChecked);
  // Emptied first so that the typed name does not join "*.lst". Key events are used for the name
  // because QLineEdit reports them as user edits through textEdited, which setText does not emit.
  view.listFile->setText("");
  QTest::keyClicks(view.listFile, "line.lst");
  EXPECT_EQ(page->State().listFile, "line.lst");
  page->Edit().startEnabled = false;
  view.Refresh();
  EXPECT_FALSE(view.start->isEnabled());
}

// No dialog is made here. Opening the model must bring one up, and the test then compares its
// widgets with what the model was told.
TEST(StatusWindowView, ShowsTheModelAndCancels) {
  CScriptedHost host;
  CStatusWindowModel model(host);
  model.Open(" Transfer list \"x.lst\"");
  auto* dialog = dynamic_cast<CStatusWindowDialog*>([] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (dynamic_cast<CStatusWindowDialog*>(w) != nullptr) return w;
    }
    // The cast gives both return statements the type QWidget*, which a lambda with a deduced
    // return type needs.
    return static_cast<QWidget*>(nullptr);
  }());
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(dialog->windowTitle(), " Transfer list \"x.lst\"");
  EXPECT_EQ(dialog->table->columnWidth(0), 120);
  EXPECT_EQ(dialog->table->columnWidth(1), 150);
  EXPECT_EQ(dialog->table->columnWidth(2), 300);
  // AddRow returns the row number that UpdateRow takes. The update must change that row in place,
  // so the table still has one row afterwards.
  const int row = model.AddRow("dev", "p.pro", " busy", kRowNeutral);
  model.UpdateRow(row, " download failed", kRowFailure);
  // Stops the test here if the row is missing, because item(0, 2) would then be null and the next
  // lines dereference it.
  ASSERT_EQ(dialog->table->rowCount(), 1);
  EXPECT_EQ(dialog->table->item(0, 2)->text(), " download failed");
  EXPECT_EQ(dialog->table->item(0, 2)->background().color(), QColor(255, 0, 0));
  model.SetStatus(" transfer to dev", kRowActivity);
  EXPECT_EQ(dialog->status->text(), " transfer to dev");
  // The same text must reach two places, the dialog's label and the host's status entry.
  EXPECT_EQ(host.Status(kStatusTransferWindow)->text, " transfer to dev");
  bool aborted = false;
  // Set before the click, since cancelling is what runs the hook.
  model.SetAbortHook([&] { aborted = true; });
  dialog->cancel->click();
  EXPECT_TRUE(model.Cancelled());
  EXPECT_TRUE(aborted);
  EXPECT_EQ(dialog->activity->text(), "aborting, please wait..");
  model.Close(false);
}

TEST(StatusWindowView, AfterAFailureTheWindowStaysUntilTheUserClosesIt) {
  CScriptedHost host;
  QPointer<CStatusWindowDialog> dialog;
  {
    CStatusWindowModel model(host);
    model.Open(" Download \"a.pro\"");
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = dynamic_cast<CStatusWindowDialog*>(w); d != nullptr && d->isVisible())
        dialog = d;
    }
    ASSERT_NE(dialog, nullptr);
    model.AddRow("dev", "a.pro", " download failed", kRowFailure);
    model.Close(true);
  }
  ASSERT_FALSE(dialog.isNull()) << "the window outlives the run";
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->table->rowCount(), 1);
  EXPECT_EQ(dialog->cancel->text(), "Close");
  dialog->cancel->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull()) << "closed, it goes";
}

TEST(EditorView, EditModeInPlaceDropDownsAndSaving) {
  TempFolder dir;
  CGlobalSettings s{EnvWithTmp(dir)};
  CScriptedHost host;
  dir.Write("x.lst", kList);
  CDialog05 logic(host, s);
  ASSERT_EQ(logic.OpenForEdit("x.lst"), CDialog05::OpenResult::Opened);
  CDialog05View view(logic, nullptr);
  EXPECT_EQ(view.windowTitle(), " Edit transfer list \"x.lst\"");
  EXPECT_EQ(view.minimumSize(), QSize(400, 200));
  EXPECT_EQ(view.table->columnWidth(2), 180);
  EXPECT_EQ(view.table->horizontalHeaderItem(2)->text(), "Drive data set");
  EXPECT_EQ(view.table->item(0, 1)->text(), "a.pro");
  EXPECT_FALSE(view.ok->isHidden());
  EXPECT_FALSE(view.saveAs->isHidden());
  view.show();

  view.table->setFocus();  // the drop-downs lie on the first line already
  auto* combo = view.table->findChild<QComboBox*>("cellCombo");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->itemText(0), "- no bootproject -");
  EXPECT_EQ(combo->itemText(1), ".\\data\\bootprj_01.pro");
  EXPECT_EQ(combo->currentText(), "a.pro");
  EXPECT_EQ(logic.Rows()[0].At(CZeilenDaten::kBootProject), "a.pro") << "filling writes nothing";
  auto* button = view.table->findChild<QToolButton*>("cellButton");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->width(), button->height());
  dir.Write("b.pro", "x");
  host.QueueFile(dir.File("b.pro"));
  button->click();
  EXPECT_EQ(logic.Rows()[0].At(CZeilenDaten::kBootProject), "./b.pro");
  EXPECT_EQ(combo->count(), 2) << "refilled from the boot project list";
  combo->setCurrentIndex(0);
  emit combo->activated(0);
  EXPECT_EQ(logic.Rows()[0].At(CZeilenDaten::kBootProject), "- no bootproject -");

  // A failed save keeps the window.
  logic.Rows()[0].Set(CZeilenDaten::kName, "a\"b");
  view.ok->click();
  EXPECT_TRUE(view.isVisible());
  EXPECT_EQ(host.Messages().back().text, "Error #-1 on saving transfer list\r\nx.lst");
  logic.Rows()[0].Set(CZeilenDaten::kName, "ab");
  host.QueueFile(dir.File("y.lst"));
  view.saveAs->click();
  EXPECT_FALSE(view.isVisible());
  EXPECT_EQ(view.result(), QDialog::Accepted);
  EXPECT_NE(dir.Read("y.lst").find("<Prj>- no bootproject -</Prj>"), std::string::npos);
}

TEST(EditorView, BothDropDownsLieOnTheFocusedLine) {
  TempFolder dir;
  CGlobalSettings s{EnvWithTmp(dir)};
  CScriptedHost host;
  dir.Write("x.lst",
            "<TransferList ver=\"1.0\">\r\n <Device name=\"d\" com=\"p\">\r\n  <Prj>a.pro</Prj>"
            "\r\n  <Tpd>a.tpd</Tpd>\r\n </Device>\r\n <Device name=\"e\" com=\"q\">\r\n"
            "  <Prj>b.pro</Prj>\r\n  <Tpd>b.tpd</Tpd>\r\n </Device>\r\n</TransferList>\r\n");
  CDialog05 logic(host, s);
  ASSERT_EQ(logic.OpenForEdit("x.lst"), CDialog05::OpenResult::Opened);
  CDialog05View view(logic, nullptr);
  view.show();
  const auto shown = [&view] {
    std::vector<std::string> texts;
    for (auto* c : view.table->findChildren<QComboBox*>("cellCombo")) {
      if (c->isVisible()) texts.push_back(c->currentText().toStdString());
    }
    std::sort(texts.begin(), texts.end());
    return texts;
  };
  EXPECT_EQ(shown(), (std::vector<std::string>{"a.pro", "a.tpd"})) << "the first line at opening";
  view.table->setCurrentCell(1, 0);
  EXPECT_EQ(shown(), (std::vector<std::string>{"b.pro", "b.tpd"}));
}

TEST(EditorView, ViewModeEditsNothing) {
  TempFolder dir;
  CGlobalSettings s{EnvWithTmp(dir)};
  CScriptedHost host;
  dir.Write("x.lst", kList);
  CDialog05 logic(host, s);
  ASSERT_EQ(logic.OpenForView("x.lst"), CDialog05::OpenResult::Opened);
  CDialog05View view(logic, nullptr);
  EXPECT_EQ(view.windowTitle(), " Transfer list \"x.lst\"");
  EXPECT_TRUE(view.ok->isHidden());
  EXPECT_TRUE(view.saveAs->isHidden());
  EXPECT_EQ(view.cancel->text(), "Close");
  EXPECT_EQ(view.table->editTriggers(), QAbstractItemView::NoEditTriggers);
  // NoEditTriggers stops edits started by the user, while a missing ItemIsEditable flag makes Qt
  // refuse edit() calls from code too.
  EXPECT_FALSE(view.table->item(0, 1)->flags() & Qt::ItemIsEditable);
}
