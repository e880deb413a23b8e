// Scope strips: one trace of a cell (its potential, or the command sent to it) over the last
// seconds, as each side window draws it.
//
// A strip is white with a grey frame: horizontal grid lines at round values, labelled left of
// the frame and within its height (an inner label that would crowd another is left out);
// vertical grid lines where the caller's time axis has its ticks; and the trace as
// one min-max stroke per pixel column, joined to the next and broken where no sample fell, so
// a spike narrower than a pixel still shows at its full height. The caption sits top left,
// the newest value top right, each on a light backing so the trace stays readable beneath.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace vireo::plot {

// The two traces every scope in the programs draws.
inline const QColor kPotentialColour{0, 60, 190};
inline const QColor kCommandColour{200, 40, 0};

// A symmetric command axis on a 1-2-5 scale (at least 1 nA) that holds `peak_nA`.
double CommandScale_nA(double peak_nA);

// Evenly spaced round values (steps of 1, 2, 2.5 or 5 in a decade) between bottom and top, at
// most `most` of them (and at least 2); zero exactly where it falls.
std::vector<double> RoundTicks(double bottom, double top, double most = 6.0);

// An axis label: up to four significant digits.
QString AxisNumber(double value);

struct Strip {
  QRectF area;                      // the frame; labels go left of it
  double bottom = 0.0, top = 1.0;   // values at the bottom and top edges
  std::vector<double> value_ticks;  // horizontal grid lines, labelled
  bool command = false;             // a command strip: "+" on positive labels
  // Vertical grid lines, as fractions of the width from the right edge (0: the newest sample).
  std::vector<double> time_grid;
  QColor colour;
  QString caption;  // bold, top left
  QString now;      // the newest value, top right; empty: none yet
};

// One pixel column's range (min, max), oldest column first; nothing where no sample fell.
struct ColumnRange {
  double lo, hi;
};

// Draws `strip` with `text` for the labels. `range(col)` gives column col of `columns`, which
// share the width evenly. The painter's font is the labels'; it is left as found.
void DrawStrip(QPainter& p, const Strip& strip, const QColor& text, int columns,
               const std::function<std::optional<ColumnRange>(int col)>& range);

}  // namespace vireo::plot
