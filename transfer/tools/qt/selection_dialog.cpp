#include "transfer/tools/qt/selection_dialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "transfer/ui/qt/text_codec.h"

namespace transfer {

namespace {
constexpr int kMargin = 10;
constexpr int kPromptHeight = 20;
}  // namespace

CSelectionDialog::CSelectionDialog(CSelectionWindow& window, QWidget* parent)
    : QDialog(parent), window_(window) {
  setObjectName("selectionWindow");
  const auto& model = window.Model();
  setWindowTitle(FromCp1252(model.title));
  setMinimumSize(480, 200);
  prompt = new QLabel(FromCp1252(model.prompt), this);
  prompt->setObjectName("prompt");
  prompt->setVisible(!model.prompt.empty());
  list = new QTreeWidget(this);
  list->setObjectName("list");
  list->setRootIsDecorated(false);
  QStringList headings;
  for (const auto& h : model.headings) headings << FromCp1252(h);
  list->setColumnCount(static_cast<int>(model.headings.size()));
  list->setHeaderLabels(headings);
  for (size_t c = 0; c < model.widths.size(); ++c)
    list->setColumnWidth(static_cast<int>(c), model.widths[c]);
  if (window.CheckBoxes()) list->setSelectionBehavior(QAbstractItemView::SelectRows);
  ok = new QPushButton("OK", this);
  ok->setObjectName("ok");
  ok->setDefault(true);
  selectAll = new QPushButton("Select all", this);
  selectAll->setObjectName("selectAll");
  exportButton = new QPushButton("Export", this);
  exportButton->setObjectName("export");
  importButton = new QPushButton("Import", this);
  importButton->setObjectName("import");
  cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cancel");
  for (QPushButton* b : {selectAll, exportButton, importButton}) b->setVisible(window.CheckBoxes());

  connect(ok, &QPushButton::clicked, this, [this] {
    TakeChecks();
    window_.Ok();
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(selectAll, &QPushButton::clicked, this, [this] {
    TakeChecks();
    window_.SelectAll();
    Fill();
  });
  connect(exportButton, &QPushButton::clicked, this, [this] {
    TakeChecks();
    window_.Export();
  });
  connect(importButton, &QPushButton::clicked, this, [this] {
    TakeChecks();
    window_.Import();
  });
  window_.SetRowsListener([this] { Fill(); });
  Fill();
  resize(560, 320);
  Arrange();
  list->setFocus();
}

void CSelectionDialog::Fill() {
  const auto& rows = window_.Model().rows;
  list->clear();
  for (size_t r = 0; r < rows.size(); ++r) {
    QStringList cells;
    for (const auto& c : rows[r].cells) cells << FromCp1252(c);
    auto* item = new QTreeWidgetItem(cells);
    if (window_.CheckBoxes())
      item->setCheckState(0, window_.Checks()[r] ? Qt::Checked : Qt::Unchecked);
    list->addTopLevelItem(item);
  }
  if (window_.Selected() >= 0 && window_.Selected() < list->topLevelItemCount())
    list->setCurrentItem(list->topLevelItem(window_.Selected()));
}

void CSelectionDialog::TakeChecks() {
  for (int r = 0; r < list->topLevelItemCount(); ++r) {
    if (window_.CheckBoxes())
      window_.SetCheck(static_cast<size_t>(r), list->topLevelItem(r)->checkState(0) == Qt::Checked);
  }
  // An empty list has no current item; the window's selection then stays as it is.
  if (QTreeWidgetItem* current = list->currentItem())
    window_.Select(list->indexOfTopLevelItem(current));
}

void CSelectionDialog::Arrange() {
  const int w = width();
  const int h = height();
  const int buttonHeight = ok->sizeHint().height();
  const int buttonTop = h - kMargin - buttonHeight;
  int x = kMargin;
  // Each shown button starts one margin after the previous one: with an OK button 80 pixels wide,
  // "Select all" starts at 10 + 80 + 10 = 100.
  for (QPushButton* b : {ok, selectAll, exportButton, importButton}) {
    if (b != ok && !window_.CheckBoxes()) continue;
    const int bw = b->sizeHint().width();
    b->setGeometry(x, buttonTop, bw, buttonHeight);
    x += bw + kMargin;
  }
  const int cw = cancel->sizeHint().width();
  cancel->setGeometry(w - kMargin - cw, buttonTop, cw, buttonHeight);
  const bool withPrompt = !window_.Model().prompt.empty();
  if (withPrompt) prompt->setGeometry(kMargin, kMargin, w - 2 * kMargin, kPromptHeight);
  // Example for a height of 200 and buttons 24 high: buttonTop is 200 - 10 - 24 = 166. With a
  // prompt the list starts at 30 and is 166 - 10 - 30 = 126 high; without one it starts at 10 and
  // is 146 high.
  const int listTop = withPrompt ? kMargin + kPromptHeight : kMargin;
  list->setGeometry(kMargin, listTop, w - 2 * kMargin, buttonTop - kMargin - listTop);
}

void CSelectionDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  Arrange();
}

bool RunSelectionDialog(IHost& host, CDialogListenAuswahl& model, QWidget* parent) {
  CSelectionWindow window(model, host);
  CSelectionDialog dialog(window, parent);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace transfer
