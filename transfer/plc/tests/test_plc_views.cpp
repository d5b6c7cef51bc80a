// The PLC views offscreen: the boot project page's texts per state and the connection
// selection window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "test_support/qt/modal.h"
#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "transfer/plc/qt/conn_sel_dialog.h"
#include "transfer/plc/qt/plc_views.h"
#include "transfer/session/session.h"
#include "transfer/ui/scripted_host.h"

using namespace transfer;
using tarvo_test::TempFolder;

namespace {

using tarvo_test::EnvIn;

// A state number goes into the page logic through OnPlcState, and the widgets are read afterwards.
// State 2 gives "STOP PLC", 4 gives "START PLC", and 1 gives the neutral text with that button
// off.
TEST(PlcViews, BootprojectButtonsFollowTheState) {
  TempFolder dir;
  CGlobalSettings settings{EnvIn(dir)};
  settings.HideButtonStartStopPLC = false;
  settings.HideButtonUploadBootproject = false;
  CScriptedHost host;
  CSession session(host, settings, StartupValues{}, zeldra::SystemClock());
  session.Initialise();
  auto& logic = *session.PageAs<CBootprojectPage>(PageId::Bootproject);
  CBootprojectView view(logic, session, nullptr);
  // After the first explicit Refresh, the checks rely on this listener alone to update the view,
  // so they also prove that the logic reports its changes.
  logic.SetChangeListener([&] { view.Refresh(); });
  view.Refresh();
  EXPECT_EQ(view.download->text(), "Download\nPC -> Tarvo");
  EXPECT_EQ(view.upload->text(), "Upload\nTarvo -> PC");
  EXPECT_EQ(view.remove->text(), "Remove Bootproject");
  EXPECT_EQ(view.statusTitle->text(), "Download Status");
  EXPECT_FALSE(view.startStop->isEnabled());
  EXPECT_FALSE(view.download->isEnabled()) << "not connected";
  // Set before the state report, because the refresh that report triggers is what re-evaluates the
  // buttons.
  session.Connection().connected = true;
  session.Connection().plcPresent = true;
  logic.OnPlcState(2);
  EXPECT_EQ(view.startStop->text(), "STOP PLC");
  EXPECT_TRUE(view.startStop->isEnabled());
  logic.OnPlcState(4);
  EXPECT_EQ(view.startStop->text(), "START PLC");
  logic.OnPlcState(1);
  EXPECT_EQ(view.startStop->text(), "START/STOP");
  EXPECT_FALSE(view.startStop->isEnabled());
  // Download stays on in state 1, where start/stop is off: it needs the connection, not a known
  // run state.
  EXPECT_TRUE(view.download->isEnabled());
  // While an operation runs, nothing starts another: a state report leaves the button off.
  bool enabledWhileBusy = true;
  // The command runs inside RunUntilIdle, so the busy state can only be sampled from within it.
  // The flag starts as true, so a command that never ran would fail the test.
  session.PostCommand([&] {
    logic.OnPlcState(2);
    enabledWhileBusy = view.startStop->isEnabled() || view.download->isEnabled();
  });
  session.RunUntilIdle();
  EXPECT_FALSE(enabledWhileBusy);
  EXPECT_TRUE(view.startStop->isEnabled()) << "on again afterwards";
  // The retain address fields carry labels.
  for (QLineEdit* field : {view.retainStart, view.retainEnd}) {
    // The label is looked up by the field's object name plus "Label", so renaming one without the
    // other ends the test here.
    const auto* label = view.findChild<QLabel*>(field->objectName() + "Label");
    ASSERT_NE(label, nullptr) << field->objectName().toStdString();
    EXPECT_EQ(label->buddy(), field);
    EXPECT_FALSE(label->text().isEmpty());
  }
}

TEST(PlcViews, BootFileSelectorOffersTheRecentFilesAndBrowses) {
  TempFolder dir;
  CGlobalSettings settings{EnvIn(dir)};
  CScriptedHost host;
  CSession session(host, settings, StartupValues{}, zeldra::SystemClock());
  session.Initialise();
  settings.BootprojectFiles = {"a.pro", "b.pro"};
  settings.AddBootfilesAllowed = true;
  auto& logic = *session.PageAs<CBootprojectPage>(PageId::Bootproject);
  // The settings were changed after Initialise, so they are handed to the page again before the
  // view is built.
  logic.ApplySettings(settings);
  CBootprojectView view(logic, session, nullptr);
  view.Refresh();
  ASSERT_TRUE(view.bootFile->isEditable());
  ASSERT_EQ(view.bootFile->count(), 2);
  EXPECT_EQ(view.bootFile->itemText(1), "b.pro");
  EXPECT_EQ(view.bootFile->currentText(), "a.pro");
  view.bootFile->setCurrentIndex(1);
  // Qt emits textActivated only for a user's choice, not for setCurrentIndex, so the signal is
  // sent by hand.
  emit view.bootFile->textActivated(view.bootFile->currentText());
  EXPECT_EQ(logic.State().bootFile, "b.pro");

  const std::string chosen = dir.Write("c.pro", "project");
  // Queued before the click, so that the file request finds its answer waiting.
  host.QueueFile(chosen);
  view.bootFileBrowse->click();
  session.RunUntilIdle();
  EXPECT_EQ(host.FileRequests().back().request.title, "Select bootproject file to download");
  EXPECT_EQ(logic.State().bootFile, chosen);
  EXPECT_EQ(view.bootFile->currentText().toStdString(), chosen);
  EXPECT_EQ(view.bootFile->count(), 3) << "the chosen file joins the recent files";
}

TEST(PlcViews, ConnectionSelectionRefusesAGroupNode) {
  // The last part of an entry is its group path, split at the backslash: A lies under Line1, Cab2
  // and B directly under Line1. The preselection is given without that path.
  CDialog12ConSel dialog(
      {"A : -ip 1.1.1.1 : SOCOMM.DLL : Line1\\Cab2", "B : -COM1 : SERCOMM.DLL : Line1"},
      "A : -ip 1.1.1.1 : SOCOMM.DLL", nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Devices to connect to..");
  ASSERT_NE(dialog.tree->currentItem(), nullptr);
  EXPECT_EQ(dialog.tree->currentItem()->text(0), "A : -ip 1.1.1.1 : SOCOMM.DLL");
  dialog.tree->setCurrentItem(dialog.tree->topLevelItem(0));  // the group "Line1"
  tarvo_test::SeenBox shown;
  // Armed before accept(), which would otherwise wait on the modal message box.
  tarvo_test::TakeNextBox(shown);
  dialog.accept();
  EXPECT_EQ(shown.text, "invalid selection");
  // Rejected is also a QDialog's initial result, so this shows that the refused accept() left it
  // unchanged.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(dialog.Result().empty());
  // Child 0 is the group Cab2, so child 1 is B; its result comes back without the group path.
  dialog.tree->setCurrentItem(dialog.tree->topLevelItem(0)->child(1));
  dialog.accept();
  EXPECT_EQ(dialog.Result(), "B : -COM1 : SERCOMM.DLL");
}

}  // namespace
