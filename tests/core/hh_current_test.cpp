// HHCurrent: the panel's default conductance against hand-computed numbers, the one-pass
// lag of the gates, integer powers, the q = 0 shortcut, dt = 0, the reversal potential, and
// a disabled instance that must not move.
#include "core/models/hh_current.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "testing/panel_defaults.h"

namespace vireo {
namespace {

constexpr double kV = -0.06;  // V, the cell's potential in these cases

HHCurrent PanelDefault() {
  return testing::PanelHH(0);
}

VoltageTable At(double v0, double v1 = 0.0) {
  VoltageTable v{};
  v[0] = v0;
  v[1] = v1;
  return v;
}

TEST(HHCurrentTest, PanelDefaultFirstCallIsZeroThenGateLagsOnePass) {
  HHCurrent hh = PanelDefault();
  const VoltageTable v = At(kV);

  // First call: m relaxes towards the Reset steady state 0, so nothing flows yet.
  EXPECT_EQ(hh.Current(1e-3, v), 0.0);
  EXPECT_EQ(hh.m, 0.0);
  EXPECT_NEAR(hh.m_inf, 0.0710000, 1e-7);
  EXPECT_NEAR(hh.tau_m, 0.450804, 1e-6);

  // Second call: relaxation towards the steady state of the first call.
  const double i = hh.Current(1e-3, v);
  EXPECT_NEAR(hh.m, 1.57322e-4, 1e-9);
  EXPECT_NEAR(i, 3.93304e-13, 1e-18);
  EXPECT_EQ(hh.h, 1.0);
  EXPECT_EQ(hh.h_pow, 1.0);
}

TEST(HHCurrentTest, TimeConstantRunsBetweenBaseAndBaseMinusAmplitude) {
  struct Case {
    double v;
    double tau;
    double tol;
  };
  const Case cases[] = {{-0.2, 0.272, 1e-6}, {-0.078, 0.29898, 1e-5}, {0.2, 1.772, 1e-6}};
  for (const Case& c : cases) {
    HHCurrent hh = PanelDefault();
    hh.Current(1e-3, At(c.v));
    EXPECT_NEAR(hh.tau_m, c.tau, c.tol) << "V = " << c.v;
  }
}

TEST(HHCurrentTest, PowersAreRepeatedProductsOfTheirOwnGate) {
  struct Case {
    std::uint32_t p, q;
    double m, h;
    double m_pow, h_pow;
  };
  const Case cases[] =
      {
          {2, 3, 0.5, 0.5, 0.25, 0.125}, {3, 2, 0.5, 0.25, 0.125, 0.0625},
          {1, 1, 0.3, 0.6, 0.3, 0.6},    {0, 4, 0.3, 0.5, 1.0, 0.0625},
          {4, 0, 0.5, 0.5, 0.0625, 1.0},  // q = 0: h is 1, its carried state is ignored
      };
  for (const Case& c : cases) {
    HHCurrent hh = PanelDefault();
    hh.Set_p(c.p);
    hh.Set_q(c.q);
    // dt = 0 leaves each gate at its carried value.
    hh.m_prev = c.m;
    hh.h_prev = c.h;
    const double i = hh.Current(0.0, At(kV));
    EXPECT_EQ(hh.m_pow, c.m_pow) << "p=" << c.p << " q=" << c.q;
    EXPECT_EQ(hh.h_pow, c.h_pow) << "p=" << c.p << " q=" << c.q;
    EXPECT_DOUBLE_EQ(i, 5e-8 * c.m_pow * c.h_pow * (-0.01 - kV));
  }
}

TEST(HHCurrentTest, NoGatesGivesOhmicCurrentFromTheFirstCallWhileMStillMoves) {
  HHCurrent hh = PanelDefault();
  hh.Set_p(0);
  hh.Set_q(0);
  const VoltageTable v = At(kV);
  EXPECT_DOUBLE_EQ(hh.Current(1e-3, v), 2.5e-9);
  EXPECT_DOUBLE_EQ(hh.Current(1e-3, v), 2.5e-9);
  EXPECT_GT(hh.m, 0.0);  // the activation gate is advanced even when p = 0
}

TEST(HHCurrentTest, WithoutInactivationItsCarriedStateKeepsResetValues) {
  HHCurrent hh = PanelDefault();
  hh.Set_q(0);
  for (double v : {-0.09, -0.03, 0.01}) {
    hh.Current(1e-3, At(v));
    EXPECT_EQ(hh.h, 1.0);
    EXPECT_EQ(hh.h_pow, 1.0);
    EXPECT_EQ(hh.h_prev, 1.0);
    EXPECT_EQ(hh.h_inf_prev, 1.0);
    EXPECT_EQ(hh.tau_h_prev, 1.0);
  }
}

TEST(HHCurrentTest, InactivationStartsAtOneAndThenRelaxesWithFirstCallValues) {
  HHCurrent hh = PanelDefault();
  hh.Set_q(1);
  const VoltageTable v = At(kV);
  hh.Current(1e-3, v);
  EXPECT_EQ(hh.h, 1.0);  // steady state 1 carried from Reset
  EXPECT_NEAR(hh.h_inf, 0.0710000, 1e-7);
  EXPECT_NEAR(hh.tau_h, 0.450804, 1e-6);
  const double h_inf = hh.h_inf;
  const double tau_h = hh.tau_h;
  hh.Current(1e-3, v);
  EXPECT_DOUBLE_EQ(hh.h, h_inf + (1.0 - h_inf) * std::exp(-1e-3 / tau_h));
}

TEST(HHCurrentTest, ZeroStepLeavesGatesButFollowsThePresentPotential) {
  HHCurrent hh = PanelDefault();
  hh.Set_q(1);
  hh.Current(1e-3, At(kV));
  hh.Current(1e-3, At(kV));
  const double m = hh.m;
  const double h = hh.h;
  // m_inf_prev + (m_prev - m_inf_prev) * 1 may round in its last bit.
  const double i1 = hh.Current(0.0, At(-0.07));
  EXPECT_DOUBLE_EQ(hh.m, m);
  EXPECT_DOUBLE_EQ(hh.h, h);
  const double i2 = hh.Current(0.0, At(-0.05));
  EXPECT_DOUBLE_EQ(hh.m, m);
  EXPECT_NEAR(i1 / i2, (-0.01 + 0.07) / (-0.01 + 0.05), 1e-12);
}

TEST(HHCurrentTest, AtTheReversalPotentialNoCurrentFlows) {
  HHCurrent hh = PanelDefault();
  hh.Set_q(2);
  const VoltageTable v = At(-0.01);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(hh.Current(1e-3, v), 0.0);
  EXPECT_GT(hh.m, 0.0);
}

TEST(HHCurrentTest, ReadsAndReportsItsOwnCell) {
  HHCurrent hh = PanelDefault();
  hh.Set_p(0);
  hh.SetCell(1);
  EXPECT_EQ(hh.Cell(), 1);
  EXPECT_DOUBLE_EQ(hh.Current(1e-3, At(0.5, kV)), 2.5e-9);  // cell 0 is ignored
  hh.Disable();
  EXPECT_EQ(hh.Cell(), 1);
}

TEST(HHCurrentTest, DisabledReturnsZeroAndChangesNothing) {
  HHCurrent hh = PanelDefault();
  hh.Set_q(1);
  hh.Current(1e-3, At(kV));
  hh.Current(1e-3, At(kV));
  hh.Disable();
  std::array<unsigned char, sizeof(HHCurrent)> before;
  std::memcpy(before.data(), &hh, sizeof hh);
  EXPECT_EQ(hh.Current(1e-3, At(-0.03)), 0.0);
  EXPECT_EQ(std::memcmp(before.data(), &hh, sizeof hh), 0);

  // Reset restarts the kinetics from closed, whatever they were.
  hh.Reset();
  hh.Enable();
  EXPECT_EQ(hh.Current(1e-3, At(kV)), 0.0);
  EXPECT_EQ(hh.m, 0.0);
  EXPECT_EQ(hh.h, 1.0);
}

}  // namespace
}  // namespace vireo
