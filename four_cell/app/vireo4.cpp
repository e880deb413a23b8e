// The four-cell program: element set, window layout and start-up.
#include "four_cell/app/vireo4.h"

#include <array>
#include <string>

namespace vireo::four_cell {

namespace {

// Chemical synapses, every ordered pair, by presynaptic cell then postsynaptic cell.
constexpr std::array<panel::ChemElement, 12> kChem = {{
    {"C0_1", 0, 1},
    {"C0_2", 0, 2},
    {"C0_3", 0, 3},
    {"C1_0", 1, 0},
    {"C1_2", 1, 2},
    {"C1_3", 1, 3},
    {"C2_0", 2, 0},
    {"C2_1", 2, 1},
    {"C2_3", 2, 3},
    {"C3_0", 3, 0},
    {"C3_1", 3, 1},
    {"C3_2", 3, 2},
}};

constexpr std::array<panel::ElecElement, 6> kElec = {{
    {"E0_1", 0, 1},
    {"E0_2", 0, 2},
    {"E0_3", 0, 3},
    {"E1_2", 1, 2},
    {"E1_3", 1, 3},
    {"E2_3", 2, 3},
}};

constexpr int kHHCount = 8;

// The one field of this window typed differently from its neighbours (the same value).
constexpr std::array<panel::InitialTextException, 1> kTextExceptions = {{
    {"I5_E_r", "-10"},
}};

// The window: on the left the row of electrical blocks over the 4 x 3 grid of chemical
// blocks (row = presynaptic cell); on the right the run controls, channel table, board
// address and status window over the 4 x 2 grid of HH blocks. It is about 1262 x 1015 pixels
// outside, frame included; the layout is drawn in the client area the frame leaves
// (1254 x 988 inside a classic frame), which it fills.
panel::PanelLayout Layout() {
  panel::PanelLayout l{1262, 1015, {}, {}, {}};
  l.bevels = {
      {"Elec_bevel", 0, 0, 710, 201},      {"Chem_bevel", 0, 206, 710, 782},
      {"Channel_bevel", 754, 0, 292, 113}, {"Board_bevel", 714, 120, 204, 75},
      {"Status_bevel", 922, 120, 332, 75}, {"HH_bevel", 714, 200, 540, 788},
  };
  for (std::size_t j = 0; j < kElec.size(); ++j) {
    l.controls.push_back(
        {std::string(kElec[j].name) + "_block", 6 + 117 * static_cast<int>(j), 8, 113, 185});
  }
  for (std::size_t i = 0; i < kChem.size(); ++i) {
    const int row = static_cast<int>(i) / 3;
    const int column = static_cast<int>(i) % 3;
    l.controls.push_back(
        {std::string(kChem[i].name) + "_block", 6 + 234 * column, 214 + 192 * row, 232, 185});
  }
  for (int k = 0; k < kHHCount; ++k) {
    l.controls.push_back(
        {"I" + std::to_string(k) + "_block", 718 + 266 * (k % 2), 204 + 196 * (k / 2), 265, 190});
  }

  l.controls.push_back({"About", 722, 8, 25, 25});
  l.controls.push_back({"Vireo", 1058, 4, 185, 49});
  l.controls.push_back({"OUT_ON", 1058, 60, 185, 49});
  // The address field under its two labels, the button that applies it beside them.
  l.controls.push_back({"Base_Address_edit", 722, 162, 56, 21});
  l.controls.push_back({"Change_Base_Address", 804, 141, 104, 33});
  l.controls.push_back({"Status_Window", 926, 128, 324, 33});

  const std::array<const char*, 3> rows = {"_Amp_Gain", "_ADC_Gain", "_Out_Gain"};
  const std::array<int, 3> row_y = {24, 50, 84};
  for (int c = 0; c < 4; ++c) {
    const std::string ch = "CH" + std::to_string(c);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      l.controls.push_back({ch + rows[r], 854 + 46 * c, row_y[r], 41, 21});
    }
    l.labels.push_back(
        {"Ch_" + std::to_string(c) + "_label", "Ch_" + std::to_string(c), 858 + 46 * c, 4, 40, 17});
  }
  l.labels.push_back({"AMP_X_label", "AMP X", 800, 26, 50, 17});
  l.labels.push_back({"ADC_X_label", "ADC X", 800, 52, 50, 17});
  l.labels.push_back({"mV_nA_label", "mV/nA", 800, 86, 50, 17});
  l.labels.push_back({"IN_label", "IN", 766, 38, 26, 17, 0, true, QColor(0, 128, 0)});
  l.labels.push_back({"OUT_label", "OUT", 760, 86, 32, 17, 0, true, QColor(255, 0, 0)});
  l.labels.push_back({"DIGIDATA_label", "DIGIDATA", 722, 124, 80, 17, 0, true});
  l.labels.push_back({"Address_label", "Address:", 722, 142, 60, 17, 0, true});
  return l;
}

panel::ProgramTraits MakeTraits() {
  return {
      "Vireo4",
      kVersion,
      std::string("Vireo4  V") + kVersion + " - nov/2000",
      "Vireo4 V1.0 - Status Window",
      4,
      {kChem, kElec, kHHCount, kTextExceptions},
      OutputWiring::kFourCellDemux,
      true,   // the demultiplexer must be switched on: say so with every probe result
      false,  // timer only for a board that answered
      panel::StopAction::kHoldLoop,
      &forms::clWindow,
      Layout(),
  };
}

}  // namespace

const panel::ProgramTraits& Vireo4Traits() {
  static const panel::ProgramTraits traits = MakeTraits();
  return traits;
}

int RunVireo4(int& argc, char** argv, const app::Launch& launch) {
  return app::RunProgram<Vireo4>(argc, argv, "Vireo4", launch);
}

}  // namespace vireo::four_cell
