// Vireo4, the four-cell dynamic clamp: the command line, then start-up on the board's ports
// or, with --simulate, on the simulated rig with its "Virtual rig" window.
#include <clocale>

#include "four_cell/app/vireo4.h"
#include "rig/scope/sim_session.h"

int main(int argc, char** argv) {
  // Numbers typed into the window use the desktop's decimal separator (LC_NUMERIC).
  std::setlocale(LC_ALL, "");
  static constexpr vireo::rig::ProgramInfo kVireo4 = {
      "Vireo4", vireo::four_cell::kVersion,
      "dynamic clamp of four cells through a Digidata 1200A board.\n\n"
      "Artificial chemical and electrical synapses and Hodgkin-Huxley-type conductances,\n"
      "computed in real time from the measured membrane potentials, go back to the\n"
      "amplifiers as current commands; a hold loop keeps the rest levels between runs.",
      vireo::rig::Wiring::kFourCellDemux};
  return vireo::rig::RunMain(argc, argv, kVireo4, &vireo::four_cell::RunVireo4);
}
