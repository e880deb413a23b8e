// The first experiment of the README, run on the virtual cells: cells 0 and 1 of the simulated
// rig inhibit each other through two graded chemical synapses (C0_1, C1_0) and each gets an
// H-current (I0 on cell 0, I1 on cell 1), and the pair bursts in alternation, a half-centre
// oscillator. The clamp state is filled from the window's field texts the way Start/Update
// fills it, and the real clamp pass runs against the rig on the manual clock; the bursts are
// read off the rig's scope feed, as the user sees them.
//
// Why it oscillates: while one cell fires, its spikes (and the depolarised troughs between
// them, the synapse being graded from -53 mV) hold the other cell down near -75 mV, where its
// H-current slowly opens (tau about 0.3 s) and depolarises it; the firing cell meanwhile
// adapts (M-current) and its own H-current closes. The suppressed cell escapes, fires, and the
// roles swap. Without the H-currents the stronger cell simply keeps the weaker one down.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/board/board.h"
#include "core/models/clamp_state.h"
#include "four_cell/engine/engine.h"
#include "platform/forms/conversions.h"
#include "platform/ioport/ioport.h"
#include "rig/clock.h"
#include "rig/rig.h"

namespace vireo {
namespace {

using forms::StrToFloat;
using forms::StrToInt;

// ---- The window: its fields' design-time texts and what Start/Update does with them ----

struct ChemField {
  const char* suffix;
  const char* text;  // design-time text
  double factor;     // panel unit -> SI
  void (ChemicalSynapse::*set)(double);
};
// In transfer order.
const ChemField kChemFields[] = {
    {"G_syn", "50.0", 1e-9, &ChemicalSynapse::Set_G_syn},
    {"V_syn", "-80.0", 0.001, &ChemicalSynapse::Set_V_syn},
    {"Tau_syn", "10.0", 0.001, &ChemicalSynapse::Set_Tau_syn},
    {"V_thres", "-45.0", 0.001, &ChemicalSynapse::Set_V_thres},
    {"V_slope", "10.0", 0.001, &ChemicalSynapse::Set_V_slope},
    {"a_h", "0.0", 1.0, &ChemicalSynapse::Set_a_h},
    {"V_t_h", "-78.0", 0.001, &ChemicalSynapse::Set_V_t_h},
    {"V_s_h", "7.0", 0.001, &ChemicalSynapse::Set_V_s_h},
    {"Tau_0_h", "272.0", 0.001, &ChemicalSynapse::Set_Tau_0_h},
    {"a_T_h", "-1500.0", 0.001, &ChemicalSynapse::Set_a_T_h},
    {"V_t_Th", "-42.0", 0.001, &ChemicalSynapse::Set_V_t_Th},
    {"V_s_Th", "-9.0", 0.001, &ChemicalSynapse::Set_V_s_Th},
};

struct HHField {
  const char* suffix;
  const char* text;
  double factor;
  void (HHCurrent::*set)(double);               // decimal field, or
  void (HHCurrent::*set_count)(std::uint32_t);  // integer field (the exponents)
};
const HHField kHHFields[] = {
    {"G_max", "50.0", 1e-9, &HHCurrent::Set_G_max, nullptr},
    {"E_r", "-10.0", 0.001, &HHCurrent::Set_E_r, nullptr},
    {"p", "1", 0.0, nullptr, &HHCurrent::Set_p},
    {"a_m", "1.0", 1.0, &HHCurrent::Set_a_m, nullptr},
    {"V_t_m", "-78.0", 0.001, &HHCurrent::Set_V_t_m, nullptr},
    {"V_s_m", "7.0", 0.001, &HHCurrent::Set_V_s_m, nullptr},
    {"Tau_0_m", "272.0", 0.001, &HHCurrent::Set_Tau_0_m, nullptr},
    {"a_T_m", "-1500.0", 0.001, &HHCurrent::Set_a_T_m, nullptr},
    {"V_t_Tm", "-42.0", 0.001, &HHCurrent::Set_V_t_Tm, nullptr},
    {"V_s_Tm", "-9.0", 0.001, &HHCurrent::Set_V_s_Tm, nullptr},
    {"q", "0", 0.0, nullptr, &HHCurrent::Set_q},
    {"a_h", "1.0", 1.0, &HHCurrent::Set_a_h, nullptr},
    {"V_t_h", "-78.0", 0.001, &HHCurrent::Set_V_t_h, nullptr},
    {"V_s_h", "7.0", 0.001, &HHCurrent::Set_V_s_h, nullptr},
    {"Tau_0_h", "272.0", 0.001, &HHCurrent::Set_Tau_0_h, nullptr},
    {"a_T_h", "-1500.0", 0.001, &HHCurrent::Set_a_T_h, nullptr},
    {"V_t_Th", "-42.0", 0.001, &HHCurrent::Set_V_t_Th, nullptr},
    {"V_s_Th", "-9.0", 0.001, &HHCurrent::Set_V_s_Th, nullptr},
};

// Chemical synapses in list order: C0_1, C0_2, C0_3, C1_0, ... C3_2.
struct CellPair {
  int pre;
  int post;
};
constexpr CellPair kChemCells[12] = {{0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 2}, {1, 3},
                                     {2, 0}, {2, 1}, {2, 3}, {3, 0}, {3, 1}, {3, 2}};
constexpr std::size_t kC0_1 = 0;
constexpr std::size_t kC1_0 = 3;

std::string ChemPrefix(std::size_t i) {
  return "C" + std::to_string(kChemCells[i].pre) + "_" + std::to_string(kChemCells[i].post);
}

// What the operator typed: control name -> text. Every other field keeps its design-time text.
using Typed = std::map<std::string, std::string>;

std::string Text(const Typed& typed, const std::string& control, const char* design_text) {
  const auto it = typed.find(control);
  return it == typed.end() ? design_text : it->second;
}

// The window's constructor: board probed and programmed, cells 0-3 on scan positions 0-3 at
// ADC gain 8, chemical synapses wired to their cells, every element reset and off.
void BuildWindow(FourCellState& s, rig::ManualClock& clock) {
  s = FourCellState{};
  SetBaseAddress(0x320);
  ASSERT_EQ(DetectAndReset(), 3);
  clock.SetStepPerReading(1000);  // the timer's start-up wait polls counter 2: let time move
  ASSERT_TRUE(ProgramTimer());
  clock.SetStepPerReading(0);
  s.scan_length = 4;
  for (std::size_t c = 0; c < 4; ++c) {
    s.scan_channels[c] = static_cast<std::int16_t>(c);
    s.amp_gain[c] = 10.0;
    s.scan_gain_codes[c] = GainCode(8);
    s.adc_volts_per_count[c] = VoltsPerCount(8);
    s.out_gain[c] = 0.1;
  }
  LoadChannelList(s.scan_length, s.scan_channels.data(), s.scan_gain_codes.data());
  for (std::size_t i = 0; i < 12; ++i) {
    s.chem_synapses[i].Reset();
    s.chem_synapses[i].SetPreCell(kChemCells[i].pre);
    s.chem_synapses[i].SetPostCell(kChemCells[i].post);
  }
  for (HHCurrent& hh : s.hh_currents) hh.Reset();
}

// The On/Off and "Cell #" buttons.
void PressOnOff(bool& entry) {
  entry = !entry;
}
void PressCellNumber(int& entry) {
  entry = entry == 3 ? 0 : entry + 1;
}

// Start/Update without its thread (the test drives the passes): gains, board, every element.
void StartUpdate(FourCellState& s, const Typed& typed, rig::ManualClock& clock) {
  s.is_clamping = true;
  s.is_disconnected = false;
  for (std::size_t k = 0; k < 4; ++k) {
    s.amp_gain[k] = StrToFloat(Text(typed, "CH" + std::to_string(k) + "_Amp_Gain", "10"));
  }
  for (std::size_t k = 0; k < 4; ++k) {
    const int g = StrToInt(Text(typed, "CH" + std::to_string(k) + "_ADC_Gain", "8"));
    s.scan_gain_codes[k] = GainCode(g);
    s.adc_volts_per_count[k] = VoltsPerCount(g);
  }
  DetectAndReset();
  clock.SetStepPerReading(1000);
  ProgramTimer();
  clock.SetStepPerReading(0);
  LoadChannelList(s.scan_length, s.scan_channels.data(), s.scan_gain_codes.data());
  for (std::size_t k = 0; k < 4; ++k) {
    s.out_gain[k] = StrToFloat(Text(typed, "CH" + std::to_string(k) + "_Out_Gain", "100")) * 0.001;
  }
  for (std::size_t i = 0; i < 12; ++i) {
    ChemicalSynapse& syn = s.chem_synapses[i];
    if (!s.chem_enabled[i]) {
      syn.Disable();
      continue;
    }
    syn.Reset();
    for (const ChemField& f : kChemFields) {
      (syn.*f.set)(StrToFloat(Text(typed, ChemPrefix(i) + "_" + f.suffix, f.text)) * f.factor);
    }
    syn.Enable();
  }
  // The experiment uses no gap junction; they stay off.
  for (std::size_t j = 0; j < 6; ++j) {
    ASSERT_FALSE(s.elec_enabled[j]);
    s.elec_synapses[j].Disable();
  }
  for (std::size_t k = 0; k < 8; ++k) {
    HHCurrent& hh = s.hh_currents[k];
    if (!s.hh_enabled[k]) {
      hh.Disable();
      continue;
    }
    hh.Reset();
    hh.SetCell(s.hh_cell[k]);
    for (const HHField& f : kHHFields) {
      const std::string text = Text(typed, "I" + std::to_string(k) + "_" + f.suffix, f.text);
      if (f.set != nullptr) {
        (hh.*f.set)(StrToFloat(text) * f.factor);
      } else {
        (hh.*f.set_count)(static_cast<std::uint32_t>(StrToInt(text)));
      }
    }
    hh.Enable();
  }
}

// ---- The rig and the scope ----

struct Burst {
  double start_s;
  double end_s;  // time of its last spike
  int spikes;
};

constexpr double kSpikeUp_mV = -20.0;  // a spike crosses this upwards ...
constexpr double kRearm_mV = -40.0;    // ... and the detector re-arms below this
// Spikes closer than this belong to one burst; the silences between bursts last 0.5 s or more.
constexpr double kBurstGap_s = 0.25;

// Spike times per cell from the scope feed (10 kHz), as the scope window shows them.
class SpikeCounter {
 public:
  void Take(rig::Rig& rig) {
    std::size_t n;
    while ((n = rig.DrainScope(buffer_.data(), buffer_.size())) > 0) {
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < 4; ++c) {
          const double v = buffer_[i].v_mV[c];
          if (!armed_[c] && v < kRearm_mV) armed_[c] = true;
          if (armed_[c] && v > kSpikeUp_mV) {
            armed_[c] = false;
            spikes_[c].push_back(buffer_[i].t_s);
          }
        }
      }
    }
  }
  const std::vector<double>& Spikes(int cell) const {
    return spikes_[static_cast<std::size_t>(cell)];
  }

 private:
  std::array<rig::ScopeSample, 4096> buffer_{};
  std::array<bool, 4> armed_{};
  std::array<std::vector<double>, 4> spikes_;
};

std::vector<Burst> Bursts(const std::vector<double>& spikes, double from_s) {
  std::vector<Burst> bursts;
  for (const double t : spikes) {
    if (t < from_s) continue;
    if (bursts.empty() || t - bursts.back().end_s > kBurstGap_s) {
      bursts.push_back({t, t, 1});
    } else {
      bursts.back().end_s = t;
      ++bursts.back().spikes;
    }
  }
  // The bursts cut by the ends of the record tell nothing about their length.
  if (!bursts.empty()) bursts.pop_back();
  if (!bursts.empty()) bursts.erase(bursts.begin());
  return bursts;
}

struct Session {
  SpikeCounter spikes;
  double clamp_start_s = 0.0;
  double clamp_end_s = 0.0;
  double max_other_command_nA = 0.0;  // cells 2 and 3: nothing is clamped there
};

// The simulated rig on the port seam, for one session.
struct RigOnBus {
  RigOnBus() { io::SetPortBus(&rig); }
  ~RigOnBus() { io::SetPortBus(nullptr); }
  RigOnBus(const RigOnBus&) = delete;
  RigOnBus& operator=(const RigOnBus&) = delete;
  rig::ManualClock clock;
  rig::Rig rig{clock};
};

// The user's session: the rig's cells fire on their own for a second (the window's idle timer
// keeps them alive), then the buttons, Start/Update and `seconds` of clamping, passes of the
// given lengths in turn.
enum class HCurrents { kOn, kOff };
void RunExperiment(const Typed& typed, const std::vector<std::int64_t>& pass_ns, double seconds,
                   Session& run, HCurrents h = HCurrents::kOn) {
  RigOnBus bus;
  rig::ManualClock& clock = bus.clock;
  rig::Rig& rig = bus.rig;
  static FourCellState s;
  BuildWindow(s, clock);
  if (::testing::Test::HasFatalFailure()) return;

  for (int i = 0; i < 100; ++i) {
    clock.Advance(10'000'000);
    rig.Advance();
    run.spikes.Take(rig);
  }

  PressOnOff(s.chem_enabled[kC0_1]);
  PressOnOff(s.chem_enabled[kC1_0]);
  if (h == HCurrents::kOn) {
    PressOnOff(s.hh_enabled[0]);
    PressOnOff(s.hh_enabled[1]);
  }
  PressCellNumber(s.hh_cell[1]);  // I1 acts on cell 1
  StartUpdate(s, typed, clock);
  if (::testing::Test::HasFatalFailure()) return;
  run.clamp_start_s = rig.CellTimeSeconds();

  // The clamp loop, on this thread: t_prev read before the first pass, as the loop's driver does.
  double t_prev = ElapsedSeconds();
  std::int64_t done_ns = 0;
  const auto total_ns = static_cast<std::int64_t>(seconds * 1e9);
  for (std::size_t i = 0; done_ns < total_ns; ++i) {
    const std::int64_t step = pass_ns[i % pass_ns.size()];
    clock.Advance(step);
    done_ns += step;
    four_cell::ClampPass(s, t_prev);
    if (i % 256 == 0) {
      run.spikes.Take(rig);
      for (int c : {2, 3}) {
        run.max_other_command_nA = std::max(run.max_other_command_nA, std::abs(rig.Command_nA(c)));
      }
    }
  }
  run.spikes.Take(rig);
  run.clamp_end_s = rig.CellTimeSeconds();
  EXPECT_EQ(rig.ScopeDropped(), 0U);
  EXPECT_EQ(rig.Oddities(), 0U);
}

// ---- What an alternating pair looks like ----

struct Rhythm {
  std::array<std::vector<Burst>, 2> bursts;  // complete bursts after the settling time
  std::array<double, 2> spikes_per_burst{};
  std::array<double, 2> burst_length_s{};  // first to last spike
  double mean_period_s = 0.0;              // onset to onset, cell 0
  double min_period_s = 0.0;
  double max_period_s = 0.0;
  double overlap_fraction = 0.0;  // time both cells burst / time either does
};

Rhythm Analyse(const Session& run, double settle_s) {
  Rhythm r;
  for (std::size_t c = 0; c < 2; ++c) {
    r.bursts[c] = Bursts(run.spikes.Spikes(static_cast<int>(c)), run.clamp_start_s + settle_s);
    for (const Burst& b : r.bursts[c]) {
      r.spikes_per_burst[c] += b.spikes;
      r.burst_length_s[c] += b.end_s - b.start_s;
    }
    const auto n = static_cast<double>(std::max<std::size_t>(r.bursts[c].size(), 1));
    r.spikes_per_burst[c] /= n;
    r.burst_length_s[c] /= n;
  }
  const auto& b0 = r.bursts[0];
  const auto& b1 = r.bursts[1];
  if (b0.size() < 2) return r;
  std::vector<double> periods;
  for (std::size_t i = 1; i < b0.size(); ++i) periods.push_back(b0[i].start_s - b0[i - 1].start_s);
  r.min_period_s = *std::min_element(periods.begin(), periods.end());
  r.max_period_s = *std::max_element(periods.begin(), periods.end());
  r.mean_period_s = (b0.back().start_s - b0.front().start_s) / static_cast<double>(periods.size());
  double both = 0.0;
  for (const Burst& a : b0) {
    for (const Burst& b : b1) {
      both += std::max(0.0, std::min(a.end_s, b.end_s) - std::max(a.start_s, b.start_s));
    }
  }
  double active = -both;
  for (std::size_t c = 0; c < 2; ++c) {
    active += r.burst_length_s[c] * static_cast<double>(r.bursts[c].size());
  }
  r.overlap_fraction = active > 0.0 ? both / active : 1.0;
  return r;
}

// Burst onsets taken in time order must come from cells 0 and 1 in turn.
bool StrictlyAlternating(const Rhythm& r) {
  std::vector<std::pair<double, std::size_t>> onsets;
  for (std::size_t c = 0; c < 2; ++c) {
    for (const Burst& b : r.bursts[c]) onsets.emplace_back(b.start_s, c);
  }
  std::sort(onsets.begin(), onsets.end());
  for (std::size_t i = 1; i < onsets.size(); ++i) {
    if (onsets[i].second == onsets[i - 1].second) return false;
  }
  return true;
}

void ExpectHalfCentre(const Session& run, const Rhythm& r, std::size_t min_bursts) {
  for (std::size_t c = 0; c < 2; ++c) {
    SCOPED_TRACE("cell " + std::to_string(c));
    EXPECT_GE(r.bursts[c].size(), min_bursts);
    for (const Burst& b : r.bursts[c]) EXPECT_GE(b.spikes, 3) << "burst at " << b.start_s << " s";
  }
  EXPECT_TRUE(StrictlyAlternating(r));
  EXPECT_LT(r.overlap_fraction, 0.05);
  // A steady rhythm, somewhere between half a second and three seconds.
  EXPECT_GT(r.min_period_s, 0.4);
  EXPECT_LT(r.max_period_s, 3.0);
  EXPECT_LT(r.max_period_s, 1.25 * r.min_period_s);
  // Cells 2 and 3 are not coupled: nothing is injected into them, and they go on firing
  // (at well over 5 Hz).
  EXPECT_EQ(run.max_other_command_nA, 0.0);
  for (int c : {2, 3}) {
    const auto& spikes = run.spikes.Spikes(c);
    const auto n = std::count_if(spikes.begin(), spikes.end(),
                                 [&](double t) { return t > run.clamp_start_s; });
    EXPECT_GT(static_cast<double>(n), 5.0 * (run.clamp_end_s - run.clamp_start_s)) << "cell " << c;
  }
}

// The README's values: G_s and V_th typed into both synapses, everything else as the window
// opens.
const char* const kSynapses[2] = {"C0_1", "C1_0"};
const char* const kCurrents[2] = {"I0", "I1"};

Typed HalfCentreFields() {
  Typed typed;
  for (const char* syn : kSynapses) {
    typed[std::string(syn) + "_G_syn"] = "500";
    typed[std::string(syn) + "_V_thres"] = "-53";
  }
  return typed;
}

constexpr double kSettle_s = 2.0;

TEST(HalfCentreTest, TwoVirtualCellsBurstInAlternation) {
  Session run;
  RunExperiment(HalfCentreFields(), {20'000}, 20.0, run);
  ASSERT_FALSE(HasFatalFailure());
  const Rhythm r = Analyse(run, kSettle_s);
  ExpectHalfCentre(run, r, 12);
  // About one cycle a second; cell 1, with the larger bias, is the stronger partner.
  EXPECT_NEAR(r.mean_period_s, 1.1, 0.2);
  EXPECT_GT(r.burst_length_s[1], r.burst_length_s[0]);
  EXPECT_GT(r.spikes_per_burst[1], r.spikes_per_burst[0]);
  std::printf(
      "period %.3f s (%.3f-%.3f); bursts %zu / %zu; spikes per burst %.1f / %.1f; "
      "burst length %.3f / %.3f s; overlap %.3f\n",
      r.mean_period_s, r.min_period_s, r.max_period_s, r.bursts[0].size(), r.bursts[1].size(),
      r.spikes_per_burst[0], r.spikes_per_burst[1], r.burst_length_s[0], r.burst_length_s[1],
      r.overlap_fraction);
}

// The control: without the H-currents nothing lifts the suppressed cell out of inhibition.
// Cell 1 fires on and never falls silent; cell 0 squeezes out no more than a pair of spikes
// now and then.
TEST(HalfCentreTest, WithoutTheHCurrentsTheStrongerCellKeepsFiring) {
  Session run;
  RunExperiment(HalfCentreFields(), {100'000}, 14.0, run, HCurrents::kOff);
  ASSERT_FALSE(HasFatalFailure());
  const Rhythm r = Analyse(run, kSettle_s);
  EXPECT_TRUE(r.bursts[1].empty());
  const auto& spikes_1 = run.spikes.Spikes(1);
  EXPECT_GT(std::count_if(spikes_1.begin(), spikes_1.end(),
                          [&](double t) { return t > run.clamp_start_s + kSettle_s; }),
            5 * 12);
  for (const Burst& b : r.bursts[0]) EXPECT_LE(b.spikes, 2) << "burst at " << b.start_s << " s";
}

// Not a knife edge: the rhythm survives each value moved on its own (in both synapses or both
// H-currents), and passes of uneven length (the models integrate whatever step the timer
// measured). Coarser passes keep the table quick.
struct Neighbour {
  const char* name;
  const char* const* elements;  // kSynapses or kCurrents; nullptr: no field changed
  const char* suffix;
  const char* text;
  std::vector<std::int64_t> pass_ns;
};

void PrintTo(const Neighbour& n, std::ostream* os) {
  *os << n.name;
}

class HalfCentreNeighbourTest : public ::testing::TestWithParam<Neighbour> {};

TEST_P(HalfCentreNeighbourTest, StillAlternates) {
  const Neighbour& n = GetParam();
  Typed typed = HalfCentreFields();
  if (n.elements != nullptr) {
    for (std::size_t e = 0; e < 2; ++e) typed[std::string(n.elements[e]) + "_" + n.suffix] = n.text;
  }
  Session run;
  RunExperiment(typed, n.pass_ns, 14.0, run);
  ASSERT_FALSE(HasFatalFailure());
  const Rhythm r = Analyse(run, kSettle_s);
  ExpectHalfCentre(run, r, 3);
  std::printf("%s: period %.3f s, bursts %zu / %zu, overlap %.3f\n", n.name, r.mean_period_s,
              r.bursts[0].size(), r.bursts[1].size(), r.overlap_fraction);
}

const std::vector<std::int64_t> kCoarse = {100'000};

// Passes of 60 and 140 us in turn, and every 500th held up for a millisecond (the loop
// thread preempted): the command stays put meanwhile and the next step is the long one.
std::vector<std::int64_t> UnevenPasses() {
  std::vector<std::int64_t> steps;
  for (int i = 0; i < 499; ++i) steps.push_back(i % 2 == 0 ? 60'000 : 140'000);
  steps.push_back(1'000'000);
  return steps;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, HalfCentreNeighbourTest,
    ::testing::Values(Neighbour{"G_s_350nS", kSynapses, "G_syn", "350", kCoarse},
                      Neighbour{"G_s_700nS", kSynapses, "G_syn", "700", kCoarse},
                      Neighbour{"V_th_minus51mV", kSynapses, "V_thres", "-51", kCoarse},
                      Neighbour{"V_th_minus55mV", kSynapses, "V_thres", "-55", kCoarse},
                      Neighbour{"Tau_s_8ms", kSynapses, "Tau_syn", "8", kCoarse},
                      Neighbour{"Tau_s_12ms", kSynapses, "Tau_syn", "12", kCoarse},
                      Neighbour{"Gmax_30nS", kCurrents, "G_max", "30", kCoarse},
                      Neighbour{"Gmax_80nS", kCurrents, "G_max", "80", kCoarse},
                      Neighbour{"UnevenPasses", nullptr, nullptr, nullptr, UnevenPasses()}),
    [](const ::testing::TestParamInfo<Neighbour>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vireo
