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
#include <string>
#include <vector>

#include "app/arrange.h"
#include "engine/loop_control.h"
#include "monitor/monitor_window.h"
#include "platform/forms/application.h"
#include "platform/ioport/hardware_bus.h"
#include "platform/ioport/ioport.h"
#include "platform/threads/realtime.h"

namespace vireo::panel {
class ClampPanel;
}

namespace vireo::app {

// What a side window is given when it opens, on the window thread once the main window shows.
struct SideWindowContext {
  QWidget& main_window;
  // Answers, on the window thread, whether a loop thread exists.
  std::function<bool()> loop_running;
  // What the loop does (clamping, holding, no loop), on the window thread.
  std::function<monitor::LoopState()> loop_state;
  // The program's telemetry consumer (running as long as the program) and its cells.
  const telemetry::Consumer& telemetry;
  int cells;
  // On the window thread: the clamp loop's scheduling: what the running clamp loop was
  // granted, or what the next one will ask for.
  std::function<threads::Scheduling()> loop_scheduling;
};

// What a program's loop kind means to the operator.
inline monitor::LoopState StateOf(engine::LoopKind kind) {
  switch (kind) {
    case engine::LoopKind::kClamp:
      return monitor::LoopState::kClamping;
    case engine::LoopKind::kHold:
      return monitor::LoopState::kHolding;
    case engine::LoopKind::kNone:
      break;
  }
  return monitor::LoopState::kNoLoop;
}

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
  // Run on the main window once it is built, before it shows (the --settings and --set
  // entries, typed and clicked into it); nothing: the window as designed.
  std::function<void(panel::ClampPanel& main_window)> prepare;
  // Attached to the program's telemetry consumer as soon as it exists, and never detached:
  // they must outlive the program, whose end delivers the loop's last records to them.
  std::vector<telemetry::RowSink*> sinks;
  // How the clamp loop is to be scheduled (ChooseClampScheduling); the hold loop always
  // runs below normal.
  threads::Scheduling clamp_scheduling;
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
    if (launch.prepare) launch.prepare(program->Form1());
    for (telemetry::RowSink* sink : launch.sinks) program->Telemetry().Attach(sink);
    program->Loops().SetClampScheduling(launch.clamp_scheduling);
    Program& p = *program;
    const SideWindowContext context{p.Form1(),
                                    [&p] { return p.Loops().Running() != engine::LoopKind::kNone; },
                                    [&p] { return StateOf(p.Loops().Running()); },
                                    p.Telemetry(),
                                    Program::kCells,
                                    [&p] { return p.Loops().ClampScheduling(); }};
    for (const SideWindow& open : launch.side_windows) sides.push_back(open(context));
    // The main window and every side window on screen at once, side windows in the order
    // opened, top to bottom beside it; the main window keeps the keyboard. It is placed
    // before it first shows, so it appears where it stays instead of jumping there.
    std::vector<QWidget*> windows;
    for (const auto& side : sides) windows.push_back(qobject_cast<QWidget*>(side.get()));
    KeepWindowsArranged(p.Form1(), windows);
    p.Form1().show();
    p.Form1().raise();
    p.Form1().activateWindow();
    exit_code = app.Run();
  });
  // Side windows' timers may drive the bus: gone before anything else, last opened first.
  while (!sides.empty()) sides.pop_back();
  program.reset();  // stops a running loop while the bus is still there
  io::SetPortBus(nullptr);
  return exit_code;
}

}  // namespace vireo::app
