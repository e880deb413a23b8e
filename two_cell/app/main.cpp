// Vireo2, the two-cell dynamic clamp: the command line, then start-up on the board's ports
// or, with --simulate, on the simulated rig with its "Virtual rig" window.
#include "app/start_up.h"
#include "two_cell/app/vireo2.h"

int main(int argc, char** argv) {
  static constexpr vireo::app::ProgramInfo kVireo2 = {
      "Vireo2", vireo::two_cell::kVersion,
      "dynamic clamp of two cells through a Digidata 1200A board.\n\n"
      "Artificial chemical and electrical synapses and Hodgkin-Huxley-type conductances,\n"
      "computed in real time from the measured membrane potentials, go back to the two\n"
      "amplifiers as current commands, one DAC per cell; Stop/Reset Out sets both to zero.",
      vireo::rig::Wiring::kTwoCellDirect, &vireo::two_cell::Vireo2Traits};
  return vireo::app::RunMain(argc, argv, kVireo2, &vireo::two_cell::RunVireo2);
}
