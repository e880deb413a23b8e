// Where the windows of a program go on its screen at start-up: the main window and, in one
// column beside it, the side windows (the Loop monitor, the Virtual rig) stacked top to bottom,
// so that a new user sees all of them without moving any by hand. The main window stays where
// it is (centred) if the column fits beside it, and moves toward the screen's edge just as far
// as the column needs; the column shrinks to the side windows' minimum sizes before anything
// overlaps.
#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

namespace vireo::app {

struct SideSizes {
  QSize preferred;  // outer (frame) sizes
  QSize minimum;
};

struct Arrangement {
  QPoint main;               // the main window's frame position
  std::vector<QRect> sides;  // frame rectangles, in the order given
};

// The arithmetic: `main` is the main window's frame as it stands; the side windows' sizes in
// the order they stack. Everything stays within `avail`.
Arrangement ArrangeWindows(const QRect& avail, const QRect& main,
                           const std::vector<SideSizes>& sides, int gap = 8);

// Moves the shown main window and resizes and moves the shown side windows on the main
// window's screen, as ArrangeWindows says. Windows not shown are left alone.
void PlaceWindows(QWidget& main, const std::vector<QWidget*>& sides);

}  // namespace vireo::app
