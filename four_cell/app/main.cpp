// Vireo4, the four-cell dynamic clamp: the command line, then start-up on the board's ports
// or, with --simulate, on the simulated rig with its "Virtual rig" window.
#include "app/start_up.h"
#include "four_cell/app/vireo4.h"

int main(int argc, char** argv) {
  static constexpr vireo::app::ProgramInfo kVireo4 = {
      "Vireo4", vireo::four_cell::kVersion,
      "dynamic clamp of four cells through a Digidata 1200A board.\n\n"
      "Artificial chemical and electrical synapses and Hodgkin-Huxley-type conductances,\n"
      "computed in real time from the measured membrane potentials, go back to the\n"
      "amplifiers as current commands; a hold loop keeps the rest levels between runs.",
      vireo::rig::Wiring::kFourCellDemux, &vireo::four_cell::Vireo4Traits};
  return vireo::app::RunMain(argc, argv, kVireo4, &vireo::four_cell::RunVireo4);
}
