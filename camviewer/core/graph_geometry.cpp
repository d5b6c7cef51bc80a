/*
 * Maps cam data to window pixels: the plot area follows from the client size, and a scale built on
 * it turns indexes into x and values into y. Screen y grows downward, so heights are subtracted
 * from the bottom edge.
 */
#include "camviewer/core/graph_geometry.h"

namespace camviewer {

namespace {
constexpr double kFullScale = 4294967295.0;
constexpr std::uint32_t kGridStep = 0x40000000u;
}  // namespace

PlotArea ComputePlotArea(int client_width, int client_height, int button_width) {
  PlotArea area;
  area.left = kPlotMargin;
  area.top = kPlotMargin;
  area.right = client_width - button_width - kPlotGapBeforeButton;
  area.bottom = client_height - kPlotMargin;
  return area;
}

GraphScale::GraphScale(const PlotArea& area, std::size_t points_per_cam) : area_(area) {
  drawable_ =
      area.Height() >= kMinPlotExtent && area.Width() >= kMinPlotExtent && points_per_cam > 0;
  // The last point stays one step short of the right edge: 512 points on 1024 pixels give step 2
  // and put index 511 at left + 1022.
  if (points_per_cam > 0)
    step_ = static_cast<double>(area.Width()) / static_cast<double>(points_per_cam);
  scale_ = static_cast<double>(area.Height()) / kFullScale;
}

PixelPoint GraphScale::Point(std::size_t index, std::uint32_t value) const {
  return {area_.left + static_cast<int>(static_cast<double>(index) * step_),
          area_.bottom - static_cast<int>(static_cast<double>(value) * scale_)};
}

int GraphScale::GridY(int k) const {
  // For k = 3 the product is 0xC0000000; k = 4 would wrap to 0.
  return area_.bottom -
         static_cast<int>(static_cast<double>(static_cast<std::uint32_t>(k) * kGridStep) * scale_);
}

PixelPoint GraphScale::LabelPosition(int k, int label_height) const {
  const int h = label_height > 0 ? label_height / 2 : kMissingLabelHalfHeight;
  return {area_.right + h, GridY(k) - h};
}

}  // namespace camviewer
