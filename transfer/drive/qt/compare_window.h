#pragma once

#include <QDialog>
#include <memory>

#include "transfer/drive/compare_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace transfer {

// The window of CDialogTPDVergleich: it shows the logic's controls and hands the buttons to it.
class CCompareWindow : public QDialog {
 public:
  CCompareWindow(CSession& session, CDrivePage& page, QWidget* parent);
  ~CCompareWindow() override;
  void Refresh();
  CDialogTPDVergleich& Logic() { return logic_; }

  QComboBox* file1;
  QComboBox* file2;
  QComboBox* tpx;
  QPushButton* file1Browse;
  QPushButton* file2Browse;
  QPushButton* tpxBrowse;
  QCheckBox* drive;
  QCheckBox* retainOnly;
  QCheckBox* differencesOnly;
  QCheckBox* addUnassigned;
  QCheckBox* downloadOnly;
  QPushButton* compareNow;
  QPushButton* save;
  QPushButton* clear;
  QPushButton* close;
  QLabel* header;
  QPlainTextEdit* output;

 private:
  void TakeEdits();

  CSession& session_;
  CDialogTPDVergleich logic_;
  // True while Refresh sets the widgets, so that the drive box's handler ignores changes not made
  // by the user.
  bool refreshing_ = false;
};

}  // namespace transfer
