/*
 * Draws the samples recorded by a trend as one chart line per checked row and shows the values
 * nearest to the mouse. The constructor builds the widgets and the two axes; changes of the span
 * or the pause button then end in Refresh, which reads everything again from the trend. Mouse
 * moves come in through eventFilter, are turned into a time in seconds and go to ShowValuesAt. The
 * CSV export takes its text from the trend, the PNG export a picture of the chart widget.
 */
#include "transfer/watch/qt/trend_view.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "transfer/common/file_writer.h"
#include "transfer/ui/qt/text_codec.h"

namespace transfer {

namespace {

// Points drawn per series at most; longer spans show every n-th sample.
constexpr size_t kMaxPoints = 1200;

double Seconds(CWatchTrend::Milliseconds t) { return static_cast<double>(t.count()) / 1000.0; }

}  // namespace

CTrendView::CTrendView(CWatchTrend& trend, QWidget* parent) : QWidget(parent), trend_(trend) {
  setObjectName("trendView");
  chart = new QChart();
  chart->legend()->setAlignment(Qt::AlignBottom);
  auto* x = new QValueAxis(chart);
  x->setTitleText("s");
  x->setLabelFormat("%.0f");
  auto* y = new QValueAxis(chart);
  // Refresh finds the axes again by their orientation, so the chart must keep one horizontal and
  // one vertical axis.
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  chartView = new QChartView(chart, this);
  chartView->setObjectName("chart");
  chartView->setRenderHint(QPainter::Antialiasing);
  chartView->setMinimumHeight(180);
  // Without tracking, Qt reports mouse moves only while a button is held. The filter sits on the
  // viewport because that is the widget which receives them.
  chartView->setMouseTracking(true);
  chartView->viewport()->setMouseTracking(true);
  chartView->viewport()->installEventFilter(this);

  span = new QComboBox(this);
  span->setObjectName("span");
  // The entries follow the order of kSpans, since Span uses the index of the box to look up that
  // table.
  for (const auto minutes : CWatchTrend::kSpans) {
    span->addItem(QString::number(minutes.count()) + " min");
  }
  pause = new QPushButton("Pause", this);
  pause->setObjectName("pause");
  pause->setCheckable(true);
  // In a dialog, Return would otherwise press a push button that is an automatic default.
  pause->setAutoDefault(false);
  exportCsv = new QPushButton("Export CSV...", this);
  exportCsv->setObjectName("exportCsv");
  exportCsv->setAutoDefault(false);
  exportPng = new QPushButton("Save PNG...", this);
  exportPng->setObjectName("exportPng");
  exportPng->setAutoDefault(false);
  valueLabel = new QLabel(this);
  valueLabel->setObjectName("valueUnderMouse");
  valueLabel->setWordWrap(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(chartView, 1);
  layout->addWidget(valueLabel);
  auto* row = new QHBoxLayout();
  auto* spanLabel = new QLabel("last", this);
  spanLabel->setBuddy(span);
  row->addWidget(spanLabel);
  row->addWidget(span);
  row->addWidget(pause);
  row->addStretch();
  row->addWidget(exportCsv);
  row->addWidget(exportPng);
  layout->addLayout(row);

  // Connected after the box is filled, because adding the first entry already changes the index
  // and would call Refresh too early.
  connect(span, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
  connect(pause, &QPushButton::toggled, this, [this](bool on) {
    trend_.SetPaused(on);
    pause->setText(on ? "Resume" : "Pause");
    Refresh();
  });
  connect(exportCsv, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, "Export trend samples", QString(),
                                                      "data files (*.csv);;all files (*)");
    if (!path.isEmpty()) ExportCsv(QFile::encodeName(path).toStdString());
  });
  connect(exportPng, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, "Save trend chart", QString(),
                                                      "PNG images (*.png);;all files (*)");
    if (!path.isEmpty()) ExportPng(path);
  });
  Refresh();
}

CWatchTrend::Milliseconds CTrendView::Span() const {
  // The index is -1 when nothing is selected; the clamp then gives the first span instead of
  // reading outside the table.
  const int i =
      std::clamp(span->currentIndex(), 0, static_cast<int>(std::size(CWatchTrend::kSpans)) - 1);
  return std::chrono::duration_cast<CWatchTrend::Milliseconds>(CWatchTrend::kSpans[i]);
}

void CTrendView::Refresh() {
  const auto& all = trend_.AllSeries();
  // One line per checked row, in the order checked; lines of unchecked rows go.
  QList<QAbstractSeries*> lines = chart->series();
  // Lines are matched to rows by position only, and name and points are set anew below, so it does
  // not matter which ones go. removeSeries hands ownership back to the caller, hence the delete.
  while (lines.size() > static_cast<qsizetype>(all.size())) {
    chart->removeSeries(lines.back());
    delete lines.back();
    lines.pop_back();
  }
  QAbstractAxis* x = chart->axes(Qt::Horizontal).value(0);
  QAbstractAxis* y = chart->axes(Qt::Vertical).value(0);
  while (lines.size() < static_cast<qsizetype>(all.size())) {
    auto* line = new QLineSeries(chart);
    // A series has to belong to the chart before axes can be attached to it.
    chart->addSeries(line);
    line->attachAxis(x);
    line->attachAxis(y);
    lines.push_back(line);
  }
  const auto [first, last] = trend_.Shown(Span());
  // Rounded up so that a line never exceeds kMaxPoints: 1200 samples give step 1, 1201 give step
  // 2, and 3000 give step 3 with 1000 points. The lower limit of 1 keeps an empty range from
  // dividing by zero below.
  const size_t step = std::max<size_t>(1, (last - first + kMaxPoints - 1) / kMaxPoints);
  double low = 0, high = 0;
  bool any = false;
  for (size_t s = 0; s < all.size(); ++s) {
    auto* line = static_cast<QLineSeries*>(lines[static_cast<qsizetype>(s)]);
    line->setName(FromCp1252(all[s].name));
    QList<QPointF> points;
    const size_t count = (last - first) / step + 1;
    points.reserve(static_cast<qsizetype>(count));
    for (size_t i = first; i < last; i += step) {
      const double v = trend_.ValueOf(s, i);
      // A sample without a value is left out of both the line and the value range; the line joins
      // its neighbours directly.
      if (std::isnan(v)) continue;
      points.append(QPointF(Seconds(trend_.TimeOf(i)), v));
      // The first value sets both limits, so the starting zeros do not stretch the range.
      low = any ? std::min(low, v) : v;
      high = any ? std::max(high, v) : v;
      any = true;
    }
    line->replace(points);
  }
  const double end = Seconds(trend_.ShownEnd());
  const double width = Seconds(Span());
  // The axis is always at least one span wide. For 5 minutes, an end at 120 s shows 0 to 300, and
  // an end at 400 s shows 100 to 400.
  x->setRange(std::max(0.0, end - width), std::max(width, end));
  if (!any) {
    low = 0;
    high = 1;
  }
  // Values from 10 to 30 get a margin of 1 and show as 9 to 31. If all values are 7, the margin of
  // 1 gives 6 to 8 and avoids an axis of zero height.
  const double margin = high > low ? (high - low) * 0.05 : 1.0;
  y->setRange(low - margin, high + margin);
}

// The position is cut to whole milliseconds. If the trend finds no sample for it in the shown
// span, the label is emptied so that no old values stay.
void CTrendView::ShowValuesAt(double seconds) {
  const auto t = CWatchTrend::Milliseconds(static_cast<long long>(seconds * 1000.0));
  const auto i = trend_.Nearest(t, Span());
  if (!i) {
    valueLabel->clear();
    return;
  }
  QString text = QString::asprintf("t = %.2f s", Seconds(trend_.TimeOf(*i)));
  const auto& all = trend_.AllSeries();
  for (size_t s = 0; s < all.size(); ++s) {
    const double v = trend_.ValueOf(s, *i);
    text += "   " + FromCp1252(all[s].name) + " = " +
            (std::isnan(v) ? QStringLiteral("-") : QString::number(v, 'g', 15));
  }
  valueLabel->setText(text);
}

// The position goes from viewport to scene to chart and then to axis values, whose x is in
// seconds. The event is not consumed, so the chart view still gets it.
bool CTrendView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == chartView->viewport() && event->type() == QEvent::MouseMove) {
    const auto* move = static_cast<QMouseEvent*>(event);
    const QPointF scene = chartView->mapToScene(move->position().toPoint());
    const QPointF value = chart->mapToValue(chart->mapFromScene(scene));
    ShowValuesAt(value.x());
  }
  return QWidget::eventFilter(watched, event);
}

bool CTrendView::ExportCsv(const std::string& path) {
  std::string error;
  if (!WriteFileReplacing(path, trend_.Csv(), &error)) {
    QMessageBox::critical(this, window()->windowTitle(),
                          "File error !\n" + QString::fromStdString(error));
    return false;
  }
  return true;
}

bool CTrendView::ExportPng(const QString& path) {
  // The picture has the present size of the chart widget on screen. The format is given
  // explicitly, so the file's extension does not decide it.
  if (!chartView->grab().save(path, "PNG")) {
    QMessageBox::critical(this, window()->windowTitle(), "File error !\n" + path);
    return false;
  }
  return true;
}

}  // namespace transfer
