// How a program's main() starts the clamp panel: the port backend main chose (the PC's I/O
// ports, or the simulated rig) and, optionally, a side window opened next to the main one
// (the rig's scope). The same start-up for Vireo4 and Vireo2.
#pragma once

#include <QObject>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "platform/forms/application.h"
#include "platform/ioport/hardware_bus.h"
#include "platform/ioport/ioport.h"

namespace vireo::panel {

struct Launch {
  // The port backend; nullptr: the PC's own I/O ports.
  io::PortBus* bus = nullptr;
  // Called on the window thread once the main window is shown. `loop_running` answers, on
  // that thread, whether a loop thread exists. What it returns lives until the main window
  // has closed and is destroyed before the program stops its loops.
  std::function<std::unique_ptr<QObject>(QWidget& main_window, std::function<bool()> loop_running)>
      side_window;
};

// Start-up of a program object (Program: Form1(), Loops().Running()): the application, the
// bus, the program (main window and About box), the side window, the event loop until the
// main window closes. An exception during start-up is shown in the error box. Returns 0.
template <class Program>
int RunProgram(int& argc, char** argv, const char* name, const Launch& launch) {
  forms::Application app(argc, argv);
  QApplication::setApplicationName(name);
  std::optional<io::HardwareBus> hardware;
  io::SetPortBus(launch.bus != nullptr ? launch.bus : &hardware.emplace());
  std::unique_ptr<Program> program;
  std::unique_ptr<QObject> side;
  forms::Guard([&] {
    program = std::make_unique<Program>();
    program->Form1().show();
    if (launch.side_window) {
      Program& p = *program;
      side = launch.side_window(p.Form1(), [&p] {
        using Kind = decltype(p.Loops().Running());
        return p.Loops().Running() != Kind::kNone;
      });
    }
    app.Run();
  });
  side.reset();     // its timer may drive the bus: gone before anything else
  program.reset();  // stops a running loop while the bus is still there
  io::SetPortBus(nullptr);
  return 0;
}

}  // namespace vireo::panel
