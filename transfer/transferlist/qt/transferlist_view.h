#pragma once

#include "transfer/transferlist/transferlist_page.h"
#include "transfer/ui/qt/page_view.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace transfer {

// The view of the "Transfer List" page.
class CTransferListView : public CPageView {
 public:
  CTransferListView(CTransferListPage& logic, CSession& session, QWidget* parent);
  void Refresh() override;
  void RegisterStatusFields(CQtHost& host) override;

 protected:
  void showEvent(QShowEvent* event) override;

 public:
  QComboBox* listBox;   // the list-file drop-down with its editable field
  QLineEdit* listFile;  // the drop-down's field
  QPushButton* choose;  // "..."
  QPushButton* start;
  QPushButton* edit;
  QPushButton* reports;
  QCheckBox* stopOnErrors;
  QLabel* status;

 private:
  CTransferListPage& logic_;
};

}  // namespace transfer
