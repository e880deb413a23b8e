// What the model kinds share: the clamp state they live in, the exact exponential gate update
// (checked against the analytic solution of first-order relaxation over steps from 1 us to
// 10 ms), and degenerate parameters that must neither crash, hang nor leave the DAC word
// undefined.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/board/board.h"
#include "core/models/clamp_state.h"
#include "testing/panel_defaults.h"

namespace vireo {
namespace {

template <typename State>
void ExpectEverythingOffAndSilent(State& state) {
  for (auto& c : state.chem_synapses) EXPECT_EQ(c.Current(1e-3, state.cell_voltage), 0.0);
  for (auto& e : state.elec_synapses) EXPECT_EQ(e.Current(state.cell_voltage), 0.0);
  for (auto& h : state.hh_currents) EXPECT_EQ(h.Current(1e-3, state.cell_voltage), 0.0);
  for (double v : state.cell_voltage) EXPECT_EQ(v, 0.0);
}

TEST(ClampStateTest, StaticStateStartsAllZeroAndDisabled) {
  static FourCellState four;
  static TwoCellState two;
  EXPECT_EQ(four.chem_synapses.size(), 12u);
  EXPECT_EQ(four.elec_synapses.size(), 6u);
  EXPECT_EQ(four.hh_currents.size(), 8u);
  EXPECT_EQ(two.chem_synapses.size(), 4u);
  EXPECT_EQ(two.elec_synapses.size(), 2u);
  EXPECT_EQ(two.hh_currents.size(), 8u);
  ExpectEverythingOffAndSilent(four);
  ExpectEverythingOffAndSilent(two);
}

// ---- Exact relaxation -------------------------------------------------------------------

// A gate held at a constant potential, after a priming call with dt = 0 that makes it see its
// steady state and time constant: from x0 it must follow x_inf + (x0 - x_inf) exp(-t / tau)
// whatever the steps.
struct Kinetics {
  std::string name;
  double x0, x_inf, tau;
  std::function<double(double dt)> step;  // advances by dt, returns the gate
};

constexpr double kV = -0.05;  // V; every half-point sits here, so each sigmoid is exactly 1/2

std::vector<Kinetics> AllKinetics() {
  std::vector<Kinetics> k;
  static VoltageTable v{};
  v[0] = kV;

  static HHCurrent hh_m, hh_h;
  for (HHCurrent* hh : {&hh_m, &hh_h}) {
    *hh = HHCurrent{};
    hh->Reset();
    hh->Set_G_max(1e-8);
    hh->Set_p(1);
    hh->Set_a_m(0.8);  // m_inf 0.4
    hh->Set_V_t_m(kV);
    hh->Set_V_s_m(0.005);
    hh->Set_Tau_0_m(0.02);  // tau_m 0.02 - 0.01 / 2 = 0.015 s
    hh->Set_a_T_m(0.01);
    hh->Set_V_t_Tm(kV);
    hh->Set_V_s_Tm(-0.009);
    hh->Set_q(2);
    hh->Set_a_h(0.6);  // h_inf 0.3
    hh->Set_V_t_h(kV);
    hh->Set_V_s_h(0.007);
    hh->Set_Tau_0_h(0.05);  // tau_h 0.05 + 0.02 / 2 = 0.06 s
    hh->Set_a_T_h(-0.02);
    hh->Set_V_t_Th(kV);
    hh->Set_V_s_Th(-0.009);
    hh->Enable();
  }
  k.push_back({"HH activation", 0.0, 0.4, 0.015, [](double dt) {
                 hh_m.Current(dt, v);
                 return hh_m.m;
               }});
  k.push_back({"HH inactivation", 1.0, 0.3, 0.06, [](double dt) {
                 hh_h.Current(dt, v);
                 return hh_h.h;
               }});

  static ChemicalSynapse inact, decay, rise;
  for (ChemicalSynapse* c : {&inact, &decay, &rise}) {
    *c = ChemicalSynapse{};
    c->Reset();
    c->SetPreCell(0);
    c->SetPostCell(1);
    c->Set_G_syn(1e-8);
    c->Set_V_syn(-0.08);
    c->Set_Tau_syn(0.02);
    c->Set_V_thres(-0.04);  // kV is below threshold
    c->Set_V_slope(0.01);
    c->Set_a_h(0.6);  // h_inf 0.3
    c->Set_V_t_h(kV);
    c->Set_V_s_h(0.007);
    c->Set_Tau_0_h(0.05);  // tau_h 0.06 s
    c->Set_a_T_h(-0.02);
    c->Set_V_t_Th(kV);
    c->Set_V_s_Th(-0.009);
    c->Enable();
  }
  k.push_back({"synapse inactivation", 1.0, 0.3, 0.06, [](double dt) {
                 inact.Current(dt, v);
                 return inact.h;
               }});
  decay.s_prev = 0.7;  // an activation left over, presynaptic cell now below threshold
  k.push_back({"synapse decay below threshold", 0.7, 0.0, 0.02, [](double dt) {
                 decay.Current(dt, v);
                 return decay.s;
               }});
  // Above threshold, steady state tanh(atanh(0.5)) and time constant (1 - s_inf) * Tau_syn.
  rise.Set_V_thres(kV - 0.01 * std::atanh(0.5));
  rise.Set_a_h(0.0);
  const double s_inf = std::tanh((kV - rise.V_thres) / 0.01);
  k.push_back({"synapse rise above threshold", 0.0, s_inf, (1.0 - s_inf) * 0.02, [](double dt) {
                 rise.Current(dt, v);
                 return rise.s;
               }});
  return k;
}

TEST(GateRelaxationTest, FollowsTheAnalyticSolutionForAnyStep) {
  const std::vector<std::vector<double>> patterns = {
      {1e-6}, {1e-5}, {1e-4}, {1e-3}, {1e-2}, {1e-6, 3.7e-5, 2.5e-4, 1e-3, 1e-2, 4e-6}};
  constexpr double kSpan = 0.05;  // s, several time constants of each gate
  for (const auto& pattern : patterns) {
    for (Kinetics& k : AllKinetics()) {
      ASSERT_EQ(k.step(0.0), k.x0) << k.name;
      double t = 0.0;
      double worst = 0.0;
      for (std::size_t n = 0; t < kSpan; ++n) {
        const double dt = pattern[n % pattern.size()];
        const double x = k.step(dt);
        t += dt;
        const double exact = k.x_inf + (k.x0 - k.x_inf) * std::exp(-t / k.tau);
        worst = std::max(worst, std::abs(x - exact));
      }
      EXPECT_LT(worst, 1e-11) << k.name << ", first step " << pattern[0] << " s";
    }
  }
}

// ---- Degenerate parameters --------------------------------------------------------------

// Whatever a model returns, the word sent to the DAC is defined: the demultiplexer bits are
// intact, a non-finite command gives count 0, and a finite one never changes sign by
// wrapping.
void ExpectDefinedWord(double current, const std::string& what) {
  const double value = OutputCount(current, 0.1);
  const std::uint16_t word = CommandWord(value, 8);
  EXPECT_EQ(word & 0xF, 8) << what;
  const auto count = static_cast<std::int16_t>(word) >> 4;
  if (!std::isfinite(value)) {
    EXPECT_EQ(count, 0) << what << " gave " << current;
  } else {
    EXPECT_GE(count * value, 0.0) << what << " gave " << current;
  }
}

TEST(DegenerateParametersTest, NeitherCrashNorHangAndTheDacWordStaysDefined) {
  struct HHCase {
    std::string what;
    std::function<void(HHCurrent&)> set;
  };
  const std::vector<HHCase> hh_cases = {
      {"zero V_s_m", [](HHCurrent& h) { h.Set_V_s_m(0.0); }},
      {"zero V_s_Tm", [](HHCurrent& h) { h.Set_V_s_Tm(0.0); }},
      {"zero tau_m",
       [](HHCurrent& h) {
         h.Set_Tau_0_m(0.0);
         h.Set_a_T_m(0.0);
       }},
      {"negative tau_m",
       [](HHCurrent& h) {
         h.Set_Tau_0_m(-1e-4);
         h.Set_a_T_m(0.0);
       }},
      {"zero V_s_h",
       [](HHCurrent& h) {
         h.Set_q(1);
         h.Set_V_s_h(0.0);
       }},
      {"zero V_s_Th",
       [](HHCurrent& h) {
         h.Set_q(1);
         h.Set_V_s_Th(0.0);
       }},
      {"zero tau_h",
       [](HHCurrent& h) {
         h.Set_q(1);
         h.Set_Tau_0_h(0.0);
         h.Set_a_T_h(0.0);
       }},
      {"negative tau_h",
       [](HHCurrent& h) {
         h.Set_q(3);
         h.Set_Tau_0_h(-1e-4);
         h.Set_a_T_h(0.0);
       }},
  };
  struct ChemCase {
    std::string what;
    std::function<void(ChemicalSynapse&)> set;
  };
  const std::vector<ChemCase> chem_cases = {
      {"zero V_slope", [](ChemicalSynapse& c) { c.Set_V_slope(0.0); }},
      {"zero Tau_syn", [](ChemicalSynapse& c) { c.Set_Tau_syn(0.0); }},
      {"negative Tau_syn", [](ChemicalSynapse& c) { c.Set_Tau_syn(-1e-4); }},
      {"zero V_s_h",
       [](ChemicalSynapse& c) {
         c.Set_a_h(1.0);
         c.Set_V_s_h(0.0);
       }},
      {"zero V_s_Th",
       [](ChemicalSynapse& c) {
         c.Set_a_h(1.0);
         c.Set_V_s_Th(0.0);
       }},
      {"zero tau_h",
       [](ChemicalSynapse& c) {
         c.Set_a_h(1.0);
         c.Set_Tau_0_h(0.0);
         c.Set_a_T_h(0.0);
       }},
      {"negative tau_h",
       [](ChemicalSynapse& c) {
         c.Set_a_h(1.0);
         c.Set_Tau_0_h(-1e-4);
         c.Set_a_T_h(0.0);
       }},
  };
  // Potentials that sit on the half-points and thresholds (0 / 0) and away from them, with
  // steps of 0 (0 / 0 again with a zero time constant) and of a slow pass.
  const double potentials[] = {-0.078, -0.042, -0.045, 0.0, -0.2, 0.2};
  const double steps[] = {0.0, 1e-5, 1e-2};

  for (const HHCase& c : hh_cases) {
    HHCurrent hh = testing::PanelHH(0);
    hh.Set_p(3);
    c.set(hh);
    VoltageTable v{};
    for (int pass = 0; pass < 200; ++pass) {
      v[0] = potentials[pass % 6];
      ExpectDefinedWord(hh.Current(steps[pass % 3], v), "HH, " + c.what);
    }
  }
  for (const ChemCase& c : chem_cases) {
    ChemicalSynapse syn = testing::PanelSynapse(0, 1);
    c.set(syn);
    VoltageTable v{};
    v[1] = -0.06;
    for (int pass = 0; pass < 200; ++pass) {
      v[0] = potentials[pass % 6];
      ExpectDefinedWord(syn.Current(steps[pass % 3], v), "synapse, " + c.what);
    }
  }
}

}  // namespace
}  // namespace vireo
