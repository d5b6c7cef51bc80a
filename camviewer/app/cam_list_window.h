// The cam list window: one checkable row per cam, "Close", "Select all", "Export", "View them".
#pragma once

#include <QDialog>
#include <cstddef>
#include <vector>

#include "camviewer/core/kurvensatz.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace camviewer {

class CamListWindow : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kCamColumnWidth = 160;
  static constexpr int kDetailsColumnWidth = 340;
  static constexpr int kMinWidth = 500;
  static constexpr int kMinHeight = 200;
  static constexpr int kMargin = 10;
  static constexpr int kPromptHeight = 20;

  // set must outlive the window; radix is the export radix (10 or 16).
  CamListWindow(const CKurvenSatz& set, int radix, QWidget* parent = nullptr);

  // 0-based indexes of the checked rows, in list order.
  std::vector<std::size_t> CheckedCams() const;

  QTreeWidget* List() const { return list_; }
  QLabel* Prompt() const { return prompt_; }
  QPushButton* CloseButton() const { return close_; }
  QPushButton* SelectAllButton() const { return select_all_; }
  QPushButton* ExportButton() const { return export_; }
  QPushButton* ViewButton() const { return view_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void LayOut();
  void ToggleAll();
  void ExportChecked();
  void ViewChecked();

  const CKurvenSatz& set_;
  int radix_;
  bool all_checked_ = false;
  QLabel* prompt_;
  QTreeWidget* list_;
  QPushButton* close_;
  QPushButton* select_all_;
  QPushButton* export_;
  QPushButton* view_;
};

// An OK message box titled "Tarvo Cam Viewer"; error selects the error symbol.
void ShowMessage(QWidget* parent, const QString& text, bool error);

}  // namespace camviewer
