// main()'s part of start-up, shared by Vireo4 and Vireo2: the command line, and the choice of
// port backend it makes. Without options the program drives the board through the PC's I/O
// ports, unchanged. With --simulate the simulated rig takes the board's place at 0x320, wired
// as the program expects (four cells behind the demultiplexer, or two cells on their own
// DACs), and the "Virtual rig" window opens beside the main one.
//
// Test aids for runs of the real program (nothing happens unless the variable is set):
//   VIREO_RIG_TRACE=<file>   the scope appends the cells' potentials and commands (see
//                            ScopeWindow::TraceTo), --simulate only;
//   VIREO_STATUS_LOG=<file>  every change of the status window is appended as one JSON line
//                            {"colour": "#rrggbb", "lines": [...]}.
#pragma once

#include <memory>
#include <ostream>

#include "panel/launch.h"
#include "rig/clock.h"
#include "rig/rig.h"

namespace vireo::rig {

struct ProgramInfo {
  const char* name;     // "Vireo4"
  const char* version;  // "1.1"
  const char* summary;  // what the program is, for --help
  Wiring wiring;        // how the simulated rig is wired for it
};

struct CommandLine {
  bool simulate = false;
  // >= 0: the command line was answered (--help, --version) or refused (2); exit with it.
  int exit_code = -1;
};

// The program's own options: --simulate, --help (-h), --version. Anything else is refused
// with a message on `err` and exit code 2; nothing is passed on to the window toolkit, so no
// argument can change how the window behaves.
CommandLine ParseCommandLine(int argc, const char* const* argv, const ProgramInfo& info,
                             std::ostream& out, std::ostream& err);

// Owns the simulated rig (with --simulate) and makes the panel's Launch.
class SimSession {
 public:
  SimSession(const ProgramInfo& info, bool simulate);
  SimSession(const SimSession&) = delete;
  SimSession& operator=(const SimSession&) = delete;
  ~SimSession();

  panel::Launch MakeLaunch();
  Rig* SimulatedRig() { return rig_.get(); }

 private:
  SteadyClock clock_;
  std::unique_ptr<Rig> rig_;
};

// The whole of main(): parse, answer or refuse, otherwise run the program on the chosen bus
// with only the program's name on the toolkit's command line.
using RunFunction = int (*)(int& argc, char** argv, const panel::Launch& launch);
int RunMain(int argc, char** argv, const ProgramInfo& info, RunFunction run);

}  // namespace vireo::rig
