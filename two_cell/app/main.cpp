// Vireo2, the two-cell dynamic clamp: the command line, then start-up on the board's ports
// or, with --simulate, on the simulated rig with its "Virtual rig" window.
#include <clocale>

#include "rig/scope/sim_session.h"
#include "two_cell/app/vireo2.h"

int main(int argc, char** argv) {
  // Numbers typed into the window use the desktop's decimal separator (LC_NUMERIC).
  std::setlocale(LC_ALL, "");
  static constexpr vireo::rig::ProgramInfo kVireo2 = {
      "Vireo2", vireo::two_cell::kVersion,
      "dynamic clamp of two cells through a Digidata 1200A board.\n\n"
      "Artificial chemical and electrical synapses and Hodgkin-Huxley-type conductances,\n"
      "computed in real time from the measured membrane potentials, go back to the two\n"
      "amplifiers as current commands, one DAC per cell; Stop/Reset Out sets both to zero.",
      vireo::rig::Wiring::kTwoCellDirect};
  return vireo::rig::RunMain(argc, argv, kVireo2, &vireo::two_cell::RunVireo2);
}
