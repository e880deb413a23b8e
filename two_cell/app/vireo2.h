// Vireo2: the two-cell program. Its element set and window layout, the program object that
// owns the loop and the two forms, and its start-up.
#pragma once

#include "app/launch.h"
#include "panel/program.h"
#include "two_cell/engine/engine.h"

namespace vireo::two_cell {

// The program's version: window caption, About box and --version.
inline constexpr const char* kVersion = "0";

// What makes the shared panel the two-cell one: two chemical synapses each way between
// cells 0 and 1, two electrical synapses on that pair, 8 HH blocks on cell 0 or 1; one DAC
// per cell, so every probe and Stop/Reset Out leave both outputs at the zero word; no
// demultiplexer line; the timer programmed even without an answer; and the window's layout.
const panel::ProgramTraits& Vireo2Traits();

// The running program: loop control, the main window Form1 (whose construction probes the
// board at 0x320, zeroes both outputs and fills the clamp state) and the hidden About box.
// Form1's design font is MS Sans Serif with a character height of 11 px.
inline constexpr panel::ProgramParts<TwoCellState> kVireo2Parts = {
    .state = &state,
    .traits = &Vireo2Traits,
    .about_name = "VIREO2",
    .version = kVersion,
    .about_name_width = 157,
    .font_pixel_height = 11,
};
using Vireo2 = panel::Program<LoopControl, kVireo2Parts>;

// Start-up on the port bus main() chose (the hardware ports unless told otherwise): the
// application, Form1, the About box, the side windows, the event loop until the main window
// closes. An exception during start-up is shown in the error box. Returns the exit code.
int RunVireo2(int& argc, char** argv, const app::Launch& launch = {});

}  // namespace vireo::two_cell
