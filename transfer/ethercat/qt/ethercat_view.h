#pragma once

#include <QDialog>
#include <memory>

#include "transfer/ethercat/ethercat_page.h"
#include "transfer/ui/qt/page_view.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace transfer {

// The fieldbus part's rows in the one selection window (CDialogListenAuswahl without check
// boxes and without a prompt line): title, headings with their widths, the rows, OK and Cancel.
class CRowSelectDialog : public ethercat::IRowSelector {
 public:
  CRowSelectDialog(IHost& host, QWidget* parent) : host_(host), parent_(parent) {}
  bool SelectRows(const ethercat::RowSelection& selection) override;

 private:
  IHost& host_;
  QWidget* parent_;
};

// CDialog10EcmCtrl: the bus control window of the page.
class CEcmControlDialog : public QDialog {
 public:
  CEcmControlDialog(CEtherCatPage& logic, CSession& session, QWidget* parent);
  void Refresh();
  QLabel* busState;
  QPushButton* states[5];
  QPushButton* close;

 protected:
  void reject() override;

 private:
  CEtherCatPage& logic_;
  CSession& session_;
};

// CDialogFbcVergleich: the comparison window.
class CFbcCompareDialog : public QDialog {
 public:
  CFbcCompareDialog(CEtherCatPage& logic, CSession& session, QWidget* parent);
  // Shows the comparison's file 1 and file 2 again.
  void Load();
  QLineEdit* file1;
  QLineEdit* file2;
  QCheckBox* retainOnly;
  QCheckBox* differencesOnly;
  QCheckBox* fileOrder;
  QCheckBox* warnDuplicates;
  QPushButton* save;
  QPushButton* compareNow;
  QPushButton* close;

 protected:
  void reject() override;

 private:
  void Store();
  CEtherCatPage& logic_;
  CSession& session_;
};

// The view of the "EtherCAT" page.
class CEtherCatView : public CPageView {
 public:
  CEtherCatView(CEtherCatPage& logic, CSession& session, QWidget* parent);
  ~CEtherCatView() override;
  void Refresh() override;
  void RegisterStatusFields(CQtHost& host) override;

  QComboBox* slot;
  QComboBox* file;
  QPushButton* browse;
  QPushButton* checkMaster;
  QPushButton* download;
  QPushButton* upload;
  QPushButton* control;
  QPushButton* compare;
  QLabel* downloadStatus;
  QLabel* masterStatus;
  QLabel* busState;
  CEcmControlDialog* controlWindow;
  CFbcCompareDialog* compareWindow;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  CEtherCatPage& logic_;
  CSession& session_;
  CRowSelectDialog selector_;
  bool refreshing_ = false;
};

// Shows a field's text and colour on a label.
void ShowField(QLabel* label, const CEtherCatPage::Field& field);

}  // namespace transfer
