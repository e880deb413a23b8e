// The virtual neuron's physiology: what an experimenter would check on a new cell before
// trusting it -- resting potential, input conductance, threshold current, an f-I curve that
// rises, a passive membrane that charges with the right time constant.
#include "rig/neuron.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vireo::rig {
namespace {

constexpr double kStepMs = 0.02;  // the rig's internal step

// Runs for ms with a constant current; returns the spikes (upward crossings of 0 mV) in the
// last `count_ms`.
int Spikes(Neuron& cell, double i_nA, double ms, double count_ms) {
  int spikes = 0;
  bool above = cell.V() > 0.0;
  const int steps = static_cast<int>(ms / kStepMs);
  const int count_from = static_cast<int>((ms - count_ms) / kStepMs);
  for (int i = 0; i < steps; ++i) {
    cell.Step(kStepMs, i_nA, true);
    const bool now_above = cell.V() > 0.0;
    if (now_above && !above && i >= count_from) ++spikes;
    above = now_above;
  }
  return spikes;
}

Neuron SettledAtRest() {
  Neuron cell;
  Spikes(cell, 0.0, 3000.0, 0.0);
  return cell;
}

TEST(NeuronTest, RestsNearMinus72mVWithAbout12nSInputConductance) {
  Neuron cell = SettledAtRest();
  EXPECT_NEAR(cell.V(), -72.0, 0.5);
  // A small hyperpolarising step, held until the slow M current has settled too.
  const double v_rest = cell.V();
  const double step_nA = -0.01;
  EXPECT_EQ(Spikes(cell, step_nA, 4000.0, 4000.0), 0);
  const double g_in_nS = step_nA / (cell.V() - v_rest) * 1000.0;
  EXPECT_NEAR(g_in_nS, 12.0, 1.0);
}

TEST(NeuronTest, SilentAt0_3nAAndFiringThatRisesFrom0_4To1nA) {
  // Sustained firing, counted over the last 2 s of a 3 s step from rest (past the onset
  // transient and most of the M-current adaptation).
  Neuron at_rest = SettledAtRest();
  Neuron quiet = at_rest;
  EXPECT_EQ(Spikes(quiet, 0.3, 3000.0, 2000.0), 0);
  int previous = 0;
  for (double i_nA : {0.4, 0.6, 0.8, 1.0}) {
    SCOPED_TRACE(i_nA);
    Neuron cell = at_rest;
    const int spikes = Spikes(cell, i_nA, 3000.0, 2000.0);
    EXPECT_GT(spikes, previous);
    previous = spikes;
  }
  EXPECT_GE(previous, 40);  // 1 nA: tens of Hz, as a regular-spiking cell
  EXPECT_LE(previous, 120);
}

TEST(NeuronTest, PassiveCellChargesWithTheLeakTimeConstant) {
  // Spiking off: only the leak, g_L = 0.0205 mS/cm^2 over 5e-4 cm^2 = 10.25 nS, C = 0.5 nF,
  // tau = 48.78 ms, E_L = -70.3 mV. A 0.1 nA step from E_L is an exact exponential.
  Neuron cell;
  cell.Rest(-70.3);
  const double g_nS = 10.25;
  const double tau_ms = 0.5 / g_nS * 1000.0;
  const double v_inf = -70.3 + 0.1 / g_nS * 1000.0;
  for (int i = 1; i <= 5000; ++i) {
    cell.Step(kStepMs, 0.1, false);
    if (i % 1000 == 0) {
      const double t = i * kStepMs;
      EXPECT_NEAR(cell.V(), v_inf + (-70.3 - v_inf) * std::exp(-t / tau_ms), 1e-9) << t;
    }
  }
}

TEST(NeuronTest, ClampedGatesFollowThePotential) {
  // A step to -20 mV: Na activation settles within a millisecond at its steady state there
  // (about 0.79), inactivation closes within a few, the M current has barely begun.
  Neuron cell;
  cell.Rest(-72.0);
  const double p_rest = cell.p();
  for (int i = 0; i < 50; ++i) cell.StepClamped(kStepMs, -20.0);  // 1 ms
  EXPECT_EQ(cell.V(), -20.0);
  EXPECT_NEAR(cell.m(), 0.79, 0.02);
  EXPECT_GT(cell.h(), 0.2);
  for (int i = 0; i < 200; ++i) cell.StepClamped(kStepMs, -20.0);  // 5 ms
  EXPECT_LT(cell.h(), 0.05);
  EXPECT_GT(cell.p(), p_rest);
  EXPECT_LT(cell.p(), 0.1);
}

TEST(NeuronTest, FiringDoesNotDependOnTheStepWithinTheRigsRange) {
  Neuron coarse = SettledAtRest();
  Neuron fine = coarse;
  int spikes_coarse = 0;
  int spikes_fine = 0;
  bool above_coarse = false;
  bool above_fine = false;
  for (int i = 0; i < 40000; ++i) {  // 1 s at 25 us, 2.5 us
    coarse.Step(0.025, 0.6, true);
    for (int k = 0; k < 10; ++k) {
      fine.Step(0.0025, 0.6, true);
      const bool a = fine.V() > 0.0;
      spikes_fine += a && !above_fine;
      above_fine = a;
    }
    const bool a = coarse.V() > 0.0;
    spikes_coarse += a && !above_coarse;
    above_coarse = a;
  }
  EXPECT_GT(spikes_fine, 5);
  EXPECT_EQ(spikes_coarse, spikes_fine);
}

}  // namespace
}  // namespace vireo::rig
