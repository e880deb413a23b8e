// The two-cell program: element set, window layout and start-up.
#include "two_cell/app/vireo2.h"

#include <array>
#include <string>

namespace vireo::two_cell {

namespace {

// Two synapses of each direction between cells 0 and 1, "a" and "b", in the order of
// chem_enabled / chem_synapses.
constexpr std::array<panel::ChemElement, 4> kChem = {{
    {"C0_1_a", 0, 1},
    {"C1_0_a", 1, 0},
    {"C0_1_b", 0, 1},
    {"C1_0_b", 1, 0},
}};

// Two gap junctions on the one pair of cells.
constexpr std::array<panel::ElecElement, 2> kElec = {{
    {"E0_1_a", 0, 1},
    {"E0_1_b", 0, 1},
}};

constexpr int kHHCount = 8;

// The window is 1087 x 849 pixels outside, frame included. The layout below is drawn in the
// client area the frame leaves (1079 x 822 inside a classic frame); every region ends by
// x 1073 and y 817.
constexpr int kWidth = 1087;
constexpr int kHeight = 849;

// Top row, left to right: the two electrical blocks, the board's address, the "?" button,
// the channel table over the status window, the two run buttons. Below: the four chemical
// blocks in one row, then the eight HH blocks in two rows of four.
panel::PanelLayout Layout() {
  panel::PanelLayout l{kWidth, kHeight, {}, {}, {}};
  l.bevels = {
      {"Elec_bevel", 48, 0, 257, 201},      {"Board_bevel", 312, 56, 137, 129},
      {"Channel_bevel", 456, 16, 345, 113}, {"Status_bevel", 456, 136, 345, 49},
      {"Chem_bevel", 0, 208, 1073, 201},    {"HH_bevel", 0, 416, 1073, 401},
  };

  l.controls = {
      {"E0_1_a_block", 56, 8, 113, 185},    {"E0_1_b_block", 184, 8, 113, 185},
      {"C0_1_a_block", 8, 216, 265, 185},   {"C0_1_b_block", 272, 216, 265, 185},
      {"C1_0_a_block", 536, 216, 265, 185}, {"C1_0_b_block", 800, 216, 265, 185},
  };
  for (int k = 0; k < kHHCount; ++k) {
    l.controls.push_back(
        {"I" + std::to_string(k) + "_block", 8 + 264 * (k % 4), 424 + 192 * (k / 4), 265, 193});
  }

  l.controls.push_back({"Base_Address_edit", 360, 112, 41, 21});
  l.controls.push_back({"Change_Base_Address", 320, 144, 121, 33, 13, true});
  l.controls.push_back({"About", 424, 16, 25, 25});
  l.controls.push_back({"Status_Window", 464, 144, 329, 33});
  l.controls.push_back({"Vireo", 856, 16, 185, 73});
  l.controls.push_back({"OUT_ON", 856, 96, 185, 81});

  const std::array<const char*, 3> rows = {"_Amp_Gain", "_ADC_Gain", "_Out_Gain"};
  const std::array<int, 3> row_y = {40, 64, 96};
  for (int c = 0; c < 2; ++c) {
    const std::string ch = "CH" + std::to_string(c);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      l.controls.push_back({ch + rows[r], 656 + 64 * c, row_y[r], 41, 21});
    }
    l.labels.push_back({"Ch_" + std::to_string(c) + "_label", "Ch_" + std::to_string(c),
                        656 + 64 * c, 16, 41, 17});
  }
  l.labels.push_back({"AMP_X_label", "AMP X", 584, 40, 50, 17});
  l.labels.push_back({"ADC_X_label", "ADC X", 584, 64, 50, 17});
  l.labels.push_back({"mV_nA_label", "mV/nA", 584, 96, 50, 17});
  l.labels.push_back({"IN_label", "IN", 512, 40, 26, 17, 0, true, QColor(0, 128, 0)});
  l.labels.push_back({"OUT_label", "OUT", 496, 88, 36, 17, 0, true, QColor(255, 0, 0)});
  l.labels.push_back({"DIGIDATA_label", "DIGIDATA board", 320, 64, 121, 17, 13, true});
  l.labels.push_back({"Address_label", "address :", 344, 88, 81, 17, 13, true});
  return l;
}

panel::ProgramTraits MakeTraits() {
  return {
      "Vireo2",
      kVersion,
      std::string("Vireo2 V") + kVersion + " - nov/2000",
      std::string("Vireo2 V") + kVersion + " - Status Window",
      2,
      {kChem, kElec, kHHCount},
      OutputWiring::kTwoCellDirect,  // every probe leaves both DACs at the zero word
      false,                         // no demultiplexer to switch on
      true,                          // the timer is programmed whether or not a board answered
      panel::StopAction::kZeroOutputs,
      &forms::clBtnFace,
      Layout(),
  };
}

}  // namespace

const panel::ProgramTraits& Vireo2Traits() {
  static const panel::ProgramTraits traits = MakeTraits();
  return traits;
}

int RunVireo2(int& argc, char** argv, const app::Launch& launch) {
  return app::RunProgram<Vireo2>(argc, argv, "Vireo2", launch);
}

}  // namespace vireo::two_cell
