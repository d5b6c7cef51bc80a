#include "transfer/plc/qt/conn_sel_dialog.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "transfer/ui/qt/text_codec.h"

namespace transfer {

namespace {

constexpr int kDataRole = Qt::UserRole + 1;

void AddChildren(QTreeWidgetItem* parent, QTreeWidget* tree, const ConnSelNode& node) {
  for (const ConnSelNode& child : node.children) {
    auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, FromCp1252(child.text));
    item->setData(0, kDataRole, child.data);
    AddChildren(item, tree, child);
  }
}

}  // namespace

CDialog12ConSel::CDialog12ConSel(const std::vector<std::string>& paths, const std::string& current,
                                 QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(FromCp1252(CConnSelTree::kTitle));
  tree = new QTreeWidget(this);
  tree->setObjectName("tree");
  tree->setHeaderHidden(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tree, 1);
  layout->addWidget(buttons, 0, Qt::AlignRight);
  connect(buttons, &QDialogButtonBox::accepted, this, &CDialog12ConSel::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CDialog12ConSel::reject);
  model_.Fill(paths, current);
  AddChildren(nullptr, tree, model_.Root());
  if (!model_.Preselected().empty()) {
    QTreeWidgetItem* item = tree->topLevelItem(static_cast<int>(model_.Preselected()[0]));
    for (size_t i = 1; item != nullptr && i < model_.Preselected().size(); ++i) {
      item = item->child(static_cast<int>(model_.Preselected()[i]));
    }
    if (item != nullptr) {
      tree->setCurrentItem(item);
      tree->scrollToItem(item);
    }
  }
}

void CDialog12ConSel::accept() {
  QTreeWidgetItem* item = tree->currentItem();
  if (item == nullptr || item->data(0, kDataRole).toInt() == 0) {
    QMessageBox::information(this, windowTitle(), FromCp1252(CConnSelTree::kInvalid));
    return;
  }
  result_ = ToCp1252(item->text(0));
  QDialog::accept();
}

}  // namespace transfer
