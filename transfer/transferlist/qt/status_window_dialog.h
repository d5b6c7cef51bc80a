#pragma once

#include <QDialog>

#include "transfer/transferlist/status_window.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

// The transfer status window: a resizable window beside the main window (not modal) showing
// its model; the cancel button is the model's Cancel.
class CStatusWindowDialog : public QDialog, public transfer::IStatusWindowView {
 public:
  CStatusWindowDialog(transfer::CStatusWindowModel& model, QWidget* parent);
  void Changed() override;
  void Finished(bool keepOpen) override;

  QLabel* status;
  QLabel* activity;
  QProgressBar* progress;
  QTableWidget* table;
  QPushButton* cancel;

 private:
  transfer::CStatusWindowModel& model_;
};

// Makes the model show its window from now on.
void RegisterStatusWindowDialog();
