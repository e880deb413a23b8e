// The board layer's own operations against the simulated rig: probe and reset, timer set-up,
// elapsed time across wraps, input scanning, DAC routing through the demultiplexer or
// directly, the empty bus beside the board, and the sequences the rig flags.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>

#include "core/board/board.h"
#include "platform/ioport/ioport.h"
#include "rig/rig.h"
#include "tests/rig/rig_fixture.h"

namespace vireo::rig {
namespace {

using testing::RigOnBus;

RigOptions TwoCell() {
  RigOptions o;
  o.wiring = Wiring::kTwoCellDirect;
  return o;
}

TEST(RigBoardTest, DetectAndResetFindsTheBoardOnlyAtItsBase) {
  struct Case {
    std::uint16_t rig_base;
    std::uint16_t probed;
    int expected;
  };
  const Case cases[] = {
      {0x320, 0x320, 3}, {0x320, 0x300, 255}, {0x320, 0x340, 255},
      {0x300, 0x300, 3}, {0x300, 0x320, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.rig_base << " probed at " << c.probed);
    for (bool four_cell : {true, false}) {
      RigOptions options;
      options.base = c.rig_base;
      options.wiring = four_cell ? Wiring::kFourCellDemux : Wiring::kTwoCellDirect;
      RigOnBus bus(options);
      SetBaseAddress(c.probed);
      EXPECT_EQ(
          DetectAndReset(four_cell ? OutputWiring::kFourCellDemux : OutputWiring::kTwoCellDirect),
          c.expected);
      EXPECT_EQ(bus.rig.Oddities(), 0U);
    }
  }
}

TEST(RigBoardTest, ProgramTimerSeesCounterTwoComeRound) {
  // On the monotonic clock, as in the programs. Counter 2 shows 0xFFFF for 8 us; a polling
  // thread preempted across exactly that moment misses it, as on a real board, so a loaded
  // test machine gets a second try.
  {
    SteadyClock clock;
    Rig rig(clock);
    io::SetPortBus(&rig);
    SetBaseAddress(0x320);
    EXPECT_TRUE(ProgramTimer() || ProgramTimer());
    io::SetPortBus(nullptr);
    EXPECT_EQ(rig.Oddities(), 0U);
  }
  // On a manual clock that moves 1 us per reading, as bus cycles would.
  RigOnBus bus;
  bus.clock.SetStepPerReading(1000);
  EXPECT_TRUE(ProgramTimer());
  EXPECT_LT(bus.clock.Peek(), 100'000);  // a few dozen polls, not a period of counter 2
  EXPECT_EQ(bus.rig.Oddities(), 0U);
}

TEST(RigBoardTest, ElapsedSecondsFollowsTheClockWithinOneCountAcrossManyWraps) {
  RigOnBus bus;
  bus.SetUpBoard();
  std::mt19937 rng(1200);
  std::uniform_int_distribution<std::int64_t> advance_ns(0, 16'383'000);  // under one period
  double t_prev = ElapsedSeconds();
  double measured = 0.0;
  std::int64_t injected = 0;
  int wraps = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::int64_t a = advance_ns(rng);
    bus.clock.Advance(a);
    injected += a;
    const double t = ElapsedSeconds();
    double dt = t - t_prev;
    if (dt < 0) {
      dt += kCounterPeriod;
      ++wraps;
    }
    t_prev = t;
    measured += dt;
    ASSERT_NEAR(dt, static_cast<double>(a) * 1e-9, kSecondsPerCount * 1.0001) << "pass " << i;
  }
  EXPECT_GT(wraps, 1000);
  // Each reading quantises the same running time: the error never accumulates.
  EXPECT_NEAR(measured, static_cast<double>(injected) * 1e-9, kSecondsPerCount * 1.0001);
  EXPECT_EQ(bus.rig.Oddities(), 0U);
}

TEST(RigBoardTest, ScanInputsReadsHeldCellsBackWithinOneAdcStep) {
  RigOnBus bus;
  bus.SetUpBoard();
  struct Case {
    double held_mV;
    double expected_V;
    double tolerance_V;
  };
  const double step = VoltsPerCount(8) / 10.0;  // one ADC step at gain 8, amplifier gain 10
  const Case cases[] = {
      {-60.0, -0.060, step},          {35.5, 0.0355, step}, {-124.9, -0.1249, step},
      {200.0, 0.12493896484375, 0.0},  // clipped at +full scale: 2047 counts
      {-200.0, -0.125, 0.0},           // clipped at -full scale: -2048 counts
  };
  std::array<double, 4> amp_gain{10, 10, 10, 10};
  std::array<double, 4> volts_per_count{};
  volts_per_count.fill(VoltsPerCount(8));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held_mV);
    // Each cell held at its own potential, so a mix-up of positions shows.
    for (int cell = 0; cell < 4; ++cell) bus.rig.HoldPotential(cell, c.held_mV / (cell + 1));
    std::array<std::int16_t, 4> raw{};
    std::array<double, 4> v{};
    ScanInputs(4, raw.data(), v.data(), amp_gain.data(), volts_per_count.data());
    EXPECT_NEAR(v[0], c.expected_V, c.tolerance_V);
    EXPECT_EQ(raw[0] & 0x000F, 0);  // the result sits in bits 4-15
    for (int cell = 1; cell < 4; ++cell) {
      const double expected = c.held_mV / (cell + 1) * 1e-3;
      if (std::abs(expected) < 0.12) {
        EXPECT_NEAR(v[static_cast<std::size_t>(cell)], expected, step);
      }
    }
  }
  // The amplifier's own gain is what scales the input; the program only assumes it.
  bus.rig.HoldPotential(0, -60.0);
  bus.rig.SetAmpGain(0, 5.0);
  std::array<std::int16_t, 4> raw{};
  std::array<double, 4> v{};
  ScanInputs(4, raw.data(), v.data(), amp_gain.data(), volts_per_count.data());
  EXPECT_NEAR(v[0], -0.030, step);
  EXPECT_EQ(bus.rig.Oddities(), 0U);
}

TEST(RigBoardTest, ScanFollowsTheListsChannelsAndGains) {
  RigOnBus bus;
  bus.SetUpBoard();
  for (int cell = 0; cell < 4; ++cell) bus.rig.HoldPotential(cell, -10.0 * (cell + 1));
  // Position 0 reads channel 2 at gain 1, position 1 channel 0 at gain 4, position 2 an
  // input with no amplifier on it.
  const std::int16_t channels[3] = {2, 0, 9};
  const std::uint16_t codes[3] = {GainCode(1), GainCode(4), GainCode(2)};
  LoadChannelList(3, channels, codes);
  const double amp_gain[3] = {10, 10, 10};
  const double vpc[3] = {VoltsPerCount(1), VoltsPerCount(4), VoltsPerCount(2)};
  std::array<std::int16_t, 3> raw{};
  std::array<double, 3> v{};
  for (int round = 0; round < 2; ++round) {  // the list restarts after its last entry
    ScanInputs(3, raw.data(), v.data(), amp_gain, vpc);
    EXPECT_NEAR(v[0], -0.030, VoltsPerCount(1) / 10);
    EXPECT_NEAR(v[1], -0.010, VoltsPerCount(4) / 10);
    EXPECT_EQ(raw[2], 0);
  }
  EXPECT_EQ(bus.rig.Oddities(), 0U);
}

// The command word for +1 nA at 0.1 V/nA: 20 counts, 0.0977 V, 0.977 nA at 100 mV/nA.
constexpr double kOneNanoampCommand_nA = 20 * 10.0 / 2047.0 / 0.1;

TEST(RigBoardTest, FourCellWordReachesOnlyItsOwnCellAndIsHeld) {
  RigOnBus bus;
  bus.SetUpBoard();
  for (int cell = 0; cell < 4; ++cell) {
    SCOPED_TRACE(cell);
    const OutputRoute route = kFourCellRoutes[cell];
    WriteOutput(route.dac_select, CommandWord(OutputCount(1e-9, 0.1), route.demux_bits));
    for (int other = 0; other < 4; ++other) {
      EXPECT_NEAR(bus.rig.Command_nA(other), other <= cell ? kOneNanoampCommand_nA : 0.0, 1e-12);
    }
  }
  // Zero words to cells 0 and 3 leave 1 and 2 holding theirs.
  WriteOutput(1, CommandWord(0.0, 8));
  WriteOutput(2, CommandWord(0.0, 4));
  const double expected[4] = {0.0, kOneNanoampCommand_nA, kOneNanoampCommand_nA, 0.0};
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(bus.rig.Command_nA(c), expected[c], 1e-12);
  EXPECT_EQ(bus.rig.Oddities(), 0U);
}

TEST(RigBoardTest, TwoCellWiringDrivesCellZeroFromDacOneAndCellOneFromDacTwo) {
  RigOnBus bus(TwoCell());
  bus.SetUpBoard();
  ASSERT_EQ(bus.rig.Cells(), 2);
  WriteOutput(kTwoCellRoutes[0].dac_select, CommandWord(OutputCount(1e-9, 0.1), 0));
  EXPECT_NEAR(bus.rig.Command_nA(0), kOneNanoampCommand_nA, 1e-12);
  EXPECT_EQ(bus.rig.Command_nA(1), 0.0);
  WriteOutput(kTwoCellRoutes[1].dac_select, CommandWord(OutputCount(-1e-9, 0.1), 0));
  EXPECT_NEAR(bus.rig.Command_nA(0), kOneNanoampCommand_nA, 1e-12);
  EXPECT_NEAR(bus.rig.Command_nA(1), -kOneNanoampCommand_nA, 1e-12);
  // The two-cell probe zeroes both.
  DetectAndReset(OutputWiring::kTwoCellDirect);
  EXPECT_EQ(bus.rig.Command_nA(0), 0.0);
  EXPECT_EQ(bus.rig.Command_nA(1), 0.0);
  EXPECT_EQ(bus.rig.Oddities(), 0U);
}

TEST(RigBoardTest, CommandSensitivityScalesTheInjectedCurrent) {
  RigOnBus bus;
  bus.SetUpBoard();
  WriteOutput(1, CommandWord(OutputCount(1e-9, 0.1), 8));
  bus.rig.SetCommandSensitivity(0, 400.0);  // a less sensitive headstage: a quarter
  EXPECT_NEAR(bus.rig.Command_nA(0), kOneNanoampCommand_nA / 4, 1e-12);
  bus.rig.SetCommandSensitivity(0, 0.0);  // nonsense: the command input is off
  EXPECT_EQ(bus.rig.Command_nA(0), 0.0);
}

TEST(RigBoardTest, PortsBesideTheBoardAreAnEmptyBus) {
  RigOnBus bus;
  bus.SetUpBoard();
  const std::uint16_t outside[] = {0x31F, 0x300, 0x340, 0x000, 0xFFFF};
  for (std::uint16_t port : outside) {
    EXPECT_EQ(ReadByte(port), 0xFF);
    EXPECT_EQ(ReadWord(port), 0xFFFF);
    WriteWord(port, 1);
    WriteWord(port, 0x0148);
    WriteByte(port, 0x34);
  }
  for (int c = 0; c < 4; ++c) EXPECT_EQ(bus.rig.Command_nA(c), 0.0);
  EXPECT_EQ(bus.rig.Oddities(), 0U);
}

TEST(RigBoardTest, FlagsWhatTheBoardLayerNeverDoes) {
  struct Case {
    const char* what;
    void (*run)();
    Oddity expected;
  };
  constexpr std::uint16_t b = 0x320;
  const Case cases[] = {
      {"word read of the identity", [] { ReadWord(b + 0x02); }, Oddity::kUnknownAccess},
      {"unused offset 0x04", [] { WriteWord(b + 0x04, 0); }, Oddity::kUnknownAccess},
      {"byte write to the DAC", [] { WriteByte(b, 0); }, Oddity::kUnknownAccess},
      {"control 0x33", [] { WriteWord(b + 0x08, 0x33); }, Oddity::kControlValue},
      {"reg_0a 5", [] { WriteWord(b + 0x0A, 5); }, Oddity::kResetValue},
      {"trigger 0x81", [] { WriteWord(b + 0x1A, 0x81); }, Oddity::kResetValue},
      {"list entry with the RAM closed", [] { WriteWord(b + 0x0E, 0x8000); },
       Oddity::kListOutsideWrite},
      {"list entry out of order",
       [] {
         WriteWord(b + 0x08, 0x50);
         WriteWord(b + 0x0E, 0x8001);
         WriteWord(b + 0x08, 0x40);
       },
       Oddity::kListEntry},
      {"list without a last entry",
       [] {
         WriteWord(b + 0x08, 0x50);
         WriteWord(b + 0x0E, 0x0000);
         WriteWord(b + 0x08, 0x40);
       },
       Oddity::kListUnterminated},
      {"conversion without a list", [] { WriteWord(b + 0x1A, 0x80); }, Oddity::kAdcNoList},
      {"ADC read with nothing queued", [] { ReadWord(b); }, Oddity::kAdcUnderrun},
      {"DAC word with no DAC selected", [] { WriteWord(b, 0x0148); }, Oddity::kDacNoSelect},
      {"demultiplexer bit of the other DAC", [] { WriteOutput(1, 0x0141); }, Oddity::kDemuxBits},
      {"two demultiplexer bits", [] { WriteOutput(2, 0x0145); }, Oddity::kDemuxBits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RigOnBus bus;
    c.run();
    EXPECT_EQ(bus.rig.OddityCount(c.expected), 1U) << OddityName(c.expected);
    EXPECT_EQ(bus.rig.Oddities(), 1U);
  }
  // Two bits of one DAC close both switches: both amplifiers take the word.
  RigOnBus bus;
  WriteOutput(1, CommandWord(OutputCount(1e-9, 0.1), 8 | 2));
  EXPECT_NEAR(bus.rig.Command_nA(0), kOneNanoampCommand_nA, 1e-12);
  EXPECT_NEAR(bus.rig.Command_nA(2), kOneNanoampCommand_nA, 1e-12);
}

TEST(RigBoardTest, RejectsABaseOffA32PortBoundary) {
  ManualClock clock;
  RigOptions options;
  options.base = 0x328;
  EXPECT_THROW(Rig(clock, options), std::invalid_argument);
}

}  // namespace
}  // namespace vireo::rig
