// The clamp loops closed through the simulated rig on the manual clock: the engine's real
// passes scan the virtual cells, measure the step on the 8254, run the models and drive the
// amplifiers, pass after pass of exactly the clock's advance. Passive cells make the answers
// those of Ohm's law.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/board/board.h"
#include "core/models/clamp_state.h"
#include "four_cell/engine/engine.h"
#include "rig/rig.h"
#include "testing/panel_defaults.h"
#include "tests/rig/rig_fixture.h"
#include "two_cell/engine/engine.h"

namespace vireo::rig {
namespace {

using testing::RigOnBus;

constexpr double kLeak_nS = 10.25;  // passive cell: g_L 0.0205 mS/cm^2 over 5e-4 cm^2
constexpr double kLeakReversal_mV = -70.3;
// At 1 V/nA out gain and 1000 mV/nA on the amplifier one DAC count is 4.9 pA, fine enough
// for the steady states below to land within a fraction of a millivolt.
constexpr double kFineOutGain = 1.0;
constexpr double kFineSensitivity = 1000.0;

// The clamp state as the window leaves it: every element off.
using vireo::testing::SetUpLikeTheWindow;

// A fixed conductance on `cell`: an HH element with no gates (p = q = 0).
void MakeConductance(HHCurrent& hh, int cell, double g_S, double e_V) {
  hh.Reset();
  hh.SetCell(cell);
  hh.Set_G_max(g_S);
  hh.Set_E_r(e_V);
  hh.Set_p(0);
  hh.Set_q(0);
  hh.Set_a_m(1.0);
  hh.Set_V_s_m(1.0);
  hh.Set_Tau_0_m(1.0);
  hh.Set_V_s_Tm(1.0);
  hh.Enable();
}

void MakePassive(Rig& rig, int cell, double bias_nA) {
  rig.SetSpiking(cell, false);
  rig.SetBias_nA(cell, bias_nA);
  rig.SetCommandSensitivity(cell, kFineSensitivity);
}

// Runs passes of the given steps in turn; checks that each pass measured exactly its step.
template <class Pass>
void RunLoop(RigOnBus& bus, Pass pass, const std::vector<std::int64_t>& steps_ns, int passes) {
  double t_prev = ElapsedSeconds();
  for (int i = 0; i < passes; ++i) {
    const std::int64_t step = steps_ns[static_cast<std::size_t>(i) % steps_ns.size()];
    bus.clock.Advance(step);
    const double before = t_prev;
    pass(t_prev);
    double dt = t_prev - before;
    if (dt < 0) dt += kCounterPeriod;
    ASSERT_NEAR(dt, static_cast<double>(step) * 1e-9, 1e-12) << "pass " << i;
  }
}

TEST(ClosedLoopTest, FourCellConductanceClampSettlesWhereOhmsLawPutsIt) {
  RigOptions options;
  options.stats_window_ns = 50'000'000;
  RigOnBus bus(options);
  bus.SetUpBoard();
  static FourCellState s;
  SetUpLikeTheWindow(s);

  // Cell 2 (DAC 1 through demultiplexer bit 2) made passive and given 40 nS towards -20 mV;
  // the other three keep firing on their own and must not disturb it.
  constexpr int kCell = 2;
  constexpr double kG_nS = 40.0;
  constexpr double kE_mV = -20.0;
  MakePassive(bus.rig, kCell, 0.0);
  s.out_gain[kCell] = kFineOutGain;
  MakeConductance(s.hh_currents[3], kCell, kG_nS * 1e-9, kE_mV * 1e-3);

  // 400 ms of 20 us passes: tau = 0.5 nF / 50.25 nS = 10 ms, forty times over.
  RunLoop(
      bus, [](double& t_prev) { four_cell::ClampPass(s, t_prev); }, {20'000}, 20'000);

  const double expected_mV =
      (kLeak_nS * kLeakReversal_mV + kG_nS * kE_mV) / (kLeak_nS + kG_nS);  // -30.26 mV
  EXPECT_NEAR(bus.rig.Potential_mV(kCell), expected_mV, 0.25);
  EXPECT_NEAR(s.cell_voltage[kCell] * 1e3, bus.rig.Potential_mV(kCell), 0.1);
  // The amplifier injects what the element asks for, to within a DAC count.
  EXPECT_NEAR(bus.rig.Command_nA(kCell), kG_nS * (kE_mV - expected_mV) * 1e-3, 0.006);
  for (int other : {0, 1, 3}) EXPECT_EQ(bus.rig.Command_nA(other), 0.0) << other;

  const LoopStats stats = bus.rig.LatestLoopStats();
  EXPECT_GE(stats.sequence, 1U);
  EXPECT_DOUBLE_EQ(stats.median_step_s, 20e-6);
  EXPECT_DOUBLE_EQ(stats.max_step_s, 20e-6);
  EXPECT_NEAR(stats.pass_rate_hz, 50'000, 1);
  EXPECT_EQ(bus.rig.Oddities(), 0U);
}

TEST(ClosedLoopTest, MeasuredStepFollowsIrregularPassesAcrossCounterWraps) {
  RigOnBus bus;
  bus.SetUpBoard();
  static FourCellState s;
  SetUpLikeTheWindow(s);
  MakeConductance(s.hh_currents[0], 0, 5e-9, -0.06);
  // 1000 passes of 7.25 to 6000 us: the counter wraps many times.
  RunLoop(
      bus, [](double& t_prev) { four_cell::ClampPass(s, t_prev); },
      {20'000, 7'250, 6'000'000, 133'500, 20'000, 4'000'000}, 1000);
  EXPECT_EQ(bus.rig.Oddities(), 0U);
}

TEST(ClosedLoopTest, TwoCellGapJunctionSharesCurrentAsTheCircuitSays) {
  RigOptions options;
  options.wiring = Wiring::kTwoCellDirect;
  RigOnBus bus(options);
  bus.SetUpBoard();
  static TwoCellState s;
  SetUpLikeTheWindow(s);

  // Two passive cells, 0.3 nA of bias into cell 0 only, joined by 20 nS (element E0_1_a).
  constexpr double kBias_nA = 0.3;
  constexpr double kGe_nS = 20.0;
  MakePassive(bus.rig, 0, kBias_nA);
  MakePassive(bus.rig, 1, 0.0);
  s.out_gain = {kFineOutGain, kFineOutGain};
  ElectricalSynapse& e = s.elec_synapses[0];
  e.Reset();
  e.SetPositiveCell(0);
  e.SetNegativeCell(1);
  e.Set_G_e(kGe_nS * 1e-9);
  e.Enable();

  // 400 ms: the slow (common) mode has the leak's 48.8 ms time constant.
  RunLoop(
      bus, [](double& t_prev) { two_cell::TwoCellClampPass(s, t_prev); }, {20'000}, 20'000);

  // Depolarisations u from E_L: g_L u0 + G_e (u0 - u1) = I, g_L u1 + G_e (u1 - u0) = 0.
  const double u1_per_u0 = kGe_nS / (kLeak_nS + kGe_nS);
  const double u0 = kBias_nA * 1e3 / (kLeak_nS + kGe_nS - kGe_nS * u1_per_u0);
  const double u1 = u1_per_u0 * u0;
  // Within what one DAC count (4.9 pA) of truncated junction current moves a cell.
  EXPECT_NEAR(bus.rig.Potential_mV(0), kLeakReversal_mV + u0, 0.5);
  EXPECT_NEAR(bus.rig.Potential_mV(1), kLeakReversal_mV + u1, 0.5);
  // Cell 0 gives what cell 1 gets.
  EXPECT_NEAR(bus.rig.Command_nA(1), kGe_nS * (u0 - u1) * 1e-3, 0.006);
  EXPECT_NEAR(bus.rig.Command_nA(0), -bus.rig.Command_nA(1), 0.006);
  EXPECT_EQ(bus.rig.Oddities(), 0U);
}

TEST(ClosedLoopTest, HoldLoopDrivesEachAmplifierToItsRestLevel) {
  RigOnBus bus;
  bus.SetUpBoard();
  static FourCellState s;
  SetUpLikeTheWindow(s);
  four_cell::HoldPass(s);
  // The rest currents of the hold levels, at out gain 0.1 V/nA: within one DAC count.
  const double rest_nA[4] = {0.072, -0.190, -0.077, -0.459};
  const double count_nA = 10.0 / 2047.0 / 0.1;
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(bus.rig.Command_nA(c), rest_nA[c], count_nA) << c;
  EXPECT_EQ(bus.rig.Oddities(), 0U);
}

}  // namespace
}  // namespace vireo::rig
