// The views of the "EtherCAT" page offscreen: the buttons under the Hide keys and after a
// check, the control window and the comparison window bound to the page's logic.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "ethercat_fixture.h"
#include "test_support/qt/modal.h"
#include "transfer/ethercat/qt/ethercat_view.h"

using transfer::CEtherCatView;

using namespace ethercat_test;

namespace {

// Puts the page's view on top of the simulated session. The view works on the page and session of
// the base fixture, so it is created after them and destroyed before them.
class View : public EtherCatSim {
 protected:
  // Called by each test rather than from SetUp, so that a test can change the settings first. A
  // failed ASSERT inside Start only leaves Start, hence the check before page and session are
  // dereferenced.
  void Ready() {
    Start();
    if (HasFatalFailure()) return;
    view = std::make_unique<CEtherCatView>(*page, *session, nullptr);
  }
  // A click may only queue work in the session. Running it until idle lets the expectations after
  // a click see the finished result.
  void Click(QPushButton* b) {
    QTest::mouseClick(b, Qt::LeftButton);
    session->RunUntilIdle();
  }
  void TearDown() override {
    view.reset();
    EtherCatSim::TearDown();
  }
  std::unique_ptr<CEtherCatView> view;
};

// Takes the place of the row window: keeps what would have been shown and answers as if OK had
// been pressed, so no modal window blocks the test.
struct Recording : transfer::ethercat::IRowSelector {
  std::vector<transfer::ethercat::RowSelection> seen;
  bool SelectRows(const transfer::ethercat::RowSelection& s) override {
    seen.push_back(s);
    return true;
  }
};

}  // namespace

TEST_F(View, ButtonsFollowTheHideKeysAndTheCheck) {
  settings.HideButtonFbcUpload = true;
  settings.HideButtonFbcControl = false;
  settings.HideButtonFbcCompare = true;
  Ready();
  page->ApplySettings(settings);
  EXPECT_FALSE(view->download->isHidden());
  EXPECT_TRUE(view->upload->isHidden());
  EXPECT_FALSE(view->control->isHidden());
  EXPECT_TRUE(view->compare->isHidden());
  // Visible and enabled are separate: the Hide keys decide the first, the master check the second.
  // Download is shown here but stays disabled until a check finds the master.
  EXPECT_FALSE(view->download->isEnabled());
  EXPECT_EQ(view->file->currentText(), "*.ec?");
  EXPECT_EQ(view->slot->count(), 6);
  EXPECT_EQ(view->slot->itemText(5), "Modul 6, Slot M");
  EXPECT_EQ(view->masterStatus->text(), " - ? ? ? - ");
  Click(view->checkMaster);
  EXPECT_TRUE(view->download->isEnabled());
  EXPECT_TRUE(view->control->isEnabled());
  EXPECT_TRUE(Logged("EtherCAT master device found."));
  // Another slot: the check finds nothing there.
  view->slot->setCurrentIndex(3);
  session->RunUntilIdle();
  EXPECT_EQ(page->View().slot, 3);
  Click(view->checkMaster);
  // A failed check takes back what the successful one enabled.
  EXPECT_FALSE(view->download->isEnabled());
  EXPECT_EQ(view->masterStatus->text(), " NOT FOUND ");
}

TEST_F(View, TheControlWindowSetsTheBusAndClosesUnlessKeptOpen) {
  Ready();
  Click(view->checkMaster);
  Click(view->control);
  ASSERT_TRUE(view->controlWindow->isVisible());
  EXPECT_EQ(view->controlWindow->windowTitle(), "EtherCAT Master  Modul 1, Slot G");
  EXPECT_GT(
      view->controlWindow->minimumWidth(),
      view->controlWindow->fontMetrics().horizontalAdvance("EtherCAT Master  Modul 1, Slot G"))
      << "wide enough for its title";
  // The monitor rests while the window is open: the window shows the state it read itself.
  EXPECT_EQ(view->controlWindow->busState->text().toStdString(), " PRE_OPERATIONAL ");
  // The buttons stand in the order of the targets array below, so number 4 asks for OPERATIONAL.
  // The window closes because it has not yet been set to stay open.
  Click(view->controlWindow->states[4]);
  EXPECT_FALSE(view->controlWindow->isVisible());
  // The bus reaches its new state only after some ticks of the session. The loop stops as soon as
  // it is there and gives up after four; the expectation after it reports a state that was not
  // reached.
  for (int i = 0; i < 4 && master->BusState() != transfer::fieldbus::emx2::kBusOperational; ++i)
    session->Tick();
  EXPECT_EQ(master->BusState(), 8);
  // Changed without ApplySettings, so the page has to pick the value up from the settings the test
  // shares with it.
  settings.KeepFbcControlWindowOpen = true;
  Click(view->control);
  namespace emx2 = transfer::fieldbus::emx2;
  // Must keep the order of the window's state buttons, since one counter runs through both.
  const int targets[] = {emx2::kBusReset, emx2::kBusInit, emx2::kBusPreOperational,
                         emx2::kBusSafeOperational, emx2::kBusOperational};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(targets[i]);
    Click(view->controlWindow->states[i]);
    EXPECT_TRUE(view->controlWindow->isVisible());
    for (int n = 0; n < 4 && master->BusState() != targets[i]; ++n) session->Tick();
    EXPECT_EQ(master->BusState(), targets[i]);
  }
  // The text follows the bus with the next tick. Its first 13 characters are the blank, the 11
  // letters and the blank after them; the leading blank rules out PRE_OPERATIONAL.
  session->Tick();
  EXPECT_EQ(view->controlWindow->busState->text().left(13), " OPERATIONAL ");
  Click(view->controlWindow->close);
  EXPECT_FALSE(view->controlWindow->isVisible());
  EXPECT_FALSE(page->View().controlOpen);
}

TEST_F(View, TheComparisonWindowComparesThePagesFile) {
  Ready();
  Recording rows;
  // Set before the first comparison, which would otherwise open the real row window.
  page->SetRowSelector(&rows);
  page->SetFile(Write("one.ecm", EcmText({{"0x2000:1", 2, "0x00000003", "0x000A"}})));
  const std::string two = Write("two.ecm", EcmText({{"0x2000:1", 2, "0x00000003", "10"}}));
  Click(view->compare);
  ASSERT_TRUE(view->compareWindow->isVisible());
  EXPECT_EQ(view->compareWindow->windowTitle(), " compare FBC Files / show content ");
  EXPECT_EQ(view->compareWindow->file1->text().toStdString(), dir.File("one.ecm"));
  EXPECT_EQ(view->compareWindow->file2->text(), "[show content only / nothing to compare]");
  view->compareWindow->file2->setText(QString::fromStdString(two));
  view->compareWindow->differencesOnly->setChecked(true);
  Click(view->compareWindow->compareNow);
  // With equal files and differences only, the selector is still called once, with no rows. The
  // values 0x000A and 10 are the same number.
  ASSERT_EQ(rows.seen.size(), 1u);
  EXPECT_TRUE(rows.seen[0].rows.empty());
  view->compareWindow->differencesOnly->setChecked(false);
  Click(view->compareWindow->compareNow);
  ASSERT_EQ(rows.seen.size(), 2u);
  ASSERT_EQ(rows.seen[1].rows.size(), 1u);
  // Column 5 holds the verdict on the object.
  EXPECT_EQ(rows.seen[1].rows[0][5], "--equal--");
  Click(view->compareWindow->close);
  EXPECT_FALSE(view->compareWindow->isVisible());
  EXPECT_FALSE(page->View().compareOpen);
}

TEST_F(View, MinimizingAndRestoringTheWindowDoesNotActivateThePageAgain) {
  settings.CheckMasterAuto = true;
  Ready();
  // Counts the master checks by their log line, so a repeated activation shows up as a higher
  // number.
  auto checks = [this] {
    int n = 0;
    const std::string log = host.LogText();
    for (size_t at = log.find("check EtherCAT master at"); at != std::string::npos;
         at = log.find("check EtherCAT master at", at + 1)) {
      ++n;
    }
    return n;
  };
  QTabWidget window;
  window.addTab(new QWidget(&window), "Other");
  window.addTab(view.get(), "EtherCAT");
  window.resize(600, 400);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The window opened on the other tab, so this is the first activation of the page and must start
  // exactly one check.
  window.setCurrentIndex(1);
  session->RunUntilIdle();
  ASSERT_EQ(checks(), 1);
  window.showMinimized();
  QTest::qWait(20);
  session->RunUntilIdle();
  window.showNormal();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  session->RunUntilIdle();
  EXPECT_EQ(checks(), 1) << "the report and the fields of the page stay";
  // Going to the page again is an activation.
  window.setCurrentIndex(0);
  window.setCurrentIndex(1);
  session->RunUntilIdle();
  EXPECT_EQ(checks(), 2);
  window.removeTab(1);
  // The tab widget became the parent of the view, and removing the tab does not delete the view or
  // give it back. Without this the window would delete it at the end of the test and the fixture's
  // pointer a second time.
  view->setParent(nullptr);
}

TEST_F(View, PreviewAndComparisonWindowsHaveOkBottomLeftAndCancelBottomRight) {
  Ready();
  transfer::fieldbus::CCANopenObjectList list;
  list.Append({});
  page->Comparison().file1 = Write("one.ecm", EcmText({{"0x2000:1", 2, "0x00000003", "1"}}));
  // Has to run before the table below, which takes the rows of this comparison. No second file is
  // set, so it only lists the content of the first.
  ASSERT_EQ(page->Comparison().CompareFiles(), 0);
  struct Case {
    const char* what;
    transfer::ethercat::RowSelection rows;
    const char* press;
    bool result;
  };
  const Case cases[] = {
      {"preview",
       transfer::ethercat::ObjectPreview(list, " configuration download - master objects"),
       "Cancel", false},
      {"comparison", page->Comparison().Rows(), "OK", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QRect ok, cancel;
    QSize size;
    QString title;
    // Registered before the window is opened, because SelectRows returns only after the window has
    // been closed by the button pressed in here.
    tarvo_test::OnNextModal([&](QWidget* w) {
      w->resize(700, 300);
      // The layout moves the buttons only when the resize is processed; the positions read before
      // that would be the old ones.
      QApplication::processEvents();
      size = w->size();
      title = w->windowTitle();
      QPushButton* press = nullptr;
      for (QPushButton* b : w->findChildren<QPushButton*>()) {
        // A hidden button with the same label must not supply the position. The mark for the
        // keyboard shortcut is removed before labels are compared.
        if (!b->isVisible()) continue;
        const QString text = b->text().remove('&');
        const QRect r(b->mapTo(w, QPoint(0, 0)), b->size());
        if (text == "OK") ok = r;
        if (text == "Cancel") cancel = r;
        if (text == c.press) press = b;
      }
      ASSERT_NE(press, nullptr);
      // Comes last, because it closes the window and the positions must be taken by then.
      press->click();
    });
    EXPECT_EQ(page->RowSelector().SelectRows(c.rows), c.result);
    EXPECT_EQ(title.toStdString(), c.rows.title);
    // Both buttons keep 10 pixels from the edges. QRect counts its right and bottom as the last
    // pixel inside, so at a width of 700 Cancel ends at 689, which is 700 - 11.
    EXPECT_EQ(ok.left(), 10);
    EXPECT_EQ(cancel.right(), size.width() - 11);
    EXPECT_EQ(ok.bottom(), size.height() - 11);
    EXPECT_EQ(cancel.bottom(), size.height() - 11);
  }
}
