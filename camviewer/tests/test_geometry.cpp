// Where the graph puts its plot, grid, labels and points, and the texts of the windows.
#include <gtest/gtest.h>

#include "camviewer/core/cam_texts.h"
#include "camviewer/core/graph_geometry.h"

namespace camviewer {
namespace {

// Checks the calculations behind the graph without opening a window. ComputePlotArea turns the
// window size and button width into a rectangle, and GraphScale maps point indexes and 32-bit
// positions into it, with y growing downwards. The last test covers the window titles and the
// details line.
TEST(CamGraphGeometry, PlotAreaLeavesRoomForTheButton) {
  const PlotArea a = ComputePlotArea(800, 500, 75);
  EXPECT_EQ(a.left, 10);
  EXPECT_EQ(a.top, 10);
  EXPECT_EQ(a.right, 800 - 75 - 20);
  EXPECT_EQ(a.bottom, 490);
}

TEST(CamGraphGeometry, PointsAreTruncatedProducts) {
  const PlotArea a{10, 10, 110, 410};  // 100 wide, 400 high
  const GraphScale s(a, 3);            // step 33.33
  EXPECT_TRUE(s.Drawable());
  // Each product is truncated before it is added or subtracted. Index 2 gives 66.67, so x is 10 +
  // 66. 0x7FFFFFFF gives just under 200, so y is 410 - 199 = 211, and the full value 0xFFFFFFFF
  // reaches the top edge exactly.
  EXPECT_EQ(s.Point(0, 0), (PixelPoint{10, 410}));
  EXPECT_EQ(s.Point(1, 0xFFFFFFFF), (PixelPoint{43, 10}));
  EXPECT_EQ(s.Point(2, 0x80000000), (PixelPoint{76, 410 - 200}));
  EXPECT_EQ(s.Point(2, 0x7FFFFFFF), (PixelPoint{76, 410 - 199}));
  // The last point is one step short of the right edge.
  const GraphScale even(a, 4);
  EXPECT_EQ(even.Point(3, 0).x, 110 - 25);
}

TEST(CamGraphGeometry, GridLinesAndLabels) {
  const PlotArea a{10, 10, 110, 410};
  const GraphScale s(a, 10);
  // Lines lie a quarter of the height apart, 100 pixels here, counted up from the bottom.
  EXPECT_EQ(s.GridY(0), 410);
  EXPECT_EQ(s.GridY(1), 310);
  EXPECT_EQ(s.GridY(2), 210);
  EXPECT_EQ(s.GridY(3), 110);
  EXPECT_EQ(s.LabelPosition(1, 16), (PixelPoint{118, 302}));
  EXPECT_EQ(s.LabelPosition(2, 0), (PixelPoint{114, 206}));
  EXPECT_EQ(GridLabel(1), "16#4000_0000");
  EXPECT_EQ(GridLabel(2), "16#8000_0000");
  EXPECT_EQ(GridLabel(3), "16#C000_0000");
}

TEST(CamGraphGeometry, TooSmallOrNoPointsDrawsNothing) {
  // Both sides must measure at least 40 pixels: 49 - 10 = 39 is too small, 50 - 10 = 40 is enough.
  EXPECT_FALSE(GraphScale(PlotArea{10, 10, 49, 200}, 5).Drawable());
  EXPECT_TRUE(GraphScale(PlotArea{10, 10, 50, 200}, 5).Drawable());
  EXPECT_FALSE(GraphScale(PlotArea{10, 10, 200, 49}, 5).Drawable());
  EXPECT_TRUE(GraphScale(PlotArea{10, 10, 200, 50}, 5).Drawable());
  EXPECT_FALSE(GraphScale(PlotArea{10, 10, 200, 200}, 0).Drawable());
}

TEST(CamWindowTexts, TitlesAndDetails) {
  EXPECT_EQ(ListTitle("/a/b.sk"), " Cam Data Set \"/a/b.sk\"");
  // A name takes precedence over the count; an empty name selects the count.
  EXPECT_EQ(GraphTitle("Cam_002", 1, "b.sk"), "  Cam_002 from \"b.sk\"");
  EXPECT_EQ(GraphTitle("", 3, "b.sk"), "  3 cams from \"b.sk\"");
  CKurve cam;
  cam.offset = 0x1A2B;
  // Before any statistics the minimum is the highest value and the maximum 0.
  EXPECT_EQ(DetailsText(cam, 0), "len= 0, min= FFFFFFFFh, max= 00000000h, offset= 00001A2Bh");
  cam.points = {0x7FFFFFFF, 3};
  cam.ComputeStatistics();
  EXPECT_EQ(DetailsText(cam, 2), "len= 2, min= 00000003h, max= 7FFFFFFFh, offset= 00001A2Bh");
}

}  // namespace
}  // namespace camviewer
