#pragma once

#include <QDialog>

#include "transfer/transferlist/status_window.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace transfer {

class CQtHost;

// The transfer status window: a resizable window in front of the main window (its child, not
// modal) showing its model; the cancel button is the model's Cancel.
class CStatusWindowDialog : public QDialog, public IStatusWindowView {
 public:
  CStatusWindowDialog(CStatusWindowModel& model, QWidget* parent);
  ~CStatusWindowDialog() override;
  void Changed() override;
  void Finished(bool keepOpen) override;

  QLabel* status;
  QLabel* activity;
  QProgressBar* progress;
  QTableWidget* table;
  QPushButton* cancel;

 private:
  CStatusWindowModel& model_;
  CQtHost* host_ = nullptr;
};

// Makes the model show its window from now on.
void RegisterStatusWindowDialog();

}  // namespace transfer
