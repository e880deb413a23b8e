// Vireo4: the four-cell program. Its element set and window layout, the program object that
// owns the loops and the two forms, and its start-up.
#pragma once

#include <memory>

#include "four_cell/engine/engine.h"
#include "panel/about_box.h"
#include "panel/clamp_panel.h"
#include "panel/launch.h"

namespace vireo::four_cell {

// The program's version: window caption, About box and --version.
inline constexpr const char* kVersion = "1.1";

// What makes the shared panel the four-cell one: 12 chemical, 6 electrical, 8 HH blocks,
// the demultiplexer line, the hold loop after Stop/Reset Out, and the window's layout.
const panel::ProgramTraits& Vireo4Traits();

// The running program: loop control, the main window Form1 (whose construction probes the
// board at 0x320 and fills the clamp state) and the hidden About box. Destroying it stops a
// running loop and writes nothing to the board, so the outputs keep their last words.
class Vireo4 {
 public:
  Vireo4();
  panel::ClampPanel& Form1() { return *form1_; }
  panel::AboutBox& AboutBox() { return *about_; }
  LoopControl& Loops() { return loops_; }

 private:
  LoopControl loops_;  // first member: destroyed last, after the windows
  panel::LoopDriverFor<LoopControl> driver_;
  std::unique_ptr<panel::ClampPanel> form1_;
  std::unique_ptr<panel::AboutBox> about_;
};

// Start-up on the port bus main() chose (the hardware ports unless told otherwise): the
// application, Form1, the About box, the side window, the event loop until the main window
// closes. An exception during start-up is shown in the error box. Returns the exit code, 0.
int RunVireo4(int& argc, char** argv, const panel::Launch& launch = {});

}  // namespace vireo::four_cell
