#include "app/arrange.h"

#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "platform/forms/controls.h"

namespace vireo::app {

Arrangement ArrangeWindows(const QRect& avail, const QRect& main,
                           const std::vector<SideSizes>& sides, int gap) {
  Arrangement a{main.topLeft(), {}};
  if (sides.empty()) return a;
  int want_w = 0, need_w = 0, want_h = 0, need_h = 0;
  for (const SideSizes& s : sides) {
    want_w = std::max(want_w, s.preferred.width());
    need_w = std::max(need_w, s.minimum.width());
    want_h += s.preferred.height();
    need_h += s.minimum.height();
  }
  const int gaps = gap * static_cast<int>(sides.size() - 1);
  // The column: as wide as the widest side window wants, if the screen has the room beside
  // the main window, else what is left, but never below what the side windows need.
  const int room = avail.width() - main.width() - gap;
  const int column_w = std::clamp(room, std::min(need_w, avail.width()), want_w);
  const bool beside = room >= column_w;
  int main_x = main.left();
  if (beside) {
    // Keep the main window where it is if the column fits on its right; otherwise move it
    // left, just far enough.
    main_x = std::clamp(main_x, avail.left(), avail.right() + 1 - main.width() - gap - column_w);
  }
  a.main = QPoint(main_x, std::clamp(main.top(), avail.top(),
                                     std::max(avail.top(), avail.bottom() + 1 - main.height())));
  const int column_x = beside ? main_x + main.width() + gap : avail.right() + 1 - column_w;
  // Heights: as wanted if they fit, else shared out in proportion, each at least its minimum.
  const int height = avail.height() - gaps;
  int y = avail.top();
  for (const SideSizes& s : sides) {
    int h = s.preferred.height();
    if (want_h > height) {
      h = need_h >= height ? s.minimum.height()
                           : s.minimum.height() + (height - need_h) *
                                                      (s.preferred.height() - s.minimum.height()) /
                                                      std::max(1, want_h - need_h);
    }
    h = std::min(h, avail.bottom() + 1 - y);
    a.sides.emplace_back(column_x, y, column_w, std::max(h, 1));
    y += h + gap;
    y = std::min(y, avail.bottom());
  }
  return a;
}

void PlaceWindows(QWidget& main, const std::vector<QWidget*>& sides) {
  const QScreen* screen = main.screen();
  if (screen == nullptr) return;
  std::vector<QWidget*> shown;
  std::vector<SideSizes> sizes;
  for (QWidget* w : sides) {
    if (w == nullptr || !w->isWindow() || w->isHidden()) continue;
    // The frame the window manager adds around the client area (none before the first show).
    const QSize frame = w->frameGeometry().size() - w->size();
    const QSize minimum = w->minimumSizeHint().expandedTo(w->minimumSize());
    shown.push_back(w);
    sizes.push_back({w->size() + frame, minimum + frame});
  }
  if (shown.empty()) return;
  // A few pixels clear of the screen's edges: some window managers (twm) draw an X border
  // round their frame that the toolkit does not count in the frame.
  constexpr int kEdge = 2;
  const QRect avail =
      screen->availableGeometry().marginsRemoved(QMargins(kEdge, kEdge, kEdge, kEdge));
  const Arrangement a = ArrangeWindows(avail, main.frameGeometry(), sizes);
  // A window's position is that of its frame; one that need not move is left alone (under a
  // window manager its frame may not be known yet).
  if (a.main != main.frameGeometry().topLeft()) {
    if (auto* form = qobject_cast<forms::Form*>(&main)) {
      form->PlaceAt(a.main);
    } else {
      main.move(a.main);
    }
  }
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const QSize frame = shown[k]->frameGeometry().size() - shown[k]->size();
    shown[k]->resize(a.sides[k].size() - frame);
    shown[k]->move(a.sides[k].topLeft());
  }
}

namespace {

// Where every window is, frames included: what the window manager's adoption changes.
std::vector<QRect> Frames(const QWidget& main, const std::vector<QPointer<QWidget>>& sides) {
  std::vector<QRect> frames{main.frameGeometry()};
  for (const QPointer<QWidget>& w : sides) {
    frames.push_back(w != nullptr && w->isVisible() ? w->frameGeometry() : QRect());
  }
  return frames;
}

}  // namespace

void KeepWindowsArranged(QWidget& main, const std::vector<QWidget*>& sides, int settle_ms) {
  constexpr int kPollMs = 20;
  std::vector<QPointer<QWidget>> watched(sides.begin(), sides.end());
  auto placed = [&main, watched] {
    std::vector<QWidget*> now;
    for (const QPointer<QWidget>& w : watched) now.push_back(w.data());
    PlaceWindows(main, now);
    return Frames(main, watched);
  };
  std::vector<QRect> last = placed();
  // The timer belongs to the main window: it goes with it, and a side window closed
  // meanwhile is simply left out (QPointer).
  auto* poll = new QTimer(&main);
  int polls_left = std::max(1, settle_ms / kPollMs);
  QObject::connect(poll, &QTimer::timeout, poll,
                   [&main, poll, watched, placed, last = std::move(last), polls_left]() mutable {
                     if (Frames(main, watched) != last) last = placed();
                     if (--polls_left <= 0) poll->deleteLater();
                   });
  poll->start(kPollMs);
}

}  // namespace vireo::app
