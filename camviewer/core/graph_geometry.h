// Where the cam graph window draws its plot, grid lines, labels and curves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace camviewer {

inline constexpr int kPlotMargin = 10;
inline constexpr int kPlotGapBeforeButton = 20;
inline constexpr int kMinPlotExtent = 40;
inline constexpr int kGridLines = 4;  // k = 0 to 3, at k * 0x40000000
inline constexpr int kMissingLabelHalfHeight = 4;
inline constexpr std::uint8_t kPlotRed = 0;
inline constexpr std::uint8_t kPlotGreen = 150;
inline constexpr std::uint8_t kPlotBlue = 250;

struct PixelPoint {
  int x = 0;
  int y = 0;
  bool operator==(const PixelPoint&) const = default;
};

// The plot area of a client area of width x height whose "OK" button is button_width wide.
// Edges are pixel coordinates; the frame lies on them.
struct PlotArea {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

PlotArea ComputePlotArea(int client_width, int client_height, int button_width);

// Maps point index and value to pixels for a plot of points_per_cam points.
class GraphScale {
 public:
  GraphScale(const PlotArea& area, std::size_t points_per_cam);
  // Curves, grid and labels are drawn only when this holds (and at least one cam is shown).
  bool Drawable() const { return drawable_; }
  PixelPoint Point(std::size_t index, std::uint32_t value) const;
  // The y of grid line k (0 to 3).
  int GridY(int k) const;
  // Top-left corner of the label of grid line k whose height is label_height (0 = missing).
  PixelPoint LabelPosition(int k, int label_height) const;

 private:
  PlotArea area_;
  double step_ = 0;
  double scale_ = 0;
  bool drawable_ = false;
};

}  // namespace camviewer
