/*
 * Draws the chosen cams as polylines over a filled plot, with three labels for the grid lines and
 * an OK button that closes the dialog. Layout and painting each build a fresh GraphScale from
 * Area(), so labels, grid and curves agree at the current size. Area() depends on the button's
 * width, so the button has to be placed before anything is measured against the plot.
 */
#include "camviewer/app/cam_graph_window.h"

#include <QLabel>
#include <QPainter>
#include <QPolygon>
#include <QPushButton>
#include <algorithm>

#include "camviewer/core/cam_texts.h"

namespace camviewer {

CamGraphWindow::CamGraphWindow(const CKurvenSatz& set, std::vector<std::size_t> shown,
                               QWidget* parent)
    : QDialog(parent), set_(set), shown_(std::move(shown)) {
  // Indexes past the end go here, because the title and paintEvent index set_.cams unchecked: with
  // 3 cams, 2 stays and 3 is dropped.
  std::erase_if(shown_, [this](std::size_t i) { return i >= set_.cams.size(); });
  const std::string single = shown_.size() == 1 ? set_.cams[shown_.front()].name : std::string();
  setWindowTitle(QString::fromLocal8Bit(
      GraphTitle(single, static_cast<int>(shown_.size()), set_.path).c_str()));
  setSizeGripEnabled(true);
  setMinimumSize(kMinWidth, kMinHeight);
  ok_ = new QPushButton("OK", this);
  ok_->setAutoDefault(false);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  for (int k = 1; k <= 3; ++k) {
    labels_[static_cast<std::size_t>(k - 1)] =
        new QLabel(QString::fromLatin1(GridLabel(k).c_str()), this);
  }
  // The size is set first because LayOut reads width() and height(); a hidden widget gets its
  // resize event only when shown, so LayOut is also called directly.
  resize(800, 500);
  LayOut();
}

PlotArea CamGraphWindow::Area() const { return ComputePlotArea(width(), height(), ok_->width()); }

// When this is false the labels are hidden and painting stops after the empty plot rectangle.
bool CamGraphWindow::CurvesDrawn(const GraphScale& scale) const {
  return scale.Drawable() && !shown_.empty();
}

void CamGraphWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayOut();
  update();
}

void CamGraphWindow::LayOut() {
  // The button is at least as wide as the widest label, so the labels beside the plot stay
  // inside the window.
  int widest = 0;
  for (QLabel* label : labels_) {
    label->adjustSize();
    widest = std::max(widest, label->width());
  }
  const QSize hint = ok_->sizeHint();
  const int w =
      std::clamp(std::max(hint.width(), widest), ok_->minimumWidth(), ok_->maximumWidth());
  const int h = std::clamp(hint.height(), ok_->minimumHeight(), ok_->maximumHeight());
  ok_->setGeometry(width() - kButtonMargin - w, height() - kButtonMargin - h, w, h);
  // Built after setGeometry, since Area() reads the button's new width.
  const GraphScale scale(Area(), set_.PointCount());
  const bool drawn = CurvesDrawn(scale);
  for (int k = 1; k <= 3; ++k) {
    QLabel* label = labels_[static_cast<std::size_t>(k - 1)];
    const PixelPoint at = scale.LabelPosition(k, label->height());
    label->move(at.x, at.y);
    label->setVisible(drawn);
  }
}

void CamGraphWindow::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const PlotArea area = Area();
  // Width 0 gives a cosmetic pen, one pixel wide under any transformation.
  painter.setPen(QPen(Qt::black, 0));
  painter.setBrush(QColor(kPlotRed, kPlotGreen, kPlotBlue));
  painter.drawRect(QRect(area.left, area.top, area.Width(), area.Height()));

  const GraphScale scale(area, set_.PointCount());
  if (!CurvesDrawn(scale)) return;
  painter.setBrush(Qt::NoBrush);
  for (int k = 0; k < kGridLines; ++k) {
    const int y = scale.GridY(k);
    painter.drawLine(area.left, y, area.right, y);
  }
  for (const std::size_t index : shown_) {
    const CKurve& cam = set_.cams[index];
    QPolygon line;
    line.reserve(static_cast<qsizetype>(cam.points.size()));
    for (std::size_t i = 0; i < cam.points.size(); ++i) {
      const PixelPoint p = scale.Point(i, cam.points[i]);
      line << QPoint(p.x, p.y);
    }
    painter.drawPolyline(line);
  }
}

}  // namespace camviewer
