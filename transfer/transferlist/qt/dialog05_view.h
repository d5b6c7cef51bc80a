#pragma once

#include <QDialog>
#include <QStyledItemDelegate>

#include "transfer/transferlist/dialog05.h"

class QComboBox;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace transfer {

// The in-place editor of the "Boot project" and "Drive data set" cells: an editable drop-down
// with a square ".." button of the row's height less 2 at the cell's right end.
class CDialog05Delegate : public QStyledItemDelegate {
 public:
  CDialog05Delegate(CDialog05& logic, QObject* parent)
      : QStyledItemDelegate(parent), logic_(logic) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

 private:
  // Moves the two in-place drop-downs from line `previous` to line `row`.
  void ShowCellEditors(int row, int previous);
  CDialog05& logic_;
};

// CDialog05: the transfer list editor window (edit and view mode).
class CDialog05View : public QDialog {
 public:
  CDialog05View(CDialog05& logic, QWidget* parent);

  // Shows the logic's rows again.
  void Refill();

  QTableWidget* table;
  QPushButton* ok;
  QPushButton* saveAs;
  QPushButton* cancel;

 private:
  // Moves the two in-place drop-downs from line `previous` to line `row`.
  void ShowCellEditors(int row, int previous);
  CDialog05& logic_;
};

// The page's edit button runs the editor window from now on.
void RegisterDialog05Runner();

}  // namespace transfer
