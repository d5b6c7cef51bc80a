#include "transfer/transferlist/qt/dialog05_view.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "transfer/transferlist/transferlist_page.h"
#include "transfer/ui/qt/text_codec.h"

namespace transfer {

namespace {

// Indexed by table column. The order must match CDialog05::kColumns, which supplies titles and
// widths by the same index, or values would appear under the wrong heading.
constexpr int kFieldOfColumn[4] = {CZeilenDaten::kName, CZeilenDaten::kBootProject,
                                   CZeilenDaten::kTpd, CZeilenDaten::kPath};

// The drop-down with its ".." button.
class CellEditor : public QWidget {
 public:
  explicit CellEditor(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    combo = new QComboBox(this);
    combo->setObjectName("cellCombo");
    combo->setEditable(true);
    // Text typed and confirmed with Enter stays in the field without becoming a new list entry.
    combo->setInsertPolicy(QComboBox::NoInsert);
    button = new QToolButton(this);
    button->setObjectName("cellButton");
    button->setText("..");
    layout->addWidget(combo, 1);
    layout->addWidget(button);
    // The editor lies over the cell, whose own text would otherwise show through around the
    // widgets.
    setAutoFillBackground(true);
  }
  void Fill(const std::vector<std::string>& entries, const std::string& text) {
    // Keeps the combo silent while its list is rebuilt. The text is set last because adding the
    // first item to an empty combo selects it and would replace the row's value.
    const QSignalBlocker block(combo);
    combo->clear();
    for (const auto& e : entries) combo->addItem(FromCp1252(e));
    combo->setEditText(FromCp1252(text));
  }
  QComboBox* combo;
  QToolButton* button;
};

}  // namespace

QWidget* CDialog05Delegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex& index) const {
  // Without an editor the cell cannot be changed in place. This covers the device and link path
  // columns, and the whole table in view mode.
  if (!logic_.EditMode() || (index.column() != 1 && index.column() != 2)) return nullptr;
  auto* editor = new CellEditor(parent);
  const bool boot = index.column() == 1;
  editor->Fill(boot ? logic_.BootprojectEntries() : logic_.TpdEntries(),
               logic_.Rows()[static_cast<size_t>(index.row())].At(kFieldOfColumn[index.column()]));
  // A choice or leaving the field writes the cell; filling it in code never does.
  auto* self = const_cast<CDialog05Delegate*>(this);
  // Qt emits activated for a user's choice and editingFinished on Enter or loss of focus. Changes
  // made by Fill trigger neither, so opening an editor does not write the row.
  connect(editor->combo, qOverload<int>(&QComboBox::activated), editor,
          [self, editor] { emit self->commitData(editor); });
  connect(editor->combo->lineEdit(), &QLineEdit::editingFinished, editor,
          [self, editor] { emit self->commitData(editor); });
  // The chosen file is already in the logic's row when the call answers true. Fill then reads the
  // entries and the value again, and the commit carries the text on to the table cell. A cancelled
  // file dialog leaves the editor as it was.
  connect(editor->button, &QToolButton::clicked, editor, [this, editor, boot, index, self] {
    const int row = index.row();
    const bool chosen = boot ? logic_.ChooseBootproject(row) : logic_.ChooseTpd(row);
    if (!chosen) return;
    const auto& data = logic_.Rows()[static_cast<size_t>(row)];
    editor->Fill(boot ? logic_.BootprojectEntries() : logic_.TpdEntries(),
                 data.At(boot ? CZeilenDaten::kBootProject : CZeilenDaten::kTpd));
    emit self->commitData(editor);
  });
  return editor;
}

// Empty because createEditor has already filled the editor from the logic's row.
void CDialog05Delegate::setEditorData(QWidget*, const QModelIndex&) const {}

void CDialog05Delegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
  // The cast holds because createEditor makes no other kind of editor.
  auto* cell = static_cast<CellEditor*>(editor);
  const QString text = cell->combo->currentText();
  if (index.column() == 1) logic_.SetBootproject(index.row(), ToCp1252(text));
  if (index.column() == 2) logic_.SetTpd(index.row(), ToCp1252(text));
  // Updates the displayed copy. The logic's row was written just above, and leaving out either
  // write would let the window and the saved data differ.
  model->setData(index, text);
}

void CDialog05Delegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex&) const {
  editor->setGeometry(option.rect);
  auto* cell = static_cast<CellEditor*>(editor);
  // Set here because the row height is known only once the cell has a rectangle. A row 30 pixels
  // high gives a button of 28 by 28.
  const int side = option.rect.height() - 2;
  cell->button->setFixedSize(side, side);
}

CDialog05View::CDialog05View(CDialog05& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setWindowTitle(FromCp1252(logic.Title()));
  setMinimumSize(CDialog05::kMinWidth, CDialog05::kMinHeight);
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  table = new QTableWidget(0, 4, this);
  table->setObjectName("table");
  QStringList titles;
  for (int c = 0; c < 4; ++c) titles << CDialog05::kColumns[c].title;
  table->setHorizontalHeaderLabels(titles);
  for (int c = 0; c < 4; ++c) table->setColumnWidth(c, CDialog05::kColumns[c].width);
  table->verticalHeader()->hide();
  table->setItemDelegate(new CDialog05Delegate(logic, table));
  // In edit mode both drop-downs lie over the focused line, moving with it.
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  if (logic.EditMode()) {
    connect(table, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previous, int) { ShowCellEditors(row, previous); });
  }
  layout->addWidget(table);
  auto* buttons = new QHBoxLayout;
  ok = new QPushButton("OK", this);
  ok->setObjectName("ok");
  saveAs = new QPushButton("Save as..", this);
  saveAs->setObjectName("saveAs");
  cancel = new QPushButton(FromCp1252(logic.CancelText()), this);
  cancel->setObjectName("cancel");
  for (QPushButton* b : {ok, saveAs, cancel}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);
  ok->setVisible(logic.EditMode());
  saveAs->setVisible(logic.EditMode());
  connect(ok, &QPushButton::clicked, this, [this] {
    if (logic_.Save()) accept();
  });
  connect(saveAs, &QPushButton::clicked, this, [this] {
    if (logic_.SaveAs()) accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  Refill();
  if (logic.EditMode() && table->rowCount() > 0) table->setCurrentCell(0, 1);
  resize(620, 300);
}

void CDialog05View::ShowCellEditors(int row, int previous) {
  if (previous == row) return;
  if (previous >= 0 && previous < table->rowCount()) {
    for (int c : {1, 2}) table->closePersistentEditor(table->item(previous, c));
  }
  if (row >= 0 && row < table->rowCount()) {
    for (int c : {1, 2}) table->openPersistentEditor(table->item(row, c));
  }
}

void CDialog05View::Refill() {
  const auto& rows = logic_.Rows();
  // The row count comes first because setItem needs an existing row. The table owns its items and
  // deletes those that are replaced.
  table->setRowCount(static_cast<int>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r) {
    for (int c = 0; c < 4; ++c) {
      auto* item = new QTableWidgetItem(FromCp1252(rows[r].At(kFieldOfColumn[c])));
      // The flag stops editing at the item itself, in addition to the delegate's refusal to create
      // an editor.
      if (c == 0 || c == 3 || !logic_.EditMode())
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      table->setItem(static_cast<int>(r), c, item);
    }
  }
}

void RegisterDialog05Runner() {
  CTransferListPage::SetEditorRunner([](CDialog05& logic) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
    CDialog05View view(logic, QApplication::activeWindow());
    return view.exec() == QDialog::Accepted;
  });
}

}  // namespace transfer
