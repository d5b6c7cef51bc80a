#pragma once

#include <QIcon>
#include <vector>

#include "transfer/tools/tools_page.h"
#include "transfer/ui/qt/page_view.h"

class QTreeWidget;

namespace transfer {

// The view of the "Tools" page: the list of tools with their icons; a left or right
// double-click on a line starts its tool.
class CToolsView : public CPageView {
 public:
  CToolsView(CToolsPage& logic, CSession& session, QWidget* parent);
  void Refresh() override;

  QTreeWidget* list;
  // The icon lists, 32 x 32 and 16 x 16; entry 0 is the standard executable icon.
  std::vector<QIcon> largeIcons;
  std::vector<QIcon> smallIcons;
  std::vector<int> iconIndex;  // per line

 private:
  void StartAt(int row);
  CToolsPage& logic_;
  CSession& session_;
};

}  // namespace transfer
