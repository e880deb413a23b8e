#include <gtest/gtest.h>

#include "core/models/clamp_state.h"

namespace vireo {
namespace {

TEST(ClampStateTest, StaticStateStartsAllZeroAndDisabled) {
  static FourCellState state;
  VoltageTable v{};
  for (auto& c : state.chem_synapses) EXPECT_EQ(c.Current(1e-3, v), 0.0);
  for (auto& e : state.elec_synapses) EXPECT_EQ(e.Current(v), 0.0);
  for (auto& h : state.hh_currents) EXPECT_EQ(h.Current(1e-3, v), 0.0);
}

}  // namespace
}  // namespace vireo
