// The one toolkit application of a test program that builds windows: made on first use, alive
// as long as the process (the toolkit allows one per process, and every test case's widgets
// and timers need it). The tests set QT_QPA_PLATFORM=offscreen, so no display is needed.
#pragma once

#include <QApplication>

namespace vireo::testing {

// `before` runs once, just before the application is made (for settings that must precede
// it, such as the toolkit's test mode for user settings).
inline QApplication& TestApp(void (*before)() = nullptr) {
  static int argc = 1;
  static char name[] = "vireo_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [before] {
    if (before != nullptr) before();
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace vireo::testing
