// Vireo4: the four-cell program. Its element set and window layout, the program object that
// owns the loops and the two forms, and its start-up.
#pragma once

#include "app/launch.h"
#include "four_cell/engine/engine.h"
#include "panel/program.h"

namespace vireo::four_cell {

// The program's version: window caption, About box and --version.
inline constexpr const char* kVersion = "1.1";

// What makes the shared panel the four-cell one: 12 chemical, 6 electrical, 8 HH blocks,
// the demultiplexer line, the hold loop after Stop/Reset Out, and the window's layout.
const panel::ProgramTraits& Vireo4Traits();

// The running program: loop control, the main window Form1 (whose construction probes the
// board at 0x320 and fills the clamp state) and the hidden About box.
inline constexpr panel::ProgramParts<FourCellState> kVireo4Parts = {
    .state = &state,
    .traits = &Vireo4Traits,
    .about_name = "VIREO4",
    .version = kVersion,
    .about_name_width = 175,
    .font_pixel_height = 0,
};
using Vireo4 = panel::Program<LoopControl, kVireo4Parts>;

// Start-up on the port bus main() chose (the hardware ports unless told otherwise): the
// application, Form1, the About box, the side windows, the event loop until the main window
// closes. An exception during start-up is shown in the error box. Returns the exit code.
int RunVireo4(int& argc, char** argv, const app::Launch& launch = {});

}  // namespace vireo::four_cell
