#pragma once

#include "transfer/plc/bootproject_page.h"
#include "transfer/plc/flash_page.h"
#include "transfer/plc/ident_page.h"
#include "transfer/ui/qt/page_view.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace transfer {

// The view of the "Identification" page: what the connection found.
class CIdentView : public CPageView {
 public:
  CIdentView(CIdentPage& logic, CSession& session, QWidget* parent);
  void Refresh() override;
  QLabel* deviceType;
  QLabel* plcField;
  QLabel* driveField;
  QPushButton* saveSnapshot;

 private:
  CIdentPage& logic_;
};

// The view of the "PLC Bootproject" page.
class CBootprojectView : public CPageView {
 public:
  CBootprojectView(CBootprojectPage& logic, CSession& session, QWidget* parent);
  void Refresh() override;
  void RegisterStatusFields(CQtHost& host) override;

 protected:
  // The page becomes active: its logic's activation (the idle status, the recent files).
  void showEvent(QShowEvent* event) override;

 public:
  QComboBox* bootFile;  // the recent boot files, editable
  QPushButton* bootFileBrowse;
  QPushButton* download;
  QPushButton* upload;
  QPushButton* remove;
  QPushButton* startStop;
  QCheckBox* retain;
  QLabel* retainMode;
  QLineEdit* retainStart;
  QLineEdit* retainEnd;
  QLabel* retainStartLabel;
  QLabel* retainEndLabel;
  QCheckBox* multiple;
  QLabel* statusTitle;
  QLabel* status;

 private:
  CBootprojectPage& logic_;
  bool refreshing_ = false;
};

// The view of the "Flash Files" page.
class CFlashView : public CPageView {
 public:
  CFlashView(CFlashPage& logic, CSession& session, QWidget* parent);
  void Refresh() override;
  void RegisterStatusFields(CQtHost& host) override;

  QPushButton* dir;
  QPushButton* download;
  QPushButton* upload;
  QPushButton* erase;
  QListWidget* files;
  QLabel* summary;
  QLabel* selected;
  QLabel* status;

 private:
  CFlashPage& logic_;
  bool filling_ = false;
};

}  // namespace transfer
