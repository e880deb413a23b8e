// ElectricalSynapse: the sign of the junction current, rectification, swapped cells, and a
// disabled junction that keeps its last potential difference.
#include "core/models/electrical_synapse.h"

#include <gtest/gtest.h>

#include <limits>

namespace vireo {
namespace {

constexpr double kGe = 5e-8;  // S

ElectricalSynapse Junction(int positive, int negative, bool rectifying) {
  ElectricalSynapse e{};
  e.Reset();
  e.SetPositiveCell(positive);
  e.SetNegativeCell(negative);
  e.Set_G_e(kGe);
  if (rectifying) {
    e.SetRectifying();
  } else {
    e.SetStandard();
  }
  e.Enable();
  return e;
}

TEST(ElectricalSynapseTest, CurrentFlowsFromPositiveIntoNegativeCellAndRectifierPassesOneWay) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int positive, negative;
    bool rectifying;
    double v0, v1;   // V, cells 0 and 1
    double current;  // A
  };
  const Case cases[] = {
      // Cell 0 is the positive side.
      {0, 1, false, -0.05, -0.06, 5e-10},
      {0, 1, false, -0.06, -0.05, -5e-10},
      {0, 1, true, -0.05, -0.06, 5e-10},
      {0, 1, true, -0.06, -0.05, 0.0},
      {0, 1, true, -0.05, -0.05, 0.0},
      {0, 1, true, nan, -0.05, 0.0},
      // The same potentials with the "+ cell" toggled: sign and conducting direction swap.
      {1, 0, false, -0.05, -0.06, -5e-10},
      {1, 0, false, -0.06, -0.05, 5e-10},
      {1, 0, true, -0.05, -0.06, 0.0},
      {1, 0, true, -0.06, -0.05, 5e-10},
  };
  for (const Case& c : cases) {
    ElectricalSynapse e = Junction(c.positive, c.negative, c.rectifying);
    VoltageTable v{};
    v[0] = c.v0;
    v[1] = c.v1;
    EXPECT_NEAR(e.Current(v), c.current, 1e-22)
        << "+cell " << c.positive << (c.rectifying ? " RECT " : " STD ") << c.v0 << " " << c.v1;
    EXPECT_EQ(e.PositiveCell(), c.positive);
  }
}

TEST(ElectricalSynapseTest, DisabledReturnsZeroAndKeepsTheLastDifference) {
  ElectricalSynapse e = Junction(2, 3, false);
  VoltageTable v{};
  v[2] = -0.05;
  v[3] = -0.06;
  e.Current(v);
  e.Disable();
  v[2] = 0.04;
  EXPECT_EQ(e.Current(v), 0.0);
  EXPECT_NEAR(e.V_diff, 0.01, 1e-15);
  EXPECT_EQ(e.PositiveCell(), 2);
}

TEST(ElectricalSynapseTest, ResetGivesDisabledStandardAndKeepsCells) {
  ElectricalSynapse never_on{};
  EXPECT_EQ(never_on.PositiveCell(), 0);
  EXPECT_EQ(never_on.Current(VoltageTable{}), 0.0);

  ElectricalSynapse e = Junction(1, 0, true);
  e.Reset();
  EXPECT_EQ(e.PositiveCell(), 1);
  e.Enable();
  VoltageTable v{};
  v[0] = -0.05;
  v[1] = -0.06;
  EXPECT_NEAR(e.Current(v), -5e-10, 1e-22);  // standard again: conducts both ways
}

}  // namespace
}  // namespace vireo
