// One pass of the two-cell clamp loop against the recorder: the port sequence, the parallel
// synapses of each direction, the gap-junction signs, the HH currents, the output words on the
// two DACs and the measured time step.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/engine/engine_test_support.h"
#include "two_cell/engine/engine.h"

namespace vireo::two_cell {
namespace {

using io::Access;
using io::R16;
using io::R8;
using io::W16;
using io::W8;
using namespace vireo::test;

// Each test starts from the recorder's set-up plus the state the window would give `s`, so a test
// enables only the elements it checks and the rest stay off.
class TwoCellPassTest : public RecorderTest {
 protected:
  void SetUp() override {
    RecorderTest::SetUp();
    SetUpLikeTheWindow(s);
  }

  // Scripts the counter reading the pass will latch, then runs one pass with `t_prev` at zero, so
  // the step is taken from zero unless a test drives the pass itself.
  void Pass(std::uint16_t count = 0x0001) {
    ScriptCount(bus, count);
    double t_prev = 0.0;
    TwoCellClampPass(s, t_prev);
  }

  TwoCellState s{};
};

TEST_F(TwoCellPassTest, DisabledElementsGiveZeroWordsAfterTheWholePortSequence) {
  s.cell_current = {1e-9, 2e-9};
  bus.Script(kAdcData, {0x0010, 0x0020});
  // The preset cell currents must come out as zero: the pass clears them before summing the
  // disabled elements.
  Pass(0x1234);

  // Two ADC triggers and reads (one per scanned cell), a latch command, the counter's low byte
  // then high byte (0x34, 0x12 of 0x1234), then for each DAC its select write followed by its data
  // word.
  const std::vector<Access> expected = {
      W16(kAdcTrigger, 0x80),  W16(kAdcTrigger, 0x80), R16(kAdcData, 0x0010), R16(kAdcData, 0x0020),
      W8(kTimerControl, 0xDE), R8(kCounter0, 0x34),    R8(kCounter0, 0x12),   W16(kBoardControl, 1),
      W16(kDacData, 0x0000),   W16(kBoardControl, 2),  W16(kDacData, 0x0000),
  };
  EXPECT_EQ(bus.Log(), expected);
  EXPECT_EQ(s.cell_current[0], 0.0);
  EXPECT_EQ(s.cell_current[1], 0.0);
}

TEST_F(TwoCellPassTest, ChemicalSynapsesLandInTheirPostsynapticCellAndParallelOnesAdd) {
  // Indices: 0 C0_1_a, 1 C1_0_a, 2 C0_1_b, 3 C1_0_b.
  struct Row {
    std::vector<int> enabled;
    std::vector<int> into_cell0;  // summed in this order
    std::vector<int> into_cell1;
  };
  const Row kRows[] = {
      {{2}, {}, {2}},                  // C0_1_b alone
      {{0}, {}, {0}},                  // C0_1_a alone
      {{1}, {1}, {}},                  // C1_0_a alone
      {{1, 3}, {1, 3}, {}},            // C1_0_a + C1_0_b
      {{0, 1, 2, 3}, {1, 3}, {0, 2}},  // everything
  };
  // Indices 0 and 2 drive cell 1 from cell 0; 1 and 3 drive cell 0 from cell 1, matching the names
  // in the index list.
  const int pre[] = {0, 1, 0, 1};
  const int post[] = {1, 0, 1, 0};
  for (const Row& row : kRows) {
    SCOPED_TRACE(::testing::Message() << "first enabled " << row.enabled.front());
    SetUpLikeTheWindow(s);
    for (int k : row.enabled) {
      auto& syn = s.chem_synapses[static_cast<std::size_t>(k)];
      MakeOpenSynapse(syn, pre[k], post[k]);
      // Each synapse gets its own conductance (k=0 gives 3 nS, k=2 gives 5 nS), so summing the
      // wrong synapse into a cell changes the total.
      syn.Set_G_syn(1e-9 * (k + 3));  // parallel synapses differ
    }
    // Copies taken before the pass advance the originals; `sum` evaluates them at the pass's time
    // and voltages, so the exact equality also checks that each synapse is advanced only once.
    auto twins = s.chem_synapses;
    ScriptVolts({-0.03, -0.045});
    Pass(0xFF01);

    auto sum = [&](const std::vector<int>& terms) {
      double total = 0.0;
      for (int k : terms) {
        total += twins[static_cast<std::size_t>(k)].Current(SecondsAt(0xFF01), s.cell_voltage);
      }
      return total;
    };
    EXPECT_EQ(s.cell_current[0], sum(row.into_cell0));
    EXPECT_EQ(s.cell_current[1], sum(row.into_cell1));
    // Guards against a row that passes only because both cells got nothing.
    EXPECT_NE(s.cell_current[0] + s.cell_current[1], 0.0);
  }
}

TEST_F(TwoCellPassTest, GapJunctionSignsFollowThePositiveCell) {
  // Standard junctions: whatever the "+ cell", each cell gets G * (other - own); both
  // junctions on the same pair add. Rectifying, only "+ cell" 0 passes while V0 > V1.
  struct Row {
    int positive_a;
    int positive_b;
    bool rectifying;
    double factor;  // cell 1 receives factor * G * (V0 - V1)
  };
  constexpr Row kRows[] = {
      {0, 0, false, 2.0}, {1, 1, false, 2.0}, {0, 1, false, 2.0},
      {0, 0, true, 2.0},  {1, 1, true, 0.0},  {1, 0, true, 1.0},
  };
  const double G = 4e-9;
  for (const Row& row : kRows) {
    SCOPED_TRACE(::testing::Message() << "+ cells " << row.positive_a << row.positive_b
                                      << (row.rectifying ? " RECT" : " STD"));
    SetUpLikeTheWindow(s);
    const int positives[] = {row.positive_a, row.positive_b};
    for (std::size_t j = 0; j < 2; ++j) {
      ElectricalSynapse& e = s.elec_synapses[j];
      e.Reset();
      e.Set_G_e(G);
      e.SetPositiveCell(positives[j]);
      e.SetNegativeCell(1 - positives[j]);
      if (row.rectifying) e.SetRectifying();
      e.Enable();
    }
    ScriptVolts({-0.03, -0.045});  // V0 > V1
    Pass();
    // Built from the voltages the pass stored, not the scripted volts, so ADC conversion error
    // does not enter the check.
    const double flow = G * (s.cell_voltage[0] - s.cell_voltage[1]);
    EXPECT_DOUBLE_EQ(s.cell_current[1], row.factor * flow);
    EXPECT_DOUBLE_EQ(s.cell_current[0], -row.factor * flow);
  }
}

TEST_F(TwoCellPassTest, HHCurrentsAddIntoTheirCell) {
  // Slots 0 and 6 feed cell 0 and slot 3 feeds cell 1: the cell, not the slot index, decides where
  // a current goes.
  MakeCurrentSource(s.hh_currents[3], 1, 1e-9);
  MakeCurrentSource(s.hh_currents[0], 0, 2e-9);
  MakeCurrentSource(s.hh_currents[6], 0, -0.5e-9);
  Pass();
  EXPECT_EQ(s.cell_current[0], 2e-9 + -0.5e-9);
  EXPECT_EQ(s.cell_current[1], 1e-9);
}

TEST_F(TwoCellPassTest, SummedCurrentBecomesTheWordOfTheCellsOwnDac) {
  struct Row {
    int cell;
    double amps;
    std::uint16_t word0;
    std::uint16_t word1;
  };
  constexpr Row kRows[] = {
      {1, 1e-9, 0x0000, 0x0140},  // 20.47 counts -> 20
      {0, 1e-9, 0x0140, 0x0000},
      {0, -1e-9, 0xFEC0, 0x0000},  // -20.47 -> -20, truncated toward zero
  };
  for (const Row& row : kRows) {
    SetUpLikeTheWindow(s);
    MakeCurrentSource(s.hh_currents[5], row.cell, row.amps);
    // Clearing the log first lets the last four accesses be taken as this pass's output writes.
    bus.ClearLog();
    Pass();
    const auto log = bus.Log();
    const std::vector<Access> outputs(log.end() - 4, log.end());
    const std::vector<Access> expected = {W16(kBoardControl, 1), W16(kDacData, row.word0),
                                          W16(kBoardControl, 2), W16(kDacData, row.word1)};
    EXPECT_EQ(outputs, expected) << "cell " << row.cell << ", " << row.amps << " A";
  }
}

TEST_F(TwoCellPassTest, TimeStepAcrossTheReloadIsEightMicroseconds) {
  const double tau = 0.01;
  MakeStepProbe(s.hh_currents[1], 1, tau);
  // The first reading sets `t_prev`; the pass then latches 0xFFF0, after the counter has passed
  // its reload, and must still measure a positive 8 µs step.
  ScriptCount(bus, 0x0010);
  double t_prev = ElapsedSeconds();
  ScriptCount(bus, 0xFFF0);
  TwoCellClampPass(s, t_prev);
  EXPECT_NEAR(StepSeenBy(s.cell_current[1], tau), 8e-6, 1e-12);
  EXPECT_EQ(t_prev, SecondsAt(0xFFF0));
}

}  // namespace
}  // namespace vireo::two_cell
