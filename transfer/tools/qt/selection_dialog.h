#pragma once

#include <QDialog>

#include "transfer/tools/selection_window.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace transfer {

// The selection window (CDialogListenAuswahl): the prompt line, the list with check boxes in
// check-box mode, "OK", "Select all", "Export", "Import" and "Cancel", arranged with 10-pixel
// margins at any size down to 480 x 200.
class CSelectionDialog : public QDialog {
 public:
  CSelectionDialog(CSelectionWindow& window, QWidget* parent);

  QLabel* prompt;
  QTreeWidget* list;
  QPushButton* ok;
  QPushButton* selectAll;
  QPushButton* exportButton;
  QPushButton* importButton;
  QPushButton* cancel;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Fill();
  void TakeChecks();
  void Arrange();
  CSelectionWindow& window_;
};

// Shows the window on the model, modally; true for OK.
bool RunSelectionDialog(IHost& host, CDialogListenAuswahl& model, QWidget* parent);

}  // namespace transfer
