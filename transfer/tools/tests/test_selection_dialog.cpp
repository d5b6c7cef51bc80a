// The selection window offscreen: its arrangement, the buttons of the check-box mode and the
// binding of the check boxes to the window's logic.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "transfer/tools/qt/selection_dialog.h"
#include "transfer/ui/scripted_host.h"

using namespace transfer;

namespace {

// Both rows carry item data equal to their index: A has 0 and is unchecked, B has 1 and is
// checked. With selectedItemData at 1 the window has to open on B, so a list that simply starts on
// its first row fails the test.
CDialogListenAuswahl Model(int checkBoxMode, const std::string& prompt) {
  CDialogListenAuswahl d;
  d.title = "Select devices";
  d.prompt = prompt;
  d.headings = {"device", "path"};
  d.widths = {120, 200};
  d.rows = {{{"A", "p1"}, 0, false}, {{"B", "p2"}, 1, true}};
  d.checkBoxMode = checkBoxMode;
  d.selectedItemData = 1;
  return d;
}

}  // namespace

TEST(SelectionDialog, ArrangementAndCheckBoxes) {
  CScriptedHost host;
  CDialogListenAuswahl d = Model(1, "Choose the devices");
  CSelectionWindow window(d, host);
  CSelectionDialog dialog(window, nullptr);
  dialog.resize(600, 400);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Select devices");
  EXPECT_EQ(dialog.minimumSize(), QSize(480, 200));
  EXPECT_EQ(dialog.prompt->geometry(), QRect(10, 10, 580, 20));
  EXPECT_EQ(dialog.list->geometry().top(), 30);
  EXPECT_EQ(dialog.list->geometry().left(), 10);
  // QRect::right() is left + width - 1, so a list 580 wide from 10 ends at 589, which leaves the
  // 10 pixel margin in a window of 600.
  EXPECT_EQ(dialog.list->geometry().right(), 589);
  EXPECT_EQ(dialog.ok->geometry().left(), 10);
  EXPECT_EQ(dialog.ok->geometry().bottom(), 389);
  EXPECT_EQ(dialog.cancel->geometry().right(), 589);
  // The 11 is a gap of 10 pixels plus the one that right() falls short of the real edge; the same
  // holds for bottom() in the next check.
  EXPECT_EQ(dialog.selectAll->geometry().left(), dialog.ok->geometry().right() + 11);
  EXPECT_EQ(dialog.list->geometry().bottom() + 11, dialog.ok->geometry().top());
  EXPECT_TRUE(dialog.selectAll->isVisible());
  EXPECT_EQ(dialog.list->columnWidth(0), 120);
  EXPECT_EQ(dialog.list->currentItem(), dialog.list->topLevelItem(1));
  EXPECT_EQ(dialog.list->topLevelItem(1)->checkState(0), Qt::Checked);

  // Each row ends opposite to its start: the button checks A, the hand unchecks B. The OK click
  // must bring both changes into d, which the window works on.
  dialog.selectAll->click();
  EXPECT_EQ(dialog.list->topLevelItem(0)->checkState(0), Qt::Checked);
  dialog.list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  dialog.ok->click();
  EXPECT_TRUE(d.rows[0].checked);
  EXPECT_FALSE(d.rows[1].checked);
}

TEST(SelectionDialog, WithoutCheckBoxes) {
  CScriptedHost host;
  CDialogListenAuswahl d = Model(0, "");
  CSelectionWindow window(d, host);
  CSelectionDialog dialog(window, nullptr);
  dialog.show();
  // The dialog is shown before these checks because isVisible() is false for children of a hidden
  // window, and they would then pass whatever the mode.
  EXPECT_FALSE(dialog.selectAll->isVisible());
  EXPECT_FALSE(dialog.exportButton->isVisible());
  EXPECT_FALSE(dialog.importButton->isVisible());
  EXPECT_FALSE(dialog.prompt->isVisible());
  // An empty prompt gives its 20 pixels back: the list starts at 10 here, at 30 in the test above.
  EXPECT_EQ(dialog.list->geometry().top(), 10);
  // The model starts with selectedItemData 1, so the 0 read after OK can only come from this
  // choice of row A.
  dialog.list->setCurrentItem(dialog.list->topLevelItem(0));
  dialog.ok->click();
  EXPECT_EQ(d.selectedItemData, 0);
}
