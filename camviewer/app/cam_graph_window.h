// The cam graph window: the shown cams as polylines over a blue plot with a grid and labels.
#pragma once

#include <QDialog>
#include <array>
#include <cstddef>
#include <vector>

#include "camviewer/core/graph_geometry.h"
#include "camviewer/core/kurvensatz.h"

class QLabel;
class QPushButton;

namespace camviewer {

class CamGraphWindow : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMinWidth = 400;
  static constexpr int kMinHeight = 200;
  static constexpr int kButtonMargin = 10;

  // set must outlive the window; shown holds 0-based cam indexes in list order.
  CamGraphWindow(const CKurvenSatz& set, std::vector<std::size_t> shown, QWidget* parent = nullptr);

  // The plot area for the current size and button.
  PlotArea Area() const;
  QPushButton* OkButton() const { return ok_; }
  // The labels of grid lines 1 to 3 (index 0 to 2).
  QLabel* GridLabelWidget(int index) const { return labels_[static_cast<std::size_t>(index)]; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayOut();
  bool CurvesDrawn(const GraphScale& scale) const;

  const CKurvenSatz& set_;
  std::vector<std::size_t> shown_;
  QPushButton* ok_;
  std::array<QLabel*, 3> labels_{};
};

}  // namespace camviewer
