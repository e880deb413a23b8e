// Where the controls of a program's main window sit: built by the program's own code (its
// layout tables and block builders) on the offscreen platform, printed one JSON object per
// line -- {"name": ..., "x": ..., "y": ..., "width": ..., "height": ...} in the window's
// client coordinates, after a first "window" line with the window's designed outer size. The
// end-to-end driver adds the window's place on the X screen and clicks where the real window
// put each control; nothing in the programs is instrumented.
// The Virtual rig window lays its controls out by its size: given the size the real window
// has on the screen, the same window is built at that size.
//
//   panel_geometry Vireo4|Vireo2
//   panel_geometry rig 4|2 WIDTH HEIGHT
#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>

#include "four_cell/app/vireo4.h"
#include "platform/forms/controls.h"
#include "platform/ioport/ioport.h"
#include "rig/clock.h"
#include "rig/rig.h"
#include "rig/scope/scope_window.h"
#ifdef VIREO_E2E_HAVE_VIREO2
#include "two_cell/app/vireo2.h"
#endif

namespace {

// The window's named controls in its client coordinates, after a first "window" line.
int PrintControls(QWidget& window, QSize size) {
  std::printf("{\"name\": \"%s\", \"x\": 0, \"y\": 0, \"width\": %d, \"height\": %d}\n", "window",
              size.width(), size.height());
  for (QWidget* w : window.findChildren<QWidget*>()) {
    const QString name = w->objectName();
    if (name.isEmpty() || name.startsWith("qt_")) continue;
    const QPoint at = w->mapTo(&window, QPoint(0, 0));
    std::printf("{\"name\": \"%s\", \"x\": %d, \"y\": %d, \"width\": %d, \"height\": %d}\n",
                name.toUtf8().constData(), at.x(), at.y(), w->width(), w->height());
  }
  return 0;
}

// A form as designed: its outer size, frame included.
int Print(vireo::forms::Form& form) {
  return PrintControls(form, form.OuterSize());
}

template <class Program>
int Dump() {
  // No board and no rig: the window's construction probes an empty bus, which changes no
  // control's place.
  vireo::io::EmptyBus bus;
  vireo::io::SetPortBus(&bus);
  auto program = std::make_unique<Program>();
  program->Form1().show();
  QApplication::processEvents();
  const int status = Print(program->Form1());
  program.reset();
  vireo::io::SetPortBus(nullptr);
  return status;
}

// The Virtual rig window of a rig with `cells` cells at its on-screen client size.
int DumpRig(int cells, int width, int height) {
  vireo::rig::ManualClock clock;
  vireo::rig::RigOptions options;
  options.wiring =
      cells == 2 ? vireo::rig::Wiring::kTwoCellDirect : vireo::rig::Wiring::kFourCellDemux;
  vireo::rig::Rig rig(clock, options);
  vireo::rig::ScopeWindow window(rig, [] { return false; });
  window.resize(width, height);
  window.show();
  QApplication::processEvents();
  return PrintControls(window, window.size());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  const std::string which = argc > 1 ? argv[1] : "";
  if (which == "Vireo4") return Dump<vireo::four_cell::Vireo4>();
  if (which == "rig" && argc > 4) {
    return DumpRig(std::stoi(argv[2]), std::stoi(argv[3]), std::stoi(argv[4]));
  }
#ifdef VIREO_E2E_HAVE_VIREO2
  if (which == "Vireo2") return Dump<vireo::two_cell::Vireo2>();
#endif
  std::fprintf(stderr, "usage: panel_geometry Vireo4|Vireo2 | rig 4|2 WIDTH HEIGHT\n");
  return 2;
}
