// The scope strip both side windows draw: each column's whole min-max range is inked, a
// column with no sample leaves a gap, values beyond the axis stay inside the frame, the value
// labels stay within the frame's height, and the axis pieces (command scale, round ticks) hold
// their rules.
#include "platform/plot/strip.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace vireo::plot {
namespace {

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "strip_test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);  // lives as long as the process
  return *app;
}

// Rows painted in the trace's colour within a pixel of column x.
std::vector<int> InkedRows(const QImage& image, int x, const QColor& colour) {
  std::vector<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (image.pixelColor(x + dx, y) == colour) {
        rows.push_back(y);
        break;
      }
    }
  }
  return rows;
}

TEST(StripTest, EachColumnInksItsRangeAndAMissingColumnLeavesAGap) {
  (void)App();
  QImage image(260, 120, QImage::Format_RGB32);
  image.fill(Qt::lightGray);
  Strip strip;
  strip.area = QRectF(50, 10, 200, 100);  // 10 columns of 20 px, values 0..100 over 100 px
  strip.bottom = 0.0;
  strip.top = 100.0;
  strip.value_ticks = {0.0, 50.0, 100.0};
  strip.colour = kPotentialColour;
  strip.caption = "";
  // Column 3 has no sample; column 7 reaches beyond the axis at both ends.
  const auto range = [](int col) -> std::optional<ColumnRange> {
    if (col == 3) return std::nullopt;
    if (col == 7) return ColumnRange{-500.0, 500.0};
    return ColumnRange{20.0, 40.0};
  };
  {
    QPainter p(&image);
    DrawStrip(p, strip, Qt::black, 10, range);
  }
  const auto centre = [](int col) { return 50 + col * 20 + 10; };
  // Column 1: the stroke from 20 to 40 (y 90 up to 70), and the joins to its neighbours'
  // ends beside it.
  const std::vector<int> inked = InkedRows(image, centre(1), kPotentialColour);
  ASSERT_FALSE(inked.empty());
  EXPECT_GE(inked.front(), 69);
  EXPECT_LE(inked.back(), 92);
  EXPECT_GE(inked.size(), 19U);
  // Column 3: nothing drawn (the line is broken, not bridged).
  EXPECT_TRUE(InkedRows(image, centre(3), kPotentialColour).empty());
  // Column 7: held at the frame, the whole height inside it and none outside.
  const std::vector<int> clipped = InkedRows(image, centre(7), kPotentialColour);
  ASSERT_FALSE(clipped.empty());
  EXPECT_GE(clipped.front(), 11);
  EXPECT_LE(clipped.back(), 110);
  EXPECT_GE(clipped.size(), 95U);
}

// Runs of rows, left of the frame, that hold any of the labels' ink: one run per label.
std::vector<std::pair<int, int>> LabelBands(const QImage& image, int frame_left) {
  std::vector<std::pair<int, int>> bands;
  for (int y = 0; y < image.height(); ++y) {
    bool inked = false;
    for (int x = 0; x < frame_left - 1 && !inked; ++x) {
      inked = qGray(image.pixel(x, y)) < 120;  // the labels' black, smoothed at its edges
    }
    if (!inked) continue;
    if (!bands.empty() && bands.back().second == y - 1) {
      bands.back().second = y;
    } else {
      bands.emplace_back(y, y);
    }
  }
  return bands;
}

TEST(StripTest, LabelsStayWithinTheFrameHeightAndACrowdedOneGivesWay) {
  (void)App();
  // Strips stacked a few pixels apart, as in the side windows: a label centred on an end
  // line would reach into the neighbour's. Room for two labels and a little more leaves none
  // for the middle one.
  const double ink = QFontMetricsF(QGuiApplication::font()).capHeight();
  const double crowded = std::ceil(2.0 * ink + 6.0);
  QImage image(260, 70, QImage::Format_RGB32);
  image.fill(Qt::lightGray);
  Strip strip;
  strip.area = QRectF(50, 20, 200, crowded);
  strip.bottom = 0.0;
  strip.top = 100.0;
  strip.value_ticks = {0.0, 50.0, 100.0};
  strip.colour = kPotentialColour;
  {
    QPainter p(&image);
    DrawStrip(p, strip, Qt::black, 10, [](int) { return std::nullopt; });
  }
  const std::vector<std::pair<int, int>> bands = LabelBands(image, 50);
  ASSERT_EQ(bands.size(), 2U) << "the two ends labelled, the middle left out";
  const int middle = static_cast<int>(20 + crowded / 2);
  EXPECT_GE(bands.front().first, 20);
  EXPECT_LE(bands.back().second, 20 + crowded);
  EXPECT_LT(bands.front().second, middle) << "top label beside the top line";
  EXPECT_GT(bands.back().first, middle) << "bottom label beside the bottom line";

  // Room enough: every label, each beside its line.
  image.fill(Qt::lightGray);
  strip.area = QRectF(50, 5, 200, 60);
  {
    QPainter p(&image);
    DrawStrip(p, strip, Qt::black, 10, [](int) { return std::nullopt; });
  }
  const std::vector<std::pair<int, int>> all = LabelBands(image, 50);
  ASSERT_EQ(all.size(), 3U);
  EXPECT_GE(all.front().first, 5);
  EXPECT_LE(all.back().second, 65);
  EXPECT_LE(all[1].first, 35);
  EXPECT_GE(all[1].second, 35);
}

TEST(StripTest, AxisPieces) {
  struct Scale {
    double peak, scale;
  };
  for (const Scale& c : std::vector<Scale>{{0.0, 1.0},
                                           {0.4, 1.0},
                                           {0.6, 1.0},
                                           {1.0, 1.0},
                                           {1.5, 2.0},
                                           {3.0, 5.0},
                                           {7.0, 10.0},
                                           {45.0, 50.0},
                                           {2e6, 1e6}}) {
    EXPECT_EQ(CommandScale_nA(c.peak), c.scale) << c.peak;
  }
  EXPECT_EQ(RoundTicks(-100.0, 60.0), (std::vector<double>{-100, -50, 0, 50}));
  EXPECT_EQ(RoundTicks(0.0, 5.0), (std::vector<double>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(RoundTicks(0.0, 20.0, 2.0), (std::vector<double>{0, 10, 20}));
  // Zero is exactly zero where it falls, however the steps added up.
  for (double t : RoundTicks(-0.3, 0.3)) EXPECT_TRUE(t != 0.0 || !std::signbit(t));
  EXPECT_EQ(AxisNumber(-72.5), "-72.5");
  EXPECT_EQ(AxisNumber(0.125), "0.125");
}

}  // namespace
}  // namespace vireo::plot
