#include "transfer/tools/qt/tools_view.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>
#include <QTreeWidget>

#include "transfer/session/session.h"
#include "transfer/ui/qt/text_codec.h"

namespace transfer {

namespace {

// An icon theme may lack this name; the style's file icon then takes its place.
QIcon StandardExecutableIcon() {
  QIcon icon = QIcon::fromTheme("application-x-executable");
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  return icon;
}

// Right-button double-clicks of the list, as the left ones.
class RightDoubleClick : public QObject {
 public:
  // The tree becomes the parent and so deletes the filter; nobody else has to keep it.
  RightDoubleClick(QTreeWidget* tree, std::function<void(int)> start)
      : QObject(tree), tree_(tree), start_(std::move(start)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonDblClick) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Returning false lets the event travel on, so a left double-click still reaches the tree and
    // is started once, by its signal.
    if (mouse->button() != Qt::RightButton) return false;
    // itemAt expects viewport coordinates, which is why the filter has to sit on the viewport and
    // not on the tree itself. Below the last line it gives null, and nothing starts.
    QTreeWidgetItem* item = tree_->itemAt(mouse->position().toPoint());
    if (item != nullptr) start_(tree_->indexOfTopLevelItem(item));
    return true;
  }

 private:
  QTreeWidget* tree_;
  std::function<void(int)> start_;
};

}  // namespace

CToolsView::CToolsView(CToolsPage& logic, CSession& session, QWidget* parent)
    : CPageView(logic, parent), logic_(logic), session_(session) {
  list = new QTreeWidget(this);
  list->setObjectName("tools");
  list->setRootIsDecorated(false);
  list->setColumnCount(4);
  list->setHeaderLabels({"name", "description", "path", "arguments"});
  list->setColumnWidth(0, 180);
  list->setColumnWidth(1, 300);
  list->setColumnWidth(2, 130);
  list->setColumnWidth(3, 60);
  list->setIconSize(QSize(16, 16));
  // The list fills the page.
  layout()->setContentsMargins(0, 0, 0, 0);
  layout()->setAlignment(Qt::Alignment());
  static_cast<QBoxLayout*>(layout())->addWidget(list, 1);
  connect(list, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item, int) { StartAt(list->indexOfTopLevelItem(item)); });
  list->viewport()->installEventFilter(
      new RightDoubleClick(list, [this](int row) { StartAt(row); }));
  // The list has no menu of its own, and the main window's menu must not open on a right
  // press here: it would take the second press of a right double-click.
  list->setContextMenuPolicy(Qt::PreventContextMenu);
  Refresh();
}

void CToolsView::StartAt(int row) {
  // Only the row number is captured, not the item, because Refresh deletes the items.
  session_.PostCommand([this, row] { logic_.Start(row); });
}

void CToolsView::Refresh() {
  const auto& c = logic_.State();
  list->clear();
  // Entry 0 must exist before the loop, since index 0 is the fallback for a missing file or an
  // unusable icon. Both lists grow together, so one index fits both. If only the second of three
  // tools has an icon, iconIndex becomes 0, 1, 0.
  largeIcons = {StandardExecutableIcon()};
  smallIcons = {largeIcons.front()};
  iconIndex.clear();
  QFileIconProvider provider;
  for (const auto& line : c.lines) {
    int index = 0;
    const QFileInfo info(FromCp1252(line.expandedPath));
    if (info.exists()) {
      // An icon counts only if it yields a picture in both sizes.
      const QIcon icon = provider.icon(info);
      if (!icon.isNull() && !icon.pixmap(32, 32).isNull() && !icon.pixmap(16, 16).isNull()) {
        largeIcons.push_back(icon);
        smallIcons.push_back(icon);
        index = static_cast<int>(largeIcons.size()) - 1;
      }
    }
    iconIndex.push_back(index);
    auto* item = new QTreeWidgetItem(
        QStringList{FromCp1252(line.tool.ShownName()), FromCp1252(line.tool.description),
                    FromCp1252(line.tool.path), FromCp1252(line.tool.arguments)});
    item->setIcon(0, smallIcons[static_cast<size_t>(index)]);
    list->addTopLevelItem(item);
  }
  if (c.selected >= 0 && c.selected < list->topLevelItemCount()) {
    list->setCurrentItem(list->topLevelItem(c.selected));
  }
}

}  // namespace transfer
