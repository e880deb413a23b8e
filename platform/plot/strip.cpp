// The frame, grid, labels and captions of a scope strip; the trace itself is drawn in the
// header's template, column by column from the caller's store.
#include "platform/plot/strip.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPen>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace vireo::plot {

double CommandScale_nA(double peak_nA) {
  for (double decade = 1.0; decade <= 1e5; decade *= 10.0) {
    for (double s : {1.0, 2.0, 5.0}) {
      if (peak_nA <= s * decade) return s * decade;
    }
  }
  return 1e6;
}

std::vector<double> RoundTicks(double bottom, double top, double most) {
  most = std::max(most, 2.0);
  const double range = top - bottom;
  double step = 1.0;
  for (double decade = 1e-3; decade <= 1e6; decade *= 10.0) {
    bool found = false;
    for (double s : {1.0, 2.0, 2.5, 5.0}) {
      if (range / (s * decade) <= most) {
        step = s * decade;
        found = true;
        break;
      }
    }
    if (found) break;
  }
  std::vector<double> ticks;
  for (double t = std::ceil(bottom / step) * step; t <= top + 1e-9; t += step) {
    ticks.push_back(std::fabs(t) < step * 1e-6 ? 0.0 : t);
  }
  return ticks;
}

QString AxisNumber(double value) {
  return QString::number(value, 'g', 4);
}

namespace {

double YOf(const Strip& s, double value) {
  const double clipped = std::clamp(value, s.bottom, s.top);
  return s.area.bottom() - (clipped - s.bottom) / (s.top - s.bottom) * s.area.height();
}

// The value labels left of the frame, each beside its grid line but kept within the frame's
// height: strips sit close above one another, and a label centred on an end line would run
// into the neighbouring strip's or be cut off at the window's edge. The end labels come first
// (they give the range); an inner one is left out where it would touch a label already
// there.
void DrawValueLabels(QPainter& p, const Strip& s, const QColor& text) {
  const std::vector<double>& ticks = s.value_ticks;
  if (ticks.empty()) return;
  const QRectF& area = s.area;
  const QFontMetricsF metrics(p.font());
  const double ink = metrics.capHeight();  // digits and signs: nothing below the baseline
  std::vector<std::size_t> order;
  order.push_back(ticks.size() - 1);
  if (ticks.size() > 1) order.push_back(0);
  for (std::size_t k = 1; k + 1 < ticks.size(); ++k) order.push_back(k);
  std::vector<std::pair<double, double>> taken;  // the labels drawn: their ink's top and bottom
  p.setPen(text);
  for (const std::size_t k : order) {
    const double t = ticks[k];
    // A short command strip labels its ends only: its zero line speaks for itself.
    if (s.command && t == 0.0 && area.height() < 40.0) continue;
    double baseline = YOf(s, t) + ink / 2.0;
    if (area.height() >= ink + 2.0) {
      baseline = std::clamp(baseline, area.top() + ink + 1.0, area.bottom() - 1.0);
    }
    const double top = baseline - ink - 1.0, bottom = baseline + 1.0;
    const bool touches = std::any_of(taken.begin(), taken.end(), [&](const auto& span) {
      return top < span.second && bottom > span.first;
    });
    if (touches) continue;
    taken.emplace_back(top, bottom);
    const QString label = (t > 0 && s.command ? "+" : "") + AxisNumber(t);
    p.drawText(QPointF(area.left() - 4.0 - metrics.horizontalAdvance(label), baseline), label);
  }
}

void DrawFrame(QPainter& p, const Strip& s, const QColor& text) {
  const QRectF& area = s.area;
  p.fillRect(area, Qt::white);
  const QColor grid(220, 220, 220);
  p.setPen(grid);
  for (double f : s.time_grid) {
    const double x = area.right() - area.width() * f;
    p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
  }
  for (double t : s.value_ticks) {
    const double y = YOf(s, t);
    p.setPen(t == 0.0 ? QColor(170, 170, 170) : grid);
    p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
  }
  DrawValueLabels(p, s, text);
  p.setPen(QColor(140, 140, 140));
  p.drawRect(area);
}

void DrawCaptions(QPainter& p, const Strip& s) {
  const QFont as_found = p.font();
  QFont bold = as_found;
  bold.setBold(true);
  p.setFont(bold);
  const QRectF inner = s.area.adjusted(6, 2, -6, -2);
  const QColor backing(255, 255, 255, 200);
  QRectF box = p.boundingRect(inner, Qt::AlignLeft | Qt::AlignTop, s.caption);
  p.fillRect(box.adjusted(-2, 0, 2, 0), backing);
  p.setPen(s.colour);
  p.drawText(inner, Qt::AlignLeft | Qt::AlignTop, s.caption);
  if (!s.now.isEmpty()) {
    box = p.boundingRect(inner, Qt::AlignRight | Qt::AlignTop, s.now);
    p.fillRect(box.adjusted(-2, 0, 2, 0), backing);
    p.drawText(inner, Qt::AlignRight | Qt::AlignTop, s.now);
  }
  p.setFont(as_found);
}

}  // namespace

void DrawStrip(QPainter& p, const Strip& strip, const QColor& text, int columns,
               const std::function<std::optional<ColumnRange>(int col)>& range) {
  DrawFrame(p, strip, text);
  p.setPen(QPen(strip.colour, 1.0));
  p.setClipRect(strip.area.adjusted(1, 1, -1, -1));
  QPolygonF line;
  const auto flush = [&] {
    if (line.size() > 1) p.drawPolyline(line);
    if (line.size() == 1) p.drawPoint(line.front());
    line.clear();
  };
  const double dx = columns > 0 ? strip.area.width() / columns : 0.0;
  for (int col = 0; col < columns; ++col) {
    const std::optional<ColumnRange> r = range(col);
    if (!r) {
      flush();
      continue;
    }
    const double x = strip.area.left() + (col + 0.5) * dx;
    line << QPointF(x, YOf(strip, r->lo)) << QPointF(x, YOf(strip, r->hi));
  }
  flush();
  p.setClipping(false);
  DrawCaptions(p, strip);
}

}  // namespace vireo::plot
