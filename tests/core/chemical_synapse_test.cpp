// ChemicalSynapse: the tanh(1) case worked by hand, the strict threshold, the exact-1 and NaN
// guard, a fall below threshold seen one call late and the decay after it, the optional
// inactivation (driven by the presynaptic cell), dt = 0, and a disabled synapse that must not
// move.
#include "core/models/chemical_synapse.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "testing/panel_defaults.h"

namespace vireo {
namespace {

constexpr double kThres = -0.045;  // V
constexpr double kSlope = 0.01;    // V
constexpr double kTauSyn = 0.01;   // s
constexpr double kGSyn = 5e-8;     // S
constexpr double kVSyn = -0.08;    // V
constexpr double kVPost = -0.06;   // V

// The panel's default synapse 0 -> 1 (whose numbers make the tanh(1) case) with a_h set.
ChemicalSynapse Synapse(double a_h = 0.0) {
  ChemicalSynapse c = testing::PanelSynapse(0, 1);
  c.Set_a_h(a_h);
  return c;
}

VoltageTable PrePost(double pre, double post = kVPost) {
  VoltageTable v{};
  v[0] = pre;
  v[1] = post;
  return v;
}

TEST(ChemicalSynapseTest, TanhOfOneCaseRisesWithShrunkenTimeConstantOnePassLate) {
  ChemicalSynapse c = Synapse();
  const VoltageTable v = PrePost(-0.035);
  EXPECT_EQ(c.Current(1e-4, v), 0.0);
  EXPECT_EQ(c.s, 0.0);
  EXPECT_NEAR(c.s_inf, 0.761594, 1e-6);

  // Time constant (1 - 0.761594) * 0.01 s = 0.00238406 s.
  const double i = c.Current(1e-4, v);
  EXPECT_NEAR(c.s, 0.0312846, 1e-7);
  EXPECT_NEAR(i, -3.12846e-11, 1e-16);
  EXPECT_EQ(c.h, 1.0);
}

TEST(ChemicalSynapseTest, FirstCallAfterResetIsSilentWhateverThePotentials) {
  for (double pre : {-0.1, -0.045, -0.035, 0.0, 0.5}) {
    for (double post : {-0.1, -0.06, 0.05}) {
      ChemicalSynapse c = Synapse(1.0);
      EXPECT_EQ(c.Current(1e-3, PrePost(pre, post)), 0.0) << pre << " " << post;
      EXPECT_EQ(c.s_inf_prev, c.s_inf);
    }
  }
}

TEST(ChemicalSynapseTest, SteadyStateOnlyStrictlyAboveThreshold) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double pre;
    double slope;
    double s_inf;
  };
  const Case cases[] = {
      {kThres, kSlope, 0.0},                      // equal: no release
      {kThres, 0.0, 0.0},                         // equal with a zero slope: no 0 / 0 either
      {kThres - 1e-6, kSlope, 0.0},               // below
      {nan, kSlope, 0.0},                         // no comparison holds with NaN
      {kThres + 0.01, kSlope, std::tanh(1.0)},    // above
      {kThres + 0.01, -kSlope, -std::tanh(1.0)},  // negative slope: negative activation
  };
  for (const Case& k : cases) {
    ChemicalSynapse c = Synapse();
    c.Set_V_slope(k.slope);
    c.Current(1e-4, PrePost(k.pre));
    EXPECT_DOUBLE_EQ(c.s_inf, k.s_inf) << "V_pre = " << k.pre;
  }
}

TEST(ChemicalSynapseTest, NegativeSlopeDrivesCurrentOfTheOppositeSign) {
  ChemicalSynapse c = Synapse();
  c.Set_V_slope(-kSlope);
  const VoltageTable v = PrePost(-0.035);
  c.Current(1e-4, v);
  EXPECT_GT(c.Current(1e-4, v), 0.0);  // V_syn below V_post, yet depolarising
}

TEST(ChemicalSynapseTest, SteadyStateOfExactlyOneOrNotANumberOpensFullyWithoutExponential) {
  // tanh rounds to exactly 1 for arguments above about 19: here (0.2 + 0.045) / 0.01 = 24.5.
  // A V_sl of NaN makes the steady state NaN above threshold; it takes the same road.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double pre;
    double slope;
    double dt;
    double a_h;
  };
  const Case cases[] = {
      {0.2, kSlope, 1e-4, 0.0}, {0.2, kSlope, 0.0, 0.0},  {0.2, kSlope, 1e-4, 1.0},
      {0.2, kSlope, 0.0, 1.0},  {-0.035, nan, 1e-4, 0.0}, {-0.035, nan, 0.0, 0.0},
      {-0.035, nan, 1e-4, 1.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "V_pre " << k.pre << ", V_sl " << k.slope << ", dt "
                                      << k.dt << ", a " << k.a_h);
    ChemicalSynapse c = Synapse(k.a_h);
    c.Set_V_slope(k.slope);
    const VoltageTable v = PrePost(k.pre);
    c.Current(1e-4, v);
    ASSERT_TRUE(c.s_inf == 1.0 || std::isnan(c.s_inf));
    // With dt = 0 an unguarded step would be 0 / 0, and a NaN steady state would carry into
    // s: either way s, and the current, would be NaN from here on.
    const double i = c.Current(k.dt, v);
    EXPECT_EQ(c.s, 1.0);
    EXPECT_DOUBLE_EQ(i, kGSyn * c.h * (kVSyn - kVPost));
    c.Current(k.dt, v);
    EXPECT_EQ(c.s, 1.0);
  }
}

TEST(ChemicalSynapseTest, BelowThresholdDecaysWithTheSynapticTimeConstantFromTheNextCall) {
  ChemicalSynapse c = Synapse();
  c.Current(1e-4, PrePost(-0.035));
  c.Current(1e-4, PrePost(-0.035));
  // Falls below threshold: this call still heads for the previous steady state, tanh(1),
  // with the previous call's time constant, (1 - tanh(1)) * Tau_syn, not Tau_syn.
  const double s_before = c.s;
  c.Current(5e-4, PrePost(-0.07));
  const double s_inf_prev = std::tanh(1.0);
  EXPECT_GT(c.s, s_before);
  EXPECT_DOUBLE_EQ(
      c.s, s_inf_prev + (s_before - s_inf_prev) * std::exp(-5e-4 / ((1.0 - s_inf_prev) * kTauSyn)));
  EXPECT_EQ(c.s_inf, 0.0);
  for (int k = 0; k < 3; ++k) {
    const double s_prev = c.s;
    c.Current(2e-3, PrePost(-0.07));
    EXPECT_DOUBLE_EQ(c.s, s_prev * std::exp(-2e-3 / kTauSyn));
  }
}

TEST(ChemicalSynapseTest, WithoutInactivationItsCarriedStateKeepsResetValues) {
  ChemicalSynapse c = Synapse(0.0);
  for (double pre : {-0.09, -0.03, 0.01}) {
    c.Current(1e-3, PrePost(pre));
    EXPECT_EQ(c.h, 1.0);
    EXPECT_EQ(c.h_prev, 1.0);
    EXPECT_EQ(c.h_inf_prev, 1.0);
    EXPECT_EQ(c.tau_h_prev, 1.0);
  }
}

TEST(ChemicalSynapseTest, InactivationFollowsThePresynapticCellOnePassLate) {
  ChemicalSynapse c = Synapse(1.0);
  c.Current(1e-3, PrePost(-0.06, -0.02));
  EXPECT_EQ(c.h, 1.0);  // steady state 1 carried from Reset
  EXPECT_NEAR(c.h_inf, 0.0710000, 1e-7);
  EXPECT_NEAR(c.tau_h, 0.450804, 1e-6);

  // Same presynaptic potential, another postsynaptic one: the gate does not notice.
  c.Current(1e-3, PrePost(-0.06, 0.03));
  EXPECT_NEAR(c.h, 0.99794152320, 1e-11);  // 0.0710000 + (1 - 0.0710000) e^(-1e-3 / 0.450804)
  EXPECT_NEAR(c.h_inf, 0.0710000, 1e-7);
}

TEST(ChemicalSynapseTest, ZeroStepLeavesGatesButFollowsThePostsynapticPotential) {
  ChemicalSynapse c = Synapse(1.0);
  const VoltageTable v = PrePost(-0.035);
  c.Current(1e-4, v);
  c.Current(1e-4, v);
  const double s = c.s;
  const double h = c.h;
  const double i1 = c.Current(0.0, PrePost(-0.035, -0.06));
  EXPECT_DOUBLE_EQ(c.s, s);
  EXPECT_DOUBLE_EQ(c.h, h);
  const double i2 = c.Current(0.0, PrePost(-0.035, -0.04));
  EXPECT_NEAR(i1 / i2, (kVSyn + 0.06) / (kVSyn + 0.04), 1e-12);
}

TEST(ChemicalSynapseTest, DisabledReturnsZeroAndChangesNothing) {
  ChemicalSynapse c = Synapse(1.0);
  c.Current(1e-4, PrePost(-0.035));
  c.Current(1e-4, PrePost(-0.035));
  c.Disable();
  std::array<unsigned char, sizeof(ChemicalSynapse)> before;
  std::memcpy(before.data(), &c, sizeof c);
  EXPECT_EQ(c.Current(1e-4, PrePost(0.0)), 0.0);
  EXPECT_EQ(std::memcmp(before.data(), &c, sizeof c), 0);

  // Switched on again it starts from zero activation.
  c.Reset();
  c.Enable();
  EXPECT_EQ(c.Current(1e-4, PrePost(-0.035)), 0.0);
  EXPECT_EQ(c.s, 0.0);
}

}  // namespace
}  // namespace vireo
