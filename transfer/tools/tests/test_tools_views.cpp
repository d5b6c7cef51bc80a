// The "Tools" page view offscreen: columns, lines, icons and the first line selected.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "test_support/wait.h"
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
  // The second line has neither a name nor an existing program, so it covers both the path shown
  // as the name and the standard icon. The third ends before its name field.
  settings.ExternalTools = {"/bin/sh;-c;0;Shell;the shell", "/nonexistent/x;;", "/y;a;1"};
  page.ApplySettings(settings);
  CToolsView view(page, session, nullptr);
  QTreeWidget* list = view.list;
  ASSERT_EQ(list->columnCount(), 4);
  const char* names[] = {"name", "description", "path", "arguments"};
  // Widths in pixels, in the same order as the names above.
  const int widths[] = {180, 300, 130, 60};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(list->headerItem()->text(c), names[c]);
    EXPECT_EQ(list->columnWidth(c), widths[c]);
  }
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "Shell");
  EXPECT_EQ(list->topLevelItem(0)->text(3), "-c");
  EXPECT_EQ(list->topLevelItem(1)->text(0), "/nonexistent/x");
  EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
  // There is one icon index for each tool, pointing into the icon lists. The large and the small
  // list must have the same length, so that one index fits both.
  ASSERT_EQ(view.iconIndex.size(), 3u);
  EXPECT_EQ(view.iconIndex[1], 0) << "a missing program shows the standard icon";
  EXPECT_EQ(view.largeIcons.size(), view.smallIcons.size());
  view.resize(600, 400);
  view.show();
  EXPECT_EQ(list->geometry(), QRect(0, 0, 600, 400)) << "the list fills the page";
}

// The main window offers its own context menu (the "About" menu); a right press on the list
// must not open it, or the menu takes the second press of a right double-click.
class MenuWindow : public QWidget {
 public:
  // Counts the context menu events that reach the window. Qt passes such an event on to the parent
  // when a child ignores it, so a press that the list leaves unhandled shows up here.
  int menus = 0;

 protected:
  void contextMenuEvent(QContextMenuEvent*) override { ++menus; }
};

TEST(ToolsView, ADoubleClickWithEitherButtonStartsTheTool) {
  TempFolder dir;
  CScriptedHost host;
  CGlobalSettings settings{tarvo_test::EnvIn(dir)};
  zeldra::ManualClock clock;
  CSession session{host, settings, StartupValues{}, clock};
  host.SetEventLoop(&session.Loop());
  CToolsPage page{PageContext{host, session}};
  settings.ExternalTools = {std::string(TOOL_PROBE) + ";-port 3;0;Probe;records"};
  page.ApplySettings(settings);
  MenuWindow window;
  // The window is the parent and deletes the view. It is declared after the page and the session,
  // so it goes first and the view never outlives what it refers to.
  auto* view = new CToolsView(page, session, &window);
  view->resize(600, 400);
  window.resize(600, 400);
  window.show();
  // The native window behind windowHandle() exists only once the window is shown, and the clicks
  // below are sent to it.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const std::string record = dir.File("start.txt");
  ::setenv("TOOL_PROBE_OUT", record.c_str(), 1);
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
    // Removes the left button's record, which would otherwise satisfy the wait for the right
    // button.
    std::filesystem::remove(record);
    const QRect line = view->list->visualItemRect(view->list->topLevelItem(0));
    // Through the window, as the platform delivers a double-click.
    const QPoint at = view->list->viewport()->mapTo(&window, line.center());
    QTest::mouseDClick(window.windowHandle(), button, {}, at);
    // Runs the work that the double-click has queued in the session's loop before the wait for the
    // record starts.
    session.RunUntilIdle();
    // The probe runs on its own; this bounds the wait for its record.
    tarvo_test::Eventually([&] { return std::filesystem::exists(record); },
                           std::chrono::seconds(5));
    std::ifstream in(record);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The line break in the searched text makes sure that the argument ends there and that "-port
    // 3" arrived as one piece.
    EXPECT_NE(text.find("arg:-port 3\n"), std::string::npos) << "button " << button;
  }
  EXPECT_EQ(window.menus, 0);
}
