#pragma once

#include <QDialog>

#include "transfer/ui/qt/page_view.h"
#include "transfer/watch/watch_page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class QTableWidgetItem;

namespace transfer {

class CTrendView;

// The view of the "Watch List" page: the two drop-down fields with their "..." buttons, "Show"
// and the status field.
class CWatchListView : public CPageView {
 public:
  CWatchListView(CWatchListPage& logic, CSession& session, QWidget* parent);
  ~CWatchListView() override;
  void Refresh() override;
  void RegisterStatusFields(CQtHost& host) override;

  QComboBox* watchFile;
  QPushButton* browseWatch;
  QComboBox* tpxFile;
  QPushButton* browseTpx;
  QPushButton* show;
  QLabel* status;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void TakeFields();
  CWatchListPage& logic_;
};

// The watch-list window: the table of entries, the status label and "Close"; a 250 ms timer
// gives the logic its beats. Numeric rows carry a check box in their value cell; "Trend" shows
// the chart of the checked rows below the table.
class CWatchListDialog : public QDialog {
 public:
  CWatchListDialog(CWatchWindow& window, QWidget* parent);
  // One beat as the timer gives it, and the table and status shown again.
  void Beat();
  void ShowRows();

  QTableWidget* table;
  QLabel* status;
  QPushButton* close;
  QPushButton* trend;
  CTrendView* trendView;
  QTimer* timer;

 private:
  void DoubleClicked(int row);
  void CheckChanged(QTableWidgetItem* item);
  CWatchWindow& window_;
};

// The set window: the description, the value for reference and the edit field.
class CWatchSetDialog : public QDialog {
 public:
  CWatchSetDialog(const QString& title, const QString& descriptionText, const QString& value,
                  int maxLength, QWidget* parent);
  QLabel* description;
  QLabel* reference;
  QLineEdit* edit;
};

}  // namespace transfer
