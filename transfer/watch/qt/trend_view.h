#pragma once

#include <QWidget>
#include <string>

#include "transfer/watch/watch_trend.h"

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QPushButton;

namespace transfer {

// The "Trend" view of the watch window: draws the trend's checked rows over the chosen span
// (1, 5, 15 or 60 minutes), shows the values under the mouse, pauses and exports. It keeps no
// samples of its own; everything it draws comes from the trend.
class CTrendView : public QWidget {
 public:
  explicit CTrendView(CWatchTrend& trend, QWidget* parent = nullptr);

  // Draws the shown window again (the watch window's beat calls it while the view is shown).
  void Refresh();
  // The values of the sample nearest to the chart's x position `seconds`, as the mouse shows
  // them.
  void ShowValuesAt(double seconds);
  // Export of the recorded samples and of the chart; false with a message box on failure.
  bool ExportCsv(const std::string& path);
  bool ExportPng(const QString& path);

  QChart* chart;
  QChartView* chartView;
  QComboBox* span;
  QPushButton* pause;
  QPushButton* exportCsv;
  QPushButton* exportPng;
  QLabel* valueLabel;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CWatchTrend::Milliseconds Span() const;
  CWatchTrend& trend_;
};

}  // namespace transfer
