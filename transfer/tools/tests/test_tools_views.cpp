// The "Tools" page view offscreen: columns, lines, icons and the first line selected.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTreeWidget>

#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "transfer/session/session.h"
#include "transfer/tools/qt/tools_view.h"
#include "transfer/ui/scripted_host.h"

using namespace transfer;
using tarvo_test::TempFolder;

TEST(ToolsView, ListsTheTools) {
  TempFolder dir;
  CScriptedHost host;
  CGlobalSettings settings{tarvo_test::EnvIn(dir)};
  zeldra::ManualClock clock;
  CSession session{host, settings, StartupValues{}, clock};
  CToolsPage page{PageContext{host, session}};
  // The lines go through the page first, and the view is built on its finished list. The second
  // and third have no name, and the second names a program that does not exist, for the icon
  // check.
  settings.ExternalTools = {"/bin/sh;-c;0;Shell;the shell", "/nonexistent/x;;", "/y;a;1"};
  page.ApplySettings(settings);
  CToolsView view(page, session, nullptr);
  QTreeWidget* list = view.list;
  ASSERT_EQ(list->columnCount(), 4);
  const char* names[] = {"name", "description", "path", "arguments"};
  const int widths[] = {180, 300, 130, 60};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(list->headerItem()->text(c), names[c]);
    EXPECT_EQ(list->columnWidth(c), widths[c]);
  }
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "Shell");
  EXPECT_EQ(list->topLevelItem(0)->text(3), "-c");
  // Without a name the first column falls back to the path.
  EXPECT_EQ(list->topLevelItem(1)->text(0), "/nonexistent/x");
  EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
  // The size is asserted before iconIndex[1] is read, as an index past the end of a vector is
  // undefined.
  ASSERT_EQ(view.iconIndex.size(), 3u);
  EXPECT_EQ(view.iconIndex[1], 0) << "a missing program shows the standard icon";
  // With equal lengths an index that is valid in one icon list is valid in the other.
  EXPECT_EQ(view.largeIcons.size(), view.smallIcons.size());
  // The size is set while the view is hidden; Qt delivers the resize when it is shown, so the
  // geometry is checked after show().
  view.resize(600, 400);
  view.show();
  EXPECT_EQ(list->geometry(), QRect(0, 0, 600, 400)) << "the list fills the page";
}
