// What a clamp pass tells the tap, against the recorder: crafted ADC words and element
// settings give exactly the potentials, currents, counts and flags the pass worked with and
// sent -- the ADC at either end of its range, a command cut at either end of the DAC's, a
// command that was not a number -- in both programs, with the words on the bus to match.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "four_cell/engine/engine.h"
#include "telemetry/tap.h"
#include "tests/engine/engine_test_support.h"
#include "two_cell/engine/engine.h"

namespace vireo::test {
namespace {

using telemetry::kAdcFullScale;
using telemetry::kCommandNotANumber;
using telemetry::kDacSaturated;
using telemetry::PassRecord;

constexpr double kNaNGate = std::numeric_limits<double>::quiet_NaN();

// One cell of one pass: the raw ADC word it scans, the current an HH source injects into it
// (0: none; kNaNGate: a source whose gate went NaN on the previous pass, as a zero slope at
// its half-activation point makes it), and what its record must say.
struct Cell {
  std::uint16_t raw;
  double source_A;
  double v;  // V
  double i;  // A
  std::int16_t dac;
  std::uint8_t flags;
};

constexpr double kTop = 2047 * 16 * kVoltsPerRawCount;      // 0x7FF0: 0.12493896484375 V
constexpr double kBottom = -2048 * 16 * kVoltsPerRawCount;  // 0x8000: -0.125 V

template <class State>
void AddSources(State& s, const std::vector<Cell>& cells) {
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const double amps = cells[c].source_A;
    if (amps == 0.0) continue;
    HHCurrent& hh = s.hh_currents[c];
    if (std::isnan(amps)) {
      MakeCurrentSource(hh, static_cast<int>(c), 1e-9);
      hh.Set_p(1);
      hh.m_inf_prev = kNaNGate;
    } else {
      MakeCurrentSource(hh, static_cast<int>(c), amps);
    }
  }
}

class PassRecordTest : public RecorderTest {
 protected:
  // Scripts the scan and a step of 0x100 counts (64 us), runs one pass through the tap, and
  // returns its record.
  template <class Pass>
  PassRecord RunOnePass(const std::vector<Cell>& cells, Pass pass) {
    for (const Cell& c : cells) bus.Push(kAdcData, c.raw);
    ScriptCount(bus, 0x0100);
    double t_prev = SecondsAt(0x0200);
    tap.BeginSegment();
    pass(t_prev, &tap);
    PassRecord r;
    EXPECT_EQ(tap.Drain(&r, 1), 1U);
    return r;
  }

  void Check(const PassRecord& r, const std::vector<Cell>& cells, const OutputRoute* routes) {
    EXPECT_EQ(r.cells, cells.size());
    // Each pass here is a loop start of its own: a new segment, the clock going on.
    const double dt = SecondsAt(0x0100) - SecondsAt(0x0200);  // 0x100 counts, 64 us
    clock_ += dt;
    EXPECT_EQ(r.segment, ++segment_);
    EXPECT_EQ(r.dt, dt);
    EXPECT_EQ(r.loop_time, clock_);
    // The words on the bus: select, then the count sent and the demultiplexer bits.
    std::vector<io::Access> words;
    for (const io::Access& a : bus.Log()) {
      if (a.op == io::Op::kWrite && a.port == kDacData) words.push_back(a);
    }
    ASSERT_EQ(words.size(), cells.size());
    for (std::size_t c = 0; c < cells.size(); ++c) {
      SCOPED_TRACE("cell " + std::to_string(c));
      EXPECT_EQ(r.v[c], cells[c].v);
      if (std::isnan(cells[c].i)) {
        EXPECT_TRUE(std::isnan(r.i[c]));
      } else {
        EXPECT_DOUBLE_EQ(r.i[c], cells[c].i);
      }
      EXPECT_EQ(r.dac[c], cells[c].dac);
      EXPECT_EQ(r.flags[c], cells[c].flags);
      EXPECT_EQ(words[c].value,
                static_cast<std::uint16_t>(cells[c].dac * 16 + routes[c].demux_bits));
    }
  }

  telemetry::Tap tap{16};
  std::uint32_t segment_ = 0;
  double clock_ = 0.0;
};

// Out gain 100 mV/nA: 20.47 counts per nA.
TEST_F(PassRecordTest, FourCellPassRecordsWhatItReadComputedAndSent) {
  const std::vector<std::vector<Cell>> passes = {
      {
          {0x0000, 1e-9, 0.0, 1e-9, 20, 0},                    // 20.47 counts: 20 sent
          {0x7FF0, 0.0, kTop, 0.0, 0, kAdcFullScale},          // the ADC's top code
          {0x8000, 0.0, kBottom, 0.0, 0, kAdcFullScale},       // ... and its bottom code
          {0x0000, 200e-9, 0.0, 200e-9, 2047, kDacSaturated},  // 4094 counts, cut
      },
      {
          {0x7FE0, 0.0, 2046 * 16 * kVoltsPerRawCount, 0.0, 0, 0},  // one code below the top
          {0x0000, -200e-9, 0.0, -200e-9, -2048, kDacSaturated},
          {0x8010, 0.0, -2047 * 16 * kVoltsPerRawCount, 0.0, 0, 0},
          {0x0000, kNaNGate, 0.0, kNaNGate, 0, kCommandNotANumber},  // sent as 0
      },
  };
  for (const std::vector<Cell>& cells : passes) {
    SetUpLikeTheWindow(four_cell::state);
    AddSources(four_cell::state, cells);
    bus.ClearLog();
    const PassRecord r = RunOnePass(cells, [](double& t_prev, telemetry::Tap* t) {
      four_cell::ClampPass(four_cell::state, t_prev, t);
    });
    Check(r, cells, kFourCellRoutes);
  }
}

TEST_F(PassRecordTest, TwoCellPassRecordsTheSameWayOnItsOwnRoutes) {
  const std::vector<Cell> cells = {
      {0x7FF0, 1e-9, kTop, 1e-9 * (1.0 - kTop), 17, kAdcFullScale},
      {0x0000, 150e-9, 0.0, 150e-9, 2047, kDacSaturated},  // 3070.5 counts, cut
  };
  SetUpLikeTheWindow(two_cell::state);
  AddSources(two_cell::state, cells);
  bus.ClearLog();
  const PassRecord r = RunOnePass(cells, [](double& t_prev, telemetry::Tap* t) {
    two_cell::TwoCellClampPass(two_cell::state, t_prev, t);
  });
  Check(r, cells, kTwoCellRoutes);
}

}  // namespace
}  // namespace vireo::test
