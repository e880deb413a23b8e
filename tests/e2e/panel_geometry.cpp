// Where the controls of a program's main window sit: built by the program's own code (its
// layout tables and block builders) on the offscreen platform, printed one JSON object per
// line -- {"name": ..., "x": ..., "y": ..., "width": ..., "height": ...} in the window's
// client coordinates, after a first "window" line with the window's designed outer size. The
// end-to-end driver adds the window's place on the X screen and clicks where the real window
// put each control; nothing in the programs is instrumented.
//
//   panel_geometry Vireo4|Vireo2
#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>

#include "four_cell/app/vireo4.h"
#include "platform/forms/controls.h"
#include "platform/ioport/ioport.h"
#ifdef VIREO_E2E_HAVE_VIREO2
#include "two_cell/app/vireo2.h"
#endif

namespace {

int Print(vireo::forms::Form& form) {
  // The window as designed: its outer size, frame included.
  std::printf("{\"name\": \"%s\", \"x\": 0, \"y\": 0, \"width\": %d, \"height\": %d}\n", "window",
              form.OuterSize().width(), form.OuterSize().height());
  for (QWidget* w : form.findChildren<QWidget*>()) {
    const QString name = w->objectName();
    if (name.isEmpty() || name.startsWith("qt_")) continue;
    const QPoint at = w->mapTo(&form, QPoint(0, 0));
    std::printf("{\"name\": \"%s\", \"x\": %d, \"y\": %d, \"width\": %d, \"height\": %d}\n",
                name.toUtf8().constData(), at.x(), at.y(), w->width(), w->height());
  }
  return 0;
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

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  const std::string which = argc > 1 ? argv[1] : "";
  if (which == "Vireo4") return Dump<vireo::four_cell::Vireo4>();
#ifdef VIREO_E2E_HAVE_VIREO2
  if (which == "Vireo2") return Dump<vireo::two_cell::Vireo2>();
#endif
  std::fprintf(stderr, "usage: panel_geometry Vireo4|Vireo2\n");
  return 2;
}
