// One pass of the four-cell clamp loop and of the hold loop against the recorder: the port
// sequence, where each element's current lands, the gap-junction signs, the output words and
// the measured time step.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "four_cell/engine/engine.h"
#include "tests/engine/engine_test_support.h"

namespace vireo::four_cell {
namespace {

using io::Access;
using io::R16;
using io::R8;
using io::W16;
using io::W8;
using namespace vireo::test;

class FourCellPassTest : public RecorderTest {
 protected:
  // Runs the recorder's own setup first, then puts the state into the same starting configuration
  // the window would give it.
  void SetUp() override {
    RecorderTest::SetUp();
    SetUpLikeTheWindow(s);
  }

  // One pass with t_prev = 0 and counter 0 reading `count`, so dt = SecondsAt(count).
  void Pass(std::uint16_t count = 0x0001) {
    ScriptCount(bus, count);
    double t_prev = 0.0;
    ClampPass(s, t_prev);
  }

  // The eight output writes of the last pass.
  std::vector<Access> Outputs() const {
    // The last eight log entries are the four select-and-word pairs for cells 0 to 3. This needs
    // at least eight entries in the log.
    const auto log = bus.Log();
    return {log.end() - 8, log.end()};
  }

  // Value-initialised for each test, then prepared again in SetUp, so no element stays switched on
  // from an earlier test.
  FourCellState s{};
};

TEST_F(FourCellPassTest, DisabledElementsGiveZeroWordsAfterTheWholePortSequence) {
  // Nonzero sums from the previous pass check that the pass overwrites cell_current instead of
  // adding to it.
  s.cell_current = {1e-9, 2e-9, 3e-9, 4e-9};  // last pass's sums: overwritten, not added to
  bus.Script(kAdcData, {0x0010, 0x0020, 0x0030, 0x0040});
  Pass(0x1234);

  // The expected sequence is four ADC triggers, then four data reads in cell order, then the timer
  // write. Next come counter 0's low byte and high byte (0x34 then 0x12 for 0x1234), then a board
  // select and a DAC word for each cell. With zero current, each word holds only that cell's
  // demultiplexer bits: 8, 1, 2 and 4.
  const std::vector<Access> expected = {
      W16(kAdcTrigger, 0x80), W16(kAdcTrigger, 0x80), W16(kAdcTrigger, 0x80),
      W16(kAdcTrigger, 0x80), R16(kAdcData, 0x0010),  R16(kAdcData, 0x0020),
      R16(kAdcData, 0x0030),  R16(kAdcData, 0x0040),  W8(kTimerControl, 0xDE),
      R8(kCounter0, 0x34),    R8(kCounter0, 0x12),    W16(kBoardControl, 1),
      W16(kDacData, 0x0008),  W16(kBoardControl, 2),  W16(kDacData, 0x0001),
      W16(kBoardControl, 1),  W16(kDacData, 0x0002),  W16(kBoardControl, 2),
      W16(kDacData, 0x0004),
  };
  EXPECT_EQ(bus.Log(), expected);
  for (double i : s.cell_current) EXPECT_EQ(i, 0.0);
  // The potential is the raw word times kVoltsPerRawCount. Here that is 0x40, which is 64 counts.
  EXPECT_EQ(s.cell_voltage[3], 0x40 * kVoltsPerRawCount);
  // The raw ADC word is kept as it was read.
  EXPECT_EQ(s.raw_counts[1], 0x20);
}

// Index in chem_synapses, presynaptic and postsynaptic cell of each element C<pre>_<post>.
struct ChemRow {
  int index;
  int pre;
  int post;
};
// All twelve ordered pairs with pre different from post, listed with the presynaptic cell first
// and the postsynaptic cell second.
constexpr ChemRow kChemRows[] = {
    {0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 1, 0}, {4, 1, 2},  {5, 1, 3},
    {6, 2, 0}, {7, 2, 1}, {8, 2, 3}, {9, 3, 0}, {10, 3, 1}, {11, 3, 2},
};

TEST_F(FourCellPassTest, LoneChemicalSynapseLandsOnlyInItsPostsynapticCell) {
  for (const ChemRow& row : kChemRows) {
    SCOPED_TRACE(::testing::Message() << "chem_synapses[" << row.index << "]");
    // The state is reset for each row, so exactly one synapse is enabled during the pass.
    SetUpLikeTheWindow(s);
    ChemicalSynapse& syn = s.chem_synapses[static_cast<std::size_t>(row.index)];
    MakeOpenSynapse(syn, row.pre, row.post);
    // This copy is taken before the pass, so the expected current is computed from the same
    // starting state the pass used.
    ChemicalSynapse twin = syn;
    ScriptVolts({-0.06, -0.04, -0.02, 0.02});
    Pass(0xFF01);  // dt = 256 counts = 64 us

    // Uses the potentials the pass scanned, so both computations see the same quantised voltages.
    const double expected = twin.Current(SecondsAt(0xFF01), s.cell_voltage);
    // Guards against a row passing trivially with zero current everywhere.
    ASSERT_NE(expected, 0.0);
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(s.cell_current[static_cast<std::size_t>(c)], c == row.post ? expected : 0.0)
          << "cell " << c;
    }
  }
}

TEST_F(FourCellPassTest, ChemicalCurrentsSumPerPostsynapticCellInTableOrder) {
  for (const ChemRow& row : kChemRows) {
    MakeOpenSynapse(s.chem_synapses[static_cast<std::size_t>(row.index)], row.pre, row.post);
    // Each synapse gets its own conductance, from 1 nS to 12 nS. A synapse summed into the wrong
    // cell therefore changes that cell's total.
    s.chem_synapses[static_cast<std::size_t>(row.index)].Set_G_syn(1e-9 * (row.index + 1));
  }
  auto twins = s.chem_synapses;
  // Starting from 1 A in every cell shows that the sums replace, not add to, the previous values.
  s.cell_current = {1.0, 1.0, 1.0, 1.0};
  ScriptVolts({-0.06, -0.04, -0.02, 0.02});
  Pass(0xFF01);

  const double dt = SecondsAt(0xFF01);
  auto i = [&](int index) {
    return twins[static_cast<std::size_t>(index)].Current(dt, s.cell_voltage);
  };
  // Row by row: C1_0 + C2_0 + C3_0, C0_1 + C2_1 + C3_1, C0_2 + C1_2 + C3_2, C0_3 + C1_3 + C2_3.
  const double cell0 = (i(3) + i(6)) + i(9);
  const double cell1 = (i(0) + i(7)) + i(10);
  const double cell2 = (i(1) + i(4)) + i(11);
  const double cell3 = (i(2) + i(5)) + i(8);
  EXPECT_EQ(s.cell_current[0], cell0);
  EXPECT_EQ(s.cell_current[1], cell1);
  EXPECT_EQ(s.cell_current[2], cell2);
  EXPECT_EQ(s.cell_current[3], cell3);
}

TEST_F(FourCellPassTest, GapJunctionGivesEachCellConductanceTimesOtherMinusOwnPotential) {
  // Index j of E<a>_<b> in elec_synapses; each is tried with either cell as its "+ cell".
  struct Row {
    int j;
    int a;
    int b;
  };
  // The six unordered cell pairs, in the order they sit in elec_synapses.
  constexpr Row kRows[] = {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 1, 2}, {4, 1, 3}, {5, 2, 3}};
  const double G = 5e-9;
  for (const Row& row : kRows) {
    // A junction that does not rectify must give the same currents whichever cell is its "+ cell".
    for (const int positive : {row.a, row.b}) {
      SCOPED_TRACE(::testing::Message() << "elec_synapses[" << row.j << "], + cell " << positive);
      SetUpLikeTheWindow(s);
      ElectricalSynapse& e = s.elec_synapses[static_cast<std::size_t>(row.j)];
      // Reset clears any settings left by the previous iteration before the junction is
      // configured.
      e.Reset();
      e.Set_G_e(G);
      e.SetPositiveCell(positive);
      e.SetNegativeCell(positive == row.a ? row.b : row.a);
      e.Enable();
      ScriptVolts({-0.06, -0.04, -0.02, 0.02});
      Pass();

      const double va = s.cell_voltage[static_cast<std::size_t>(row.a)];
      const double vb = s.cell_voltage[static_cast<std::size_t>(row.b)];
      // The two potentials must differ, or the expected currents would all be zero.
      ASSERT_NE(va, vb);
      for (int c = 0; c < 4; ++c) {
        // Worked example for E0_1 with G = 5e-9: V0 is about -0.06 and V1 about -0.04. Cell 0
        // gains roughly +1e-10 A and cell 1 loses the same amount.
        const double expected = c == row.a ? G * (vb - va) : c == row.b ? G * (va - vb) : 0.0;
        EXPECT_EQ(s.cell_current[static_cast<std::size_t>(c)], expected) << "cell " << c;
      }
    }
  }
}

TEST_F(FourCellPassTest, RectifyingJunctionTakesCurrentFromItsPositiveCellOnly) {
  // E1_2 with cell 2 the more depolarised: as "+ cell" it loses G * (V2 - V1) to cell 1;
  // with cell 1 as "+ cell" the junction is shut.
  for (const int positive : {2, 1}) {
    SCOPED_TRACE(::testing::Message() << "+ cell " << positive);
    SetUpLikeTheWindow(s);
    ElectricalSynapse& e12 = s.elec_synapses[3];
    e12.Reset();
    e12.Set_G_e(5e-9);
    e12.SetPositiveCell(positive);
    // 3 - positive picks the other cell of the pair 1 and 2.
    e12.SetNegativeCell(3 - positive);
    e12.SetRectifying();
    e12.Enable();
    // Cell 2 sits at -0.02 and cell 1 at -0.04, so cell 2 is the more depolarised.
    ScriptVolts({0.0, -0.04, -0.02, 0.0});
    Pass();
    // With cell 2 as "+ cell", the flow is 5e-9 * 0.02, about 1e-10 A, moving from cell 2 to cell
    // 1. With cell 1 as "+ cell", the junction is shut.
    const double flow = positive == 2 ? 5e-9 * (s.cell_voltage[2] - s.cell_voltage[1]) : 0.0;
    EXPECT_EQ(s.cell_current[2], -flow);
    EXPECT_EQ(s.cell_current[1], flow);
    EXPECT_EQ(s.cell_current[0], 0.0);
    EXPECT_EQ(s.cell_current[3], 0.0);
  }
}

TEST_F(FourCellPassTest, HHCurrentsAddIntoTheCellTheyAreAttachedTo) {
  struct Source {
    int k;  // I<k>
    int cell;
    double amps;
  };
  struct Row {
    std::vector<Source> sources;
    double expected[4];
  };
  const Row kRows[] = {
      {{{0, 0, 1e-9}, {5, 0, 2e-9}}, {1e-9 + 2e-9, 0.0, 0.0, 0.0}},
      {{{3, 3, 1e-9}}, {0.0, 0.0, 0.0, 1e-9}},
      {{{7, 1, -4e-9}, {2, 2, 3e-9}, {6, 1, 1e-9}}, {0.0, -4e-9 + 1e-9, 3e-9, 0.0}},
  };
  for (const Row& row : kRows) {
    SetUpLikeTheWindow(s);
    for (const Source& src : row.sources) {
      MakeCurrentSource(s.hh_currents[static_cast<std::size_t>(src.k)], src.cell, src.amps);
    }
    Pass();
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(s.cell_current[static_cast<std::size_t>(c)], row.expected[c]) << "cell " << c;
    }
  }
}

TEST_F(FourCellPassTest, SummedCurrentBecomesTheCellsWordOnItsDac) {
  struct Row {
    int cell;
    double amps;
    double out_gain;  // V/nA
    std::uint16_t select;
    std::uint16_t word;
  };
  // Each word is the DAC count times 16 plus the cell's demultiplexer bits. For example, 20 * 16 +
  // 2 = 0x0142, and -20 * 16 + 1 = -319 = 0xFEC1. Counts are cut toward zero.
  constexpr Row kRows[] = {
      {2, 1e-9, 0.1, 1, 0x0142},   // 20.47 counts -> 20, demultiplexer bits 2
      {0, 1e-9, 0.1, 1, 0x0148},   // bits 8
      {1, -1e-9, 0.1, 2, 0xFEC1},  // -20.47 -> -20, bits 1
      {3, 1e-9, 1.0, 2, 0x0CC4},   // 204.7 -> 204, bits 4
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(::testing::Message() << "cell " << row.cell);
    SetUpLikeTheWindow(s);
    s.out_gain[static_cast<std::size_t>(row.cell)] = row.out_gain;
    MakeCurrentSource(s.hh_currents[0], row.cell, row.amps);
    // Clearing the log stops each row's log from growing on top of the previous rows'.
    bus.ClearLog();
    Pass();
    // The words for zero current in every cell. Only the driven cell's pair is replaced below.
    std::vector<Access> expected = {
        W16(kBoardControl, 1), W16(kDacData, 0x0008), W16(kBoardControl, 2), W16(kDacData, 0x0001),
        W16(kBoardControl, 1), W16(kDacData, 0x0002), W16(kBoardControl, 2), W16(kDacData, 0x0004),
    };
    // Cell c owns entries 2c (the select) and 2c + 1 (the DAC word).
    const auto at = static_cast<std::size_t>(2 * row.cell);
    expected[at] = W16(kBoardControl, row.select);
    expected[at + 1] = W16(kDacData, row.word);
    EXPECT_EQ(Outputs(), expected);
  }
}

TEST_F(FourCellPassTest, TimeStepIsTheCounterDifferenceAcrossTheReload) {
  struct Row {
    std::uint16_t before;  // counter 0 at the previous reading
    std::uint16_t now;
    double dt;
  };
  // Counter 0 counts down at 0.25 us per count, and its period is 65536 counts, or 16.384 ms. For
  // example, 0x0010 down through the reload to 0xFFF0 is 16 + 16 = 32 counts, which is 8 us. The
  // last row is 65535 counts.
  constexpr Row kRows[] = {
      {0x0011, 0x0001, 4e-6},               // 16 counts, no reload
      {0x0010, 0xFFF0, 8e-6},               // 32 counts across the reload
      {0x4000, 0x4000, 0.0},                // no time passed
      {0x0002, 0x0003, 0.016384 - 2.5e-7},  // one count short of a full period
  };
  const double tau = 0.01;  // s: long enough that a full period still leaves a probe reading
  for (const Row& row : kRows) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.before << " -> " << row.now);
    SetUpLikeTheWindow(s);
    MakeStepProbe(s.hh_currents[4], 3, tau);
    ScriptCount(bus, row.before);
    // Reads the scripted `before` count as the previous time.
    double t_prev = ElapsedSeconds();
    ScriptCount(bus, row.now);
    ClampPass(s, t_prev);
    // The probe on cell 3 turns its current back into the step it was given.
    EXPECT_NEAR(StepSeenBy(s.cell_current[3], tau), row.dt, 1e-12);
    // The pass leaves t_prev at the current reading, ready for the next pass.
    EXPECT_EQ(t_prev, SecondsAt(row.now));
  }
}

TEST_F(FourCellPassTest, HoldPassWritesTheRestLevelsOfCells0123AndCell0Again) {
  struct Row {
    double out_gain;
    std::uint16_t words[5];
  };
  constexpr Row kRows[] = {
      {0.1, {0x0018, 0xFFD1, 0xFFF2, 0xFF74, 0x0018}},  // counts 1, -3, -1, -9, 1
      {1.0, {0x00E8, 0xFDA1, 0xFF12, 0xFA34, 0x00E8}},  // counts 14, -38, -15, -93, 14
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(::testing::Message() << "out gain " << row.out_gain);
    // Hold pass writes cells 0 to 3 and then cell 0 again. In each word, 1 * 16 + 8 = 0x0018 and
    // -3 * 16 + 1 = 0xFFD1. It makes no ADC or counter access.
    s.out_gain = {row.out_gain, row.out_gain, row.out_gain, row.out_gain};
    bus.ClearLog();
    HoldPass(s);
    const std::vector<Access> expected = {
        W16(kBoardControl, 1),       W16(kDacData, row.words[0]), W16(kBoardControl, 2),
        W16(kDacData, row.words[1]), W16(kBoardControl, 1),       W16(kDacData, row.words[2]),
        W16(kBoardControl, 2),       W16(kDacData, row.words[3]), W16(kBoardControl, 1),
        W16(kDacData, row.words[4]),
    };
    EXPECT_EQ(bus.Log(), expected);
  }
}

}  // namespace
}  // namespace vireo::four_cell
