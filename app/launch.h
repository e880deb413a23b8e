// How a program starts once main() has read its command line: the port backend (the PC's I/O
// ports, or the simulated rig), the program object (main window and About box), the side
// windows opened next to the main one, the event loop, and the exit code. The same start-up
// for Vireo4 and Vireo2.
#pragma once

#include <QObject>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/forms/application.h"
#include "platform/ioport/hardware_bus.h"
#include "platform/ioport/ioport.h"

namespace vireo::app {

// What a side window is given when it opens, on the window thread once the main window shows.
struct SideWindowContext {
  QWidget& main_window;
  // Answers, on the window thread, whether a loop thread exists.
  std::function<bool()> loop_running;
};

// Opens one side window (or a helper with no window, such as a log); nullptr: nothing to open.
// What it returns lives until the main window has closed, and is destroyed before the
// program stops its loops. To end the run with an exit code, it calls
// QCoreApplication::exit(code).
using SideWindow = std::function<std::unique_ptr<QObject>(const SideWindowContext& context)>;

struct Launch {
  // The port backend; nullptr: the PC's own I/O ports.
  io::PortBus* bus = nullptr;
  // Opened in this order, destroyed in the reverse order.
  std::vector<SideWindow> side_windows;
  // Exit code when the program could not be built (the error box has said why).
  int failed_start_exit_code = 0;
};

// Start-up of a program object (Program: Form1(), Loops().Running()): the application, the
// bus, the program, the side windows, the event loop until the main window closes. An
// exception during start-up is shown in the error box. Returns the event loop's exit code
// (0 unless something called QCoreApplication::exit with another), or the launch's
// failed_start_exit_code when start-up failed.
template <class Program>
int RunProgram(int& argc, char** argv, const char* name, const Launch& launch) {
  forms::Application app(argc, argv);
  QApplication::setApplicationName(name);
  std::optional<io::HardwareBus> hardware;
  io::SetPortBus(launch.bus != nullptr ? launch.bus : &hardware.emplace());
  std::unique_ptr<Program> program;
  std::vector<std::unique_ptr<QObject>> sides;
  int exit_code = launch.failed_start_exit_code;
  forms::Guard([&] {
    program = std::make_unique<Program>();
    program->Form1().show();
    Program& p = *program;
    const SideWindowContext context{p.Form1(), [&p] {
                                      using Kind = decltype(p.Loops().Running());
                                      return p.Loops().Running() != Kind::kNone;
                                    }};
    for (const SideWindow& open : launch.side_windows) sides.push_back(open(context));
    exit_code = app.Run();
  });
  // Side windows' timers may drive the bus: gone before anything else, last opened first.
  while (!sides.empty()) sides.pop_back();
  program.reset();  // stops a running loop while the bus is still there
  io::SetPortBus(nullptr);
  return exit_code;
}

}  // namespace vireo::app
