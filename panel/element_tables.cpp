// The field tables of the three kinds of element block, with their initial texts, unit
// factors (mV, ms -> V, s: 0.001; nS -> S: 1e-9), setters and places in the block.
#include "panel/element_tables.h"

#include <array>
#include <cstring>

namespace vireo::panel {

namespace {

using CS = ChemicalSynapse;
using ES = ElectricalSynapse;
using HH = HHCurrent;
constexpr Conversion kDec = Conversion::kDecimal;
constexpr Conversion kExp = Conversion::kExponent;

// Chemical block: the activation column on the left under the On/Off row, the inactivation
// column ("inact") on the right.
constexpr FieldPlace ChemLeft(int row) {
  return {40, 60 + 24 * row, 44, 4, 86};
}
constexpr FieldPlace ChemInact(int row) {
  return {152, 22 + 23 * row, 44, 116, 198};
}

constexpr std::array<Field<CS>, 12> kChem = {{
    {"G_syn", "G_s", "nS", "50.0", kDec, 1e-9, &CS::Set_G_syn, nullptr, ChemLeft(0)},
    {"V_syn", "V_s", "mV", "-80.0", kDec, 0.001, &CS::Set_V_syn, nullptr, ChemLeft(1)},
    {"Tau_syn", "Tau_s", "ms", "10.0", kDec, 0.001, &CS::Set_Tau_syn, nullptr, ChemLeft(2)},
    {"V_thres", "V_th", "mV", "-45.0", kDec, 0.001, &CS::Set_V_thres, nullptr, ChemLeft(3)},
    {"V_slope", "V_sl", "mV", "10.0", kDec, 0.001, &CS::Set_V_slope, nullptr, ChemLeft(4)},
    {"a_h", "a", "", "0.0", kDec, 1.0, &CS::Set_a_h, nullptr, ChemInact(0)},
    {"V_t_h", "V_th", "mV", "-78.0", kDec, 0.001, &CS::Set_V_t_h, nullptr, ChemInact(1)},
    {"V_s_h", "V_sl", "mV", "7.0", kDec, 0.001, &CS::Set_V_s_h, nullptr, ChemInact(2)},
    {"Tau_0_h", "Tau_0", "ms", "272.0", kDec, 0.001, &CS::Set_Tau_0_h, nullptr, ChemInact(3)},
    {"a_T_h", "a_T", "ms", "-1500.0", kDec, 0.001, &CS::Set_a_T_h, nullptr, ChemInact(4)},
    {"V_t_Th", "Vth_T", "mV", "-42.0", kDec, 0.001, &CS::Set_V_t_Th, nullptr, ChemInact(5)},
    {"V_s_Th", "Vsl_T", "mV", "-9.0", kDec, 0.001, &CS::Set_V_s_Th, nullptr, ChemInact(6)},
}};

constexpr std::array<Field<ES>, 1> kElec = {{
    {"G_e", "G_e", "nS", "50.0", kDec, 1e-9, &ES::Set_G_e, nullptr, {30, 152, 50, 4, 84}},
}};

// HH block: the left column under the On/Off and Cell # rows, then the "act" (m gate) and
// "inact" (h gate) columns side by side; row labels left of "act", units right of "inact".
constexpr FieldPlace HHLeft(int row) {
  return {40, 84 + 24 * row, 44, 4, 86};
}
constexpr FieldPlace HHExponent(int row) {
  return {72, 134 + 26 * row, 28, 4, 0};
}
constexpr FieldPlace HHAct(int row) {
  return {150, 20 + 24 * row, 44, 112, 0};
}
constexpr FieldPlace HHInact(int row) {
  return {196, 20 + 24 * row, 44, 0, 242};
}

constexpr std::array<Field<HH>, 18> kHH = {{
    {"G_max", "Gmax", "nS", "50.0", kDec, 1e-9, &HH::Set_G_max, nullptr, HHLeft(0)},
    {"E_r", "Er", "mV", "-10.0", kDec, 0.001, &HH::Set_E_r, nullptr, HHLeft(1)},
    {"p", "activ. exp =", "", "1", kExp, 1.0, nullptr, &HH::Set_p, HHExponent(0)},
    {"a_m", "a", "", "1.0", kDec, 1.0, &HH::Set_a_m, nullptr, HHAct(0)},
    {"V_t_m", "V_th", "", "-78.0", kDec, 0.001, &HH::Set_V_t_m, nullptr, HHAct(1)},
    {"V_s_m", "V_sl", "", "7.0", kDec, 0.001, &HH::Set_V_s_m, nullptr, HHAct(2)},
    {"Tau_0_m", "Tau_0", "", "272.0", kDec, 0.001, &HH::Set_Tau_0_m, nullptr, HHAct(3)},
    {"a_T_m", "a_T", "", "-1500.0", kDec, 0.001, &HH::Set_a_T_m, nullptr, HHAct(4)},
    {"V_t_Tm", "Vth_T", "", "-42.0", kDec, 0.001, &HH::Set_V_t_Tm, nullptr, HHAct(5)},
    {"V_s_Tm", "Vsl_T", "", "-9.0", kDec, 0.001, &HH::Set_V_s_Tm, nullptr, HHAct(6)},
    {"q", "inactv.exp =", "", "0", kExp, 1.0, nullptr, &HH::Set_q, HHExponent(1)},
    {"a_h", "", "", "1.0", kDec, 1.0, &HH::Set_a_h, nullptr, HHInact(0)},
    {"V_t_h", "", "mV", "-78.0", kDec, 0.001, &HH::Set_V_t_h, nullptr, HHInact(1)},
    {"V_s_h", "", "mV", "7.0", kDec, 0.001, &HH::Set_V_s_h, nullptr, HHInact(2)},
    {"Tau_0_h", "", "ms", "272.0", kDec, 0.001, &HH::Set_Tau_0_h, nullptr, HHInact(3)},
    {"a_T_h", "", "ms", "-1500.0", kDec, 0.001, &HH::Set_a_T_h, nullptr, HHInact(4)},
    {"V_t_Th", "", "mV", "-42.0", kDec, 0.001, &HH::Set_V_t_Th, nullptr, HHInact(5)},
    {"V_s_Th", "", "mV", "-9.0", kDec, 0.001, &HH::Set_V_s_Th, nullptr, HHInact(6)},
}};

constexpr std::array<Heading, 1> kChemHead = {{{"inact", 156, 4}}};
constexpr std::array<Heading, 2> kHHHead = {{{"act", 160, 3}, {"inact", 202, 3}}};

}  // namespace

const std::span<const Field<ChemicalSynapse>> kChemFields(kChem);
const std::span<const Field<ElectricalSynapse>> kElecFields(kElec);
const std::span<const Field<HHCurrent>> kHHFields(kHH);
const std::span<const Heading> kChemHeadings(kChemHead);
const std::span<const Heading> kHHHeadings(kHHHead);

std::string HHName(int k) {
  return "I" + std::to_string(k);
}

std::string HHEnableButtonName(int k) {
  // The On/Off button of I1 has always carried a small e in its name; scripts and tests
  // find it by that name.
  return HHName(k) + (k == 1 ? "_enable" : "_Enable");
}

std::string ChemCaption(const ChemElement& e) {
  return "Chem " + std::to_string(e.pre) + "=<" + std::to_string(e.post);
}

std::string ElecCaption(const ElecElement& e) {
  return "Elec " + std::to_string(e.a) + "=" + std::to_string(e.b);
}

std::string HHCaption(int k) {
  return "\"HH\" " + HHName(k);
}

std::string InitialText(const ElementSet& set, const std::string& element, const char* suffix,
                        const char* initial) {
  const std::string control = element + "_" + suffix;
  for (const InitialTextException& e : set.initial_text_exceptions) {
    if (control == e.control) return e.text;
  }
  return initial;
}

}  // namespace vireo::panel
