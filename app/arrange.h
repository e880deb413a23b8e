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
// window's screen, as ArrangeWindows says. Windows not shown are left alone. A main window
// that has to move for the column stops centring itself (forms::Form::PlaceAt).
void PlaceWindows(QWidget& main, const std::vector<QWidget*>& sides);

// PlaceWindows now, and again whenever a window's frame or place changes in the first
// `settle_ms` after start-up. A window manager frames each window in its own time, after
// the first placement, and a frame 20-30 px high per window is what decides whether the
// column fits a 1080-line screen; the main window also re-centres itself on its frame once
// known. After that the windows are the operator's: nothing is moved again.
void KeepWindowsArranged(QWidget& main, const std::vector<QWidget*>& sides, int settle_ms = 2000);

}  // namespace vireo::app
