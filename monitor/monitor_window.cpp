// The "Loop monitor" window: trace rows drawn with QPainter from the consumer's min/max
// columns, the state and pace line, the per-cell warnings, the drop count, the groups other
// rooms add, and the message line.
#include "monitor/monitor_window.h"

#include <QFont>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "platform/plot/strip.h"

namespace vireo::monitor {

namespace {

// The potential axis starts at what a cell spans from below the K+ reversal to above the
// spike's peak and widens, in 20 mV steps, to show whatever the clamp read (up to the ADC's
// end, where a full-scale reading sits).
constexpr double kVBottom_mV = -100.0;
constexpr double kVTop_mV = 60.0;

// The English locale fixes the group separator whatever the system locale, so 12345 reads
// "12,345".
QString Count(std::uint64_t n) {
  return QLocale(QLocale::English).toString(static_cast<qulonglong>(n));
}

// Only exactly 1 takes the singular; the flag line calls this only with counts above zero.
QString Passes(std::uint64_t n) {
  return Count(n) + (n == 1 ? " pass" : " passes");
}

const QColor kWarn(190, 0, 0);

}  // namespace

// One cell's row: the potential the clamp read on top, the command it sent below, the
// newest pass at the right edge.
class TracePlot final : public QWidget {
 public:
  // TimeAxis uses the same kLeft and kRight margins, so its ticks line up with the strips' time
  // grid.
  static constexpr double kLeft = 58.0, kRight = 8.0, kTop = 4.0, kBottom = 2.0, kGap = 6.0;

  // The rows share one time axis under the last (TimeAxis): every row's strips get the
  // height tick labels would take, which counts when the monitor is squeezed under a window
  // manager's frame on a 1080-line screen. Each strip keeps the grid lines of the ticks.
  TracePlot(const MonitorWindow& window, int cell, QWidget* parent)
      : QWidget(parent), window_(window), cell_(cell) {
    setObjectName(QString("Cell%1_monitor").arg(cell));
    // 60 px: four rows, the groups below them (recording, settings) and the Virtual rig under
    // the monitor, each in a window manager's frame, still fit a 1080-line screen beside the
    // main window.
    setMinimumSize(380, 60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // paintEvent fills the whole rect before drawing, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  // Pixel columns of the trace area.
  int TraceWidth() const { return std::max(1, static_cast<int>(width() - kLeft - kRight)); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void DrawStrip(QPainter& p, const QRectF& area, double bottom, double top, bool potential);
  // Columns are stored cell by cell, so this row's column col sits at cell_ * n + col: with n =
  // 300, cell 2 and column 5 give index 605. The result is null when col is past the count, the
  // index is past what History filled, or the column has no valid envelope, which callers draw as
  // a gap.
  const telemetry::Envelope* Column(int col) const {
    const int n = window_.ColumnCount();
    const auto& columns = window_.Columns();
    const auto k = static_cast<std::size_t>(cell_ * n + col);
    return col < n && k < columns.size() && columns[k].valid ? &columns[k] : nullptr;
  }

  const MonitorWindow& window_;
  const int cell_;
};

// Splits the trace area into a potential strip and a command strip below it. The potential strip
// takes 62% of the height left after the gap: a 175 px row gives 169 px of traces, so (169 - 6) *
// 0.62 = 101.06 px for the potential and 61.94 px for the command.
void TracePlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  QFont small = font();
  small.setPixelSize(11);
  p.setFont(small);

  const QRectF traces(kLeft, kTop, width() - kLeft - kRight, height() - kTop - kBottom);
  const double v_height = (traces.height() - kGap) * 0.62;
  const QRectF v_area(traces.left(), traces.top(), traces.width(), v_height);
  const QRectF i_area(traces.left(), v_area.bottom() + kGap, traces.width(),
                      traces.height() - v_height - kGap);

  // The potential axis only ever widens, to the 20 mV step around each valid column. A v_max of 73
  // mV gives ceil(3.65) * 20 = 80, and a v_min of -113 mV gives floor(-5.65) * 20 = -120. peak_i
  // stays 0 when no column is valid.
  double v_lo = kVBottom_mV, v_hi = kVTop_mV, peak_i = 0.0;
  for (int col = 0; col < window_.ColumnCount(); ++col) {
    if (const telemetry::Envelope* e = Column(col)) {
      v_lo = std::min(v_lo, std::floor(e->v_min_mV / 20.0) * 20.0);
      v_hi = std::max(v_hi, std::ceil(e->v_max_mV / 20.0) * 20.0);
      peak_i = std::max({peak_i, std::fabs(static_cast<double>(e->i_min_nA)),
                         std::fabs(static_cast<double>(e->i_max_nA))});
    }
  }
  // The command strip is symmetric about zero, from -scale to +scale, so positive and negative
  // commands share one scale.
  const double scale = plot::CommandScale_nA(peak_i);
  DrawStrip(p, v_area, v_lo, v_hi, true);
  DrawStrip(p, i_area, -scale, scale, false);
}

// Under the last row: loop time before the newest pass, in line with the rows' strips.
class TimeAxis final : public QWidget {
 public:
  TimeAxis(const MonitorWindow& window, QWidget* parent) : QWidget(parent), window_(window) {
    setObjectName("Monitor_time_axis");
    setFixedHeight(30);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  // t counts seconds back from the newest pass: x = left + width - width * t / span puts t = 0 at
  // the right edge. With span 2 s and width 500, t = 1 lands at left + 250 and is labelled with a
  // minus sign.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    QFont small = font();
    small.setPixelSize(11);
    p.setFont(small);
    p.setPen(palette().windowText().color());
    const double left = TracePlot::kLeft;
    const double width = this->width() - TracePlot::kLeft - TracePlot::kRight;
    const double span = window_.Span();
    for (double t : plot::RoundTicks(0.0, span)) {
      const double x = left + width - width * t / span;
      p.drawLine(QPointF(x, 0.0), QPointF(x, 3.0));
      p.drawText(QRectF(x - 24, 3, 48, 13), Qt::AlignCenter,
                 t == 0.0 ? QString("0") : "-" + plot::AxisNumber(t));
    }
    p.drawText(QRectF(left, 15, width, 13), Qt::AlignCenter,
               "loop time (s), newest pass at the right");
  }

 private:
  const MonitorWindow& window_;
};

// Potential ticks come from RoundTicks, asked for about one per 16 px of height. The command strip
// gets only its two ends and zero. The time grid holds fractions of the span, the same ticks
// TimeAxis labels.
void TracePlot::DrawStrip(QPainter& p, const QRectF& area, double bottom, double top,
                          bool potential) {
  plot::Strip strip;
  strip.area = area;
  strip.bottom = bottom;
  strip.top = top;
  strip.value_ticks = potential ? plot::RoundTicks(bottom, top, area.height() / 16.0)
                                : std::vector<double>{bottom, 0.0, top};
  strip.command = !potential;
  const double span = window_.Span();
  for (double t : plot::RoundTicks(0.0, span)) strip.time_grid.push_back(t / span);
  strip.colour = potential ? plot::kPotentialColour : plot::kCommandColour;
  strip.caption = potential ? QString("Cell %1   potential the clamp reads (mV)").arg(cell_)
                            : QString("command it sends (nA)");
  const auto range_of = [potential](const telemetry::Envelope& e) {
    return potential ? plot::ColumnRange{e.v_min_mV, e.v_max_mV}
                     : plot::ColumnRange{e.i_min_nA, e.i_max_nA};
  };
  // The newest column's range, as a meter beside the trace would show its middle.
  for (int col = window_.ColumnCount() - 1; col >= 0; --col) {
    if (const telemetry::Envelope* e = Column(col)) {
      const plot::ColumnRange r = range_of(*e);
      const double mid = 0.5 * (r.lo + r.hi);
      strip.now =
          potential ? QString("%1 mV").arg(mid, 0, 'f', 1) : QString("%1 nA").arg(mid, 0, 'f', 2);
      break;
    }
  }
  // plot::DrawStrip calls this per column; a nullopt leaves that column empty.
  plot::DrawStrip(p, strip, palette().windowText().color(), window_.ColumnCount(),
                  [&](int col) -> std::optional<plot::ColumnRange> {
                    const telemetry::Envelope* e = Column(col);
                    if (e == nullptr) return std::nullopt;
                    return range_of(*e);
                  });
}

// Only the clamping state shows the pace. The pace counts as fresh only while its sequence has
// started, it is under 2.5 s old, a record exists, and it belongs to the latest record's segment,
// so a pace from an earlier segment is never shown.
QString FormatStateLine(LoopState state, const telemetry::Status& s) {
  switch (state) {
    case LoopState::kNoLoop:
      return "Loop: no loop";
    case LoopState::kHolding:
      return "Loop: holding (rest levels on the outputs; the hold loop reads nothing)";
    case LoopState::kClamping:
      break;
  }
  const telemetry::Pace& p = s.pace;
  const bool fresh =
      p.sequence > 0 && s.pace_age_s < 2.5 && s.has_record && p.segment == s.latest.segment;
  if (!fresh) {
    return s.has_record && s.record_age_s < 1.5 ? "Loop: clamping, measuring the pace..."
                                                : "Loop: clamping, no pass reported lately";
  }
  return QString(
             "Loop: clamping   %1 passes/s   step median %2 \u00b5s   p99 %3 \u00b5s   max %4 "
             "\u00b5s")
      .arg(Count(static_cast<std::uint64_t>(std::llround(p.passes_per_s))))
      .arg(p.median_step_s * 1e6, 0, 'f', 2)
      .arg(p.p99_step_s * 1e6, 0, 'f', 2)
      .arg(p.max_step_s * 1e6, 0, 'f', 1);
}

// The three counters are, in order, ADC at full scale, DAC saturated and command not a number. The
// cell reads "in range" only when all three are zero.
QString FormatFlagLine(int cell, const telemetry::Status& s) {
  const auto& n = s.flag_counts[static_cast<std::size_t>(cell)];
  if (n[0] == 0 && n[1] == 0 && n[2] == 0) {
    return QString("Cell %1: in range").arg(cell);
  }
  QStringList parts;
  if (n[0] > 0) parts << "ADC at full scale in " + Passes(n[0]) + " (the clamp was blind)";
  if (n[1] > 0) parts << "DAC saturated in " + Passes(n[1]) + " (the command was cut)";
  if (n[2] > 0) parts << "command not a number in " + Passes(n[2]) + " (sent as 0)";
  return QString("Cell %1: ").arg(cell) + parts.join("; ") + " since Start/Update";
}

QString FormatDropLine(const telemetry::Status& s) {
  if (s.dropped == 0) return "Dropped records: none";
  return "Dropped records: " + Count(s.dropped) +
         " (the monitor and recorder missed them; the loop did not wait)";
}

// Clamping cells to at least 1 guarantees plots_ is never empty, which Tick relies on when it
// reads plots_.front().
MonitorWindow::MonitorWindow(const telemetry::Consumer& consumer, int cells, StateQuery state,
                             QWidget* parent)
    : QWidget(parent, Qt::Window),
      consumer_(consumer),
      cells_(std::clamp(cells, 1, telemetry::kMaxCells)),
      state_query_(std::move(state)) {
  setObjectName("Loop_monitor");
  setWindowTitle("Loop monitor");
  // A side window: closing it leaves the program running, and showing it does not take the
  // keyboard from the clamp panel.
  setAttribute(Qt::WA_QuitOnClose, false);
  setAttribute(Qt::WA_ShowWithoutActivating, true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(4);

  auto* top = new QHBoxLayout;
  state_ = new QLabel(this);
  state_->setObjectName("Loop_state");
  QFont bold = state_->font();
  bold.setBold(true);
  state_->setFont(bold);
  state_->setWordWrap(true);
  top->addWidget(state_, 1);
  auto* span_label = new QLabel("span", this);
  top->addWidget(span_label);
  span_box_ = new QComboBox(this);
  span_box_->setObjectName("Monitor_span");
  for (double s : kSpans) span_box_->addItem(QString("%1 s").arg(s), s);
  // The index is set before the signal is connected, so this choice does not call SetSpan during
  // construction.
  span_box_->setCurrentIndex(1);
  span_box_->setToolTip("Loop time shown, newest pass at the right edge");
  connect(span_box_, &QComboBox::currentIndexChanged, this,
          [this](int index) { SetSpan(span_box_->itemData(index).toDouble()); });
  top->addWidget(span_box_);
  layout->addLayout(top);

  scheduling_ = new QLabel(this);
  scheduling_->setObjectName("Loop_scheduling");
  scheduling_->hide();
  layout->addWidget(scheduling_);

  // The last row shares a zero-spacing layout with the time axis, so the axis sits directly under
  // its strips.
  for (int c = 0; c < cells_; ++c) {
    auto* plot = new TracePlot(*this, c, this);
    plots_.push_back(plot);
    if (c < cells_ - 1) {
      layout->addWidget(plot, 1);
    } else {
      // The axis right under the last strips, no spacing: its ticks hang from their frame.
      auto* last = new QVBoxLayout;
      last->setSpacing(0);
      last->addWidget(plot, 1);
      time_axis_ = new TimeAxis(*this, this);
      last->addWidget(time_axis_);
      layout->addLayout(last, 1);
    }
    auto* flag = new QLabel(this);
    flag->setObjectName(QString("Cell%1_flags").arg(c));
    flag->setWordWrap(true);
    flags_.push_back(flag);
    layout->addWidget(flag);
  }
  drops_ = new QLabel(this);
  drops_->setObjectName("Monitor_drops");
  layout->addWidget(drops_);

  groups_ = new QVBoxLayout;
  layout->addLayout(groups_);

  message_ = new QLabel(this);
  message_->setObjectName("Monitor_message");
  message_->setWordWrap(true);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  message_->hide();
  layout->addWidget(message_);

  // Each cell adds 175 px of height: four cells give 70 + 700 = 770 px.
  resize(640, 70 + 175 * cells_);

  // Tick redraws the traces, flags and drop line; RefreshPace updates the state line and the trace
  // file. Both run once now so the labels are filled before the first show.
  auto* tick = new QTimer(this);
  connect(tick, &QTimer::timeout, this, &MonitorWindow::Tick);
  tick->start(kTickMs);
  auto* pace = new QTimer(this);
  connect(pace, &QTimer::timeout, this, &MonitorWindow::RefreshPace);
  pace->start(kPaceMs);
  Tick();
  RefreshPace();
}

// Closes the trace file only if TraceTo opened one.
MonitorWindow::~MonitorWindow() {
  if (trace_ != nullptr) std::fclose(trace_);
}

QGroupBox* MonitorWindow::AddGroup(const QString& title, const QString& object_name) {
  auto* group = new QGroupBox(title, this);
  group->setObjectName(object_name);
  groups_->addWidget(group);
  return group;
}

// Empty text hides the line; error paints it in kWarn, and otherwise it takes the window's text
// colour.
void MonitorWindow::SetMessage(const QString& text, bool error) {
  message_->setText(text);
  QPalette palette = message_->palette();
  palette.setColor(QPalette::WindowText, error ? kWarn : this->palette().windowText().color());
  message_->setPalette(palette);
  message_->setVisible(!text.isEmpty());
}

void MonitorWindow::SetScheduling(const QString& text) {
  scheduling_->setText(text);
  scheduling_->setVisible(!text.isEmpty());
}

// Accepts only a value that exactly equals an item of the span box; any other value is ignored.
// Changing the index here emits currentIndexChanged, which re-enters SetSpan and finds the index
// already set.
void MonitorWindow::SetSpan(double seconds) {
  for (int k = 0; k < span_box_->count(); ++k) {
    if (span_box_->itemData(k).toDouble() == seconds) {
      span_s_ = seconds;
      if (span_box_->currentIndex() != k) span_box_->setCurrentIndex(k);
      Tick();
      return;
    }
  }
}

// Returns an empty string for a cell outside 0 .. cells_ - 1.
QString MonitorWindow::FlagText(int cell) const {
  return cell >= 0 && cell < cells_ ? flags_[static_cast<std::size_t>(cell)]->text() : QString();
}

// Every row's column count is taken from the first row's width, and History fills columns_ for
// that many columns over the span. A flag label is restyled only when its text changed, so a quiet
// tick does no palette or font work.
void MonitorWindow::Tick() {
  column_count_ = plots_.front()->TraceWidth();
  consumer_.History(span_s_, column_count_, columns_);
  const telemetry::Status status = consumer_.GetStatus();
  for (int c = 0; c < cells_; ++c) {
    QLabel* flag = flags_[static_cast<std::size_t>(c)];
    const QString text = FormatFlagLine(c, status);
    if (flag->text() == text) continue;
    flag->setText(text);
    const auto& n = status.flag_counts[static_cast<std::size_t>(c)];
    // A single counted pass of any kind turns the line red and bold until the counts reset.
    const bool warn = n[0] + n[1] + n[2] > 0;
    QPalette palette = flag->palette();
    palette.setColor(QPalette::WindowText, warn ? kWarn : this->palette().windowText().color());
    flag->setPalette(palette);
    QFont font = flag->font();
    font.setBold(warn);
    flag->setFont(font);
  }
  drops_->setText(FormatDropLine(status));
  for (TracePlot* plot : plots_) plot->update();
  if (time_axis_ != nullptr) time_axis_->update();
}

void MonitorWindow::RefreshPace() {
  // With no state query set, the loop is reported as having no loop.
  const LoopState state = state_query_ ? state_query_() : LoopState::kNoLoop;
  const telemetry::Status status = consumer_.GetStatus();
  state_->setText(FormatStateLine(state, status));
  if (trace_ != nullptr) WriteTrace(status);
}

void MonitorWindow::TraceTo(const std::string& path) {
  if (trace_ != nullptr) std::fclose(trace_);
  // Opens in append mode, so earlier lines survive a reopen. If the open fails, trace_ stays null
  // and RefreshPace writes nothing.
  trace_ = std::fopen(path.c_str(), "a");
}

// Writes one JSON line per pace refresh. "traced" counts each cell's valid columns from the last
// Tick, and "columns" gives the column count they came from.
void MonitorWindow::WriteTrace(const telemetry::Status& status) {
  const auto quoted = [](const QString& text) {
    QString q = text;
    // Backslashes are doubled before quotes are escaped; in the other order, the backslash added
    // before each quote would itself be doubled.
    q.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + q + '"';
  };
  QStringList flags, flagged, traced;
  for (int c = 0; c < cells_; ++c) {
    flags << quoted(FormatFlagLine(c, status));
    const auto& n = status.flag_counts[static_cast<std::size_t>(c)];
    flagged << (n[0] + n[1] + n[2] > 0 ? "true" : "false");
    int with_pass = 0;
    for (int col = 0; col < column_count_; ++col) {
      const auto k = static_cast<std::size_t>(c * column_count_ + col);
      if (k < columns_.size() && columns_[k].valid) ++with_pass;
    }
    traced << QString::number(with_pass);
  }
  // The five strings fill %1 to %5 in one call; the following .arg fills the %6 left over.
  const QString line = QString(
                           "{\"state\": %1, \"flags\": [%2], \"flagged\": [%3], \"drops\": %4, "
                           "\"traced\": [%5], \"columns\": %6}\n")
                           .arg(quoted(state_->text()), flags.join(", "), flagged.join(", "),
                                quoted(drops_->text()), traced.join(", "))
                           .arg(column_count_);
  std::fputs(line.toUtf8().constData(), trace_);
  // Each line is flushed at once, so a reader following the file sees it without waiting for
  // close.
  std::fflush(trace_);
}

}  // namespace vireo::monitor
