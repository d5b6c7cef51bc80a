// The drive part's windows offscreen: the page's controls by the settings and the refill rule,
// the comparison window's states and header line, the progress window's stage and cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "test_support/updown_fixture.h"
#include "transfer/drive/progress_dialog.h"
#include "transfer/drive/qt/compare_window.h"
#include "transfer/drive/qt/drive_view.h"
#include "transfer/session/session.h"
#include "transfer/ui/qt/qt_host.h"

using namespace transfer;
using tarvo_test::TempFolder;

namespace {

// The declaration order is the construction order: settings needs dir, host needs the parent
// widget, and session takes host, settings and clock. Moving a member above one it uses would hand
// it an object that does not exist yet.
struct Views : ::testing::Test {
  TempFolder dir;
  CGlobalSettings settings{tarvo_test::EnvIn(dir)};
  QWidget parent;
  CQtHost host{&parent};
  zeldra::ManualClock clock;
  CSession session{host, settings, StartupValues{}, clock};
};

// Keeps the order of the box, so comparing the result also checks the sorting of the entries.
QStringList Items(QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

}  // namespace

TEST_F(Views, DrivePageFollowsTheSettingsAndRefillsOnShow) {
  settings.HideButtonTpdUpload = true;
  settings.HideButtonTpdCompare = false;
  settings.HideButtonDefaultsCheckbox = true;
  settings.LoadDefaultsBeforeDownload = true;
  // Page and view stand on the stack below the fixture's parent. The view goes first and takes
  // itself out of the parent's children, so the parent does not delete it a second time.
  CDrivePage page{PageContext{host, session}};
  page.ApplySettings(settings);
  CDriveView view(page, session, &parent);
  view.Refresh();
  parent.show();
  // isVisibleTo asks whether the control would show once the parent does, so the answer depends on
  // the control's own hidden state and not on the offscreen window.
  EXPECT_FALSE(view.upload->isVisibleTo(&parent));
  EXPECT_TRUE(view.compare->isVisibleTo(&parent));
  EXPECT_FALSE(view.loadDefaults->isVisibleTo(&parent));
  // Hiding the box does not clear it: the setting still arrives as its checked state.
  EXPECT_TRUE(view.loadDefaults->isChecked());
  // With no TPX files put into the settings yet, the pattern is the only entry.
  EXPECT_EQ(Items(view.tpx), QStringList{"*.tpx"});
  // Each selector carries its label.
  for (QComboBox* box : {view.tpx, view.tpd}) {
    // The label is found by name, the selector's object name with "Label" behind it, so the two
    // names have to be changed together.
    const auto* label = view.findChild<QLabel*>(box->objectName() + "Label");
    ASSERT_NE(label, nullptr) << box->objectName().toStdString();
    EXPECT_EQ(label->buddy(), box);
    EXPECT_TRUE(label->isVisibleTo(&parent));
  }
  EXPECT_EQ(view.tpd->currentText(), "*.tpd");
  // Shown again: refilled in list order, the text shown before stays.
  dir.Write("a.tpx", "x");
  dir.Write("b.tpx", "x");
  settings.TpxFiles = {dir.File("a.tpx"), dir.File("b.tpx")};
  // The second entry is chosen on purpose: a refill that fell back on the first one would be
  // noticed.
  page.SetTpxFile(dir.File("b.tpx"));
  // The view has to be hidden first, because show() on a visible widget sends no show event and
  // nothing would be refilled.
  view.hide();
  view.show();
  EXPECT_EQ(Items(view.tpx), (QStringList{QString::fromStdString(dir.File("a.tpx")),
                                          QString::fromStdString(dir.File("b.tpx"))}));
  EXPECT_EQ(view.tpx->currentText().toStdString(), dir.File("b.tpx"));
  // The page's change reaches the view without a Refresh here, and it locks the list and its
  // browse button together.
  page.SetTpxSelectable(false);
  EXPECT_FALSE(view.tpx->isEnabled());
  EXPECT_FALSE(view.tpxBrowse->isEnabled());
}

TEST_F(Views, CompareWindowStatesAndHeaderLine) {
  CDrivePage page{PageContext{host, session}};
  page.ApplySettings(settings);
  CCompareWindow window(session, page, &parent);
  EXPECT_EQ(window.windowTitle(), " compare TPD Files");
  // Without a connection the drive cannot be chosen as the second side.
  EXPECT_FALSE(window.drive->isChecked());
  EXPECT_FALSE(window.drive->isEnabled());
  // The four boxes start with the same values as the defaults of CompareOptions: three on, the
  // unassigned parameters off.
  EXPECT_TRUE(window.retainOnly->isChecked());
  EXPECT_TRUE(window.differencesOnly->isChecked());
  EXPECT_FALSE(window.addUnassigned->isChecked());
  EXPECT_TRUE(window.downloadOnly->isChecked());
  EXPECT_FALSE(window.save->isEnabled());
  EXPECT_EQ(window.header->font().pointSize(), 8);
  // Only the state flag is set, no drive is involved. The logic is opened and the window refreshed
  // before the box is expected to follow.
  session.Connection().connected = true;
  window.Logic().Open();
  window.Refresh();
  // click() does nothing on a disabled button, so the checks after it would mean nothing if this
  // failed.
  ASSERT_TRUE(window.drive->isEnabled());
  window.drive->click();
  EXPECT_EQ(window.file2->currentText(), "< temporary file >");
  EXPECT_FALSE(window.file2->isEnabled());
  EXPECT_FALSE(window.file2Browse->isEnabled());
  // Leaving drive mode unlocks the second file again, which the comparison below needs.
  window.drive->click();
  EXPECT_TRUE(window.file2->isEnabled());

  updown_test::TpxBuilder tpx;
  // The definition says "Alpha" while the data files say "a", so the output further down shows
  // which of the two names is printed.
  tpx.Add(updown_test::Def{.name = "Alpha", .key = 1000, .flags = 0x23});
  tpx.Write(dir.File("d.tpx"));
  // Type 3 and version 12 are those of the definitions; if neither file matched them, the
  // comparison would stop with result 3 and give no report lines.
  const std::string head =
      "#Dvs 0002\r\n#Typ: T\r\n#Ver: 12\r\n#ControllerType: 3\r\n#FirmVer: 3.08\r\n";
  // The values differ, 1 against 2. Equal ones would be left out, as "differences only" is still
  // checked.
  dir.Write("1.tpd", head + "1000;-1;1;a;1000\r\n");
  dir.Write("2.tpd", head + "1000;-1;2;a;1000\r\n");
  window.file1->setEditText(QString::fromStdString(dir.File("1.tpd")));
  window.file2->setEditText(QString::fromStdString(dir.File("2.tpd")));
  window.tpx->setEditText(QString::fromStdString(dir.File("d.tpx")));
  window.compareNow->click();
  // Work the click has handed to the session is finished here, before the results are read.
  session.RunUntilIdle();
  EXPECT_EQ(window.header->text(),
            "Nr.  DS  Parameter name                       File_1      File_2");
  EXPECT_TRUE(window.save->isEnabled());
  EXPECT_TRUE(window.output->toPlainText().contains("P1000 -  Alpha"))
      << window.output->toPlainText().toStdString();
  window.clear->click();
  EXPECT_TRUE(window.output->toPlainText().isEmpty());
  window.show();
  EXPECT_EQ(window.close->text(), "Close");
  // The window is only hidden; the object lives on the stack and can still be asked.
  window.close->click();
  EXPECT_FALSE(window.isVisible());
}

TEST_F(Views, ProgressWindowStageAndCancel) {
  CProgressDialog progress(host, " Parameter Download");
  progress.Start();
  EXPECT_FALSE(progress.CloseButtonShown());
  progress.SetStage(" Drive Parameter Download ");
  progress.BeginProgress(32);
  // The dialog is looked up by object name below the host's parent widget.
  auto* window = parent.findChild<QProgressDialog*>("transferProgress");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), " Drive Parameter Download ");
  progress.SetStage(" Save Parameter to EEPROM");
  EXPECT_GT(window->minimumWidth(),
            window->fontMetrics().horizontalAdvance(" Save Parameter to EEPROM"))
      << "the stage caption is not cut";
  // The library's positions only count steps (wrapping at 32): a busy bar, no false share.
  EXPECT_EQ(window->maximum(), 0);
  EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint)
      << "no close button while it runs";
  // True means carry on; false is how a cancel reaches the running transfer.
  EXPECT_TRUE(progress.StepProgress(3, "writing P1000"));
  EXPECT_EQ(window->labelText(), "writing P1000");
  // The outcome, as it stands under the result box: the full bar and the result text.
  progress.ShowOutcome("Parameter Download ok.");
  // Checked before the value, since a bar still busy with maximum 0 could also have its value
  // equal to its maximum.
  EXPECT_GT(window->maximum(), 0);
  EXPECT_EQ(window->value(), window->maximum());
  EXPECT_EQ(window->labelText(), "Parameter Download ok.");
  // Escape acts as Cancel: the next report answers false and the result says why.
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(progress.StepProgress(4, "writing P1001"));
  // The reason is in the result before Finish is called.
  EXPECT_EQ(progress.Result(), "aborted by user.");
  progress.Finish("Parameter Download canceled.");
  // Finish adds its text directly behind what is there, with no separator, so the reason for the
  // abort is kept.
  EXPECT_EQ(progress.Result(), "aborted by user.Parameter Download canceled.");
  EXPECT_TRUE(progress.CloseButtonShown());
  // Idle, Cancel closes the window.
  progress.Cancel();
  EXPECT_TRUE(progress.Closed());
}
