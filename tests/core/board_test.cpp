// The board layer against the recorder: the register map, the probe-and-reset, timer and
// channel-list sequences, the scan conversions, the time read-back and its wrap, and the DAC
// words (saturating, never wrapping).
#include "core/board/board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/ioport/recording_bus.h"

namespace vireo {
namespace {

using io::Access;
using io::R16;
using io::R8;
using io::W16;
using io::W8;

// Ports of the board at the default base 0x320.
constexpr std::uint16_t kData = 0x320;
// Each port below is the base 0x320 with a fixed offset ORed in; the register-map test checks the
// same offsets at another base.
constexpr std::uint16_t kId = 0x322;
constexpr std::uint16_t kControl = 0x328;
constexpr std::uint16_t kReg0A = 0x32A;
constexpr std::uint16_t kList = 0x32E;
constexpr std::uint16_t kCounter0 = 0x330;
constexpr std::uint16_t kCounter1 = 0x332;
constexpr std::uint16_t kCounter2 = 0x334;
constexpr std::uint16_t kTimerControl = 0x336;
constexpr std::uint16_t kTrigger = 0x33A;

// Before each test, all port I/O goes to a recording bus and the base is set back to 0x320, so
// every test starts from known ports and an empty log. TearDown clears the bus so no global
// pointer to bus_ outlives the fixture.
class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    io::SetPortBus(&bus_);
    SetBaseAddress(0x320);
  }
  void TearDown() override { io::SetPortBus(nullptr); }

  io::RecordingBus bus_;
};

// Runs without the fixture and installs no bus, since SetBaseAddress does no port I/O. It leaves
// the base at 0x310, which the fixture's SetUp puts back to 0x320.
TEST(BoardRegistersTest, PortsAreBaseOrOffset) {
  struct Case {
    std::uint16_t base;
    BoardRegisters expected;
  };
  const Case cases[] = {
      {0x320, {0x320, 0x320, 0x322, 0x328, 0x32A, 0x32E, 0x330, 0x332, 0x334, 0x336, 0x33A}},
      // Not on a 32-byte boundary: OR, not sum (0x310 | 0x10 = 0x310).
      {0x310, {0x310, 0x310, 0x312, 0x318, 0x31A, 0x31E, 0x310, 0x312, 0x314, 0x316, 0x31A}},
  };
  // Each expected entry lists BoardRegisters members in declaration order, adc_data first, so
  // adc_data and dac_data both equal the base.
  for (const Case& c : cases) {
    SetBaseAddress(c.base);
    const BoardRegisters& r = board_registers;
    const BoardRegisters& e = c.expected;
    SCOPED_TRACE(c.base);
    EXPECT_EQ(r.adc_data, e.adc_data);
    EXPECT_EQ(r.dac_data, e.dac_data);
    EXPECT_EQ(r.board_id, e.board_id);
    EXPECT_EQ(r.board_control, e.board_control);
    EXPECT_EQ(r.reg_0a, e.reg_0a);
    EXPECT_EQ(r.scan_list, e.scan_list);
    EXPECT_EQ(r.timer_counter0, e.timer_counter0);
    EXPECT_EQ(r.timer_counter1, e.timer_counter1);
    EXPECT_EQ(r.timer_counter2, e.timer_counter2);
    EXPECT_EQ(r.timer_control, e.timer_control);
    EXPECT_EQ(r.adc_trigger, e.adc_trigger);
  }
}

// SetBaseAddress only recomputes the port table: an empty log means it neither probes nor resets
// the board.
TEST_F(BoardTest, SetBaseAddressTouchesNoPort) {
  SetBaseAddress(0x300);
  EXPECT_TRUE(bus_.Log().empty());
}

// The expected logs show DetectAndReset reading board_id and, on 2, writing 0x40 to control and
// reading again. Only an id of 3, on either read, runs the reset writes; any other id is returned
// as read. Two-cell wiring appends the DAC zeroing in every case, even for 0xFF.
TEST_F(BoardTest, DetectAndResetSequences) {
  // The writes that follow an id of 3, in this order.
  const std::vector<Access> reset = {W16(kControl, 0x40), W16(kReg0A, 0), W16(kTrigger, 0x7F)};
  // Selects DAC 1 through control and writes 0 to data, then does the same for DAC 2. This is the
  // same select-then-write pattern WriteOutput uses in the last test.
  const std::vector<Access> zero_both_dacs = {W16(kControl, 1), W16(kData, 0), W16(kControl, 2),
                                              W16(kData, 0)};
  struct Case {
    const char* what;
    std::vector<std::uint16_t> ids;  // what board_id answers, in turn
    int result;
    std::vector<Access> expected;  // four-cell wiring
  };
  const std::vector<Case> cases = {
      {"3",
       {3},
       3,
       [&] {
         std::vector<Access> e = {R8(kId, 3)};
         e.insert(e.end(), reset.begin(), reset.end());
         return e;
       }()},
      {"2 then 3",
       {2, 3},
       3,
       [&] {
         std::vector<Access> e = {R8(kId, 2), W16(kControl, 0x40), R8(kId, 3)};
         e.insert(e.end(), reset.begin(), reset.end());
         return e;
       }()},
      {"2 then 2", {2, 2}, 2, {R8(kId, 2), W16(kControl, 0x40), R8(kId, 2)}},
      {"0xFF", {0xFF}, 0xFF, {R8(kId, 0xFF)}},
  };
  for (const Case& c : cases) {
    for (OutputWiring wiring : {OutputWiring::kFourCellDemux, OutputWiring::kTwoCellDirect}) {
      const bool two_cell = wiring == OutputWiring::kTwoCellDirect;
      SCOPED_TRACE(std::string(c.what) + (two_cell ? ", two-cell" : ", four-cell"));
      bus_.Clear();
      // Queued answers for board_id are used up one read at a time, in the order pushed.
      for (std::uint16_t id : c.ids) bus_.Push(kId, id);
      EXPECT_EQ(DetectAndReset(wiring), c.result);
      std::vector<Access> expected = c.expected;
      if (two_cell) expected.insert(expected.end(), zero_both_dacs.begin(), zero_both_dacs.end());
      EXPECT_EQ(bus_.Log(), expected);
    }
  }
}

// Nine byte writes: a timer-control byte, then the low and high bytes for counters 0, 1 and 2.
// Counter 1 gets 0x0020, which is 32: the divide-by-32 named in the wait test.
std::vector<Access> TimerSetUp() {
  return {W8(kTimerControl, 0x34), W8(kCounter0, 0),    W8(kCounter0, 0),
          W8(kTimerControl, 0x74), W8(kCounter1, 0x20), W8(kCounter1, 0),
          W8(kTimerControl, 0xB4), W8(kCounter2, 0),    W8(kCounter2, 0)};
}
// After the wait, whether or not counter 2 came round, counter 1 is loaded again with 0x0000.
std::vector<Access> TimerFinish() {
  return {W8(kTimerControl, 0x74), W8(kCounter1, 0), W8(kCounter1, 0)};
}

// Each poll writes 0x80 to timer control to latch counter 2, then reads its low and high bytes.
// Only the fifth queued pair is 0xFF twice, so exactly five polls are expected.
TEST_F(BoardTest, ProgramTimerWaitsUntilCounterTwoReadsAllOnes) {
  // Latched (low, high) pairs: only 0xFF, 0xFF ends the wait.
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> polls = {
      {0x00, 0x00}, {0xFF, 0x00}, {0x00, 0xFF}, {0xFE, 0xFF}, {0xFF, 0xFF}};
  // With a default of 0x00, any read past the queue cannot end the wait early, and an extra poll
  // would not match the expected log.
  bus_.SetBusDefault(0x00);
  std::vector<Access> expected = TimerSetUp();
  for (auto [low, high] : polls) {
    bus_.Push(kCounter2, low);
    bus_.Push(kCounter2, high);
    expected.insert(expected.end(),
                    {W8(kTimerControl, 0x80), R8(kCounter2, low), R8(kCounter2, high)});
  }
  const std::vector<Access> finish = TimerFinish();
  expected.insert(expected.end(), finish.begin(), finish.end());

  EXPECT_TRUE(ProgramTimer());
  EXPECT_EQ(bus_.Log(), expected);
}

TEST_F(BoardTest, ProgramTimerOnAnEmptyBusEndsTheWaitAtOnce) {
  // Nothing answers: every read is 0xFF, which looks like a counter that came round.
  std::vector<Access> expected = TimerSetUp();
  // Exactly one poll is expected before the final load of counter 1.
  expected.insert(expected.end(),
                  {W8(kTimerControl, 0x80), R8(kCounter2, 0xFF), R8(kCounter2, 0xFF)});
  const std::vector<Access> finish = TimerFinish();
  expected.insert(expected.end(), finish.begin(), finish.end());
  EXPECT_TRUE(ProgramTimer());
  EXPECT_EQ(bus_.Log(), expected);
}

// A board whose counter 2 the poll catches only at a later reload, or never: it reads 0x0000
// until `late` after it was loaded, then 0xFFFF. Every access goes to a recorder. Each read
// of counter 2 takes a few microseconds, as on a slow bus, so a wait of a second leaves a
// log of thousands of polls, not millions.
class LateCounterTwoBus final : public io::PortBus {
 public:
  // Counter 2 reads as all zeros or all ones, depending only on the time since it was last
  // written.
  explicit LateCounterTwoBus(std::chrono::nanoseconds late) : late_(late) {}
  std::uint8_t In8(std::uint16_t port) override {
    // The value is pushed into the recorder just before it is read back, so the recorder both
    // gives the answer and logs the read.
    if (port == kCounter2) {
      // Each poll reads counter 2 twice, so it takes at least 40 us. That allows at most about
      // 25000 polls per second.
      std::this_thread::sleep_for(std::chrono::microseconds(20));
      const bool round = std::chrono::steady_clock::now() - loaded_ >= late_;
      recorder.Push(port, round ? 0xFF : 0x00);
    }
    return recorder.In8(port);
  }
  std::uint16_t In16(std::uint16_t port) override { return recorder.In16(port); }
  void Out8(std::uint16_t port, std::uint8_t value) override {
    // TimerSetUp writes counter 2 twice, so the delay counts from the second write, its high byte.
    if (port == kCounter2) loaded_ = std::chrono::steady_clock::now();
    recorder.Out8(port, value);
  }
  void Out16(std::uint16_t port, std::uint16_t value) override { recorder.Out16(port, value); }

  // Public so a test can inspect the log after ProgramTimer returns.
  io::RecordingBus recorder;

 private:
  std::chrono::nanoseconds late_;
  std::chrono::steady_clock::time_point loaded_;
};

// ProgramTimer on `bus`, timed on the wall clock, with what it said on stderr.
struct TimedWait {
  bool came_round;
  std::chrono::nanoseconds waited;
  std::string err;
};
// Points the global bus at `bus` for the rest of the test; the fixture's TearDown still clears it.
// Stderr is captured for just the one call, and the capture is ended in the return statement.
TimedWait ProgramTimerOn(io::PortBus& bus) {
  io::SetPortBus(&bus);
  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  const bool came_round = ProgramTimer();
  const auto waited = std::chrono::steady_clock::now() - start;
  return {came_round, waited, ::testing::internal::GetCapturedStderr()};
}

TEST_F(BoardTest, ProgramTimerWaitsMoreThanTwoPeriodsOfCounterTwo) {
  // Counter 2 counts 65536 clocks of 8 us (counter 1 dividing 4 MHz by 32) and shows 0xFFFF
  // for one of them. A poll preempted across that clock sees the next reload a period later.
  static_assert(kCounter2Period == std::chrono::nanoseconds(250) * 32 * 65536);
  // The period works out to 250 ns * 32 * 65536 = 0.524288 s, so the bound must exceed 1.048576 s.
  static_assert(kTimerWaitBound > 2 * kCounter2Period);
  static_assert(kTimerWaitBound < std::chrono::milliseconds(1200));  // the window waits

  // Missed at its first clocks and at 0.524 s, caught after 0.6 s: a board that works.
  LateCounterTwoBus bus(std::chrono::milliseconds(600));
  const TimedWait run = ProgramTimerOn(bus);
  EXPECT_TRUE(run.came_round);
  EXPECT_EQ(run.err, "");
  EXPECT_GE(run.waited, std::chrono::milliseconds(600));

  // Set-up, polls ending with the one that saw 0xFFFF, then counter 1's final count.
  const std::vector<Access> log = bus.recorder.Log();
  const std::vector<Access> setup = TimerSetUp();
  const std::vector<Access> finish = TimerFinish();
  // The log must hold at least the set-up, one three-access poll and the finish.
  ASSERT_GT(log.size(), setup.size() + 3 + finish.size());
  EXPECT_TRUE(std::equal(setup.begin(), setup.end(), log.begin()));
  const std::vector<Access> last_poll = {W8(kTimerControl, 0x80), R8(kCounter2, 0xFF),
                                         R8(kCounter2, 0xFF)};
  // The last six accesses are the poll that saw 0xFFFF, followed by the three finish writes.
  EXPECT_TRUE(std::equal(last_poll.begin(), last_poll.end(), log.end() - 6));
  EXPECT_TRUE(std::equal(finish.begin(), finish.end(), log.end() - 3));
}

TEST_F(BoardTest, ProgramTimerGivesUpOnACounterThatNeverComesRound) {
  // An hour is far beyond the bound, so every poll reads 0x0000.
  LateCounterTwoBus bus(std::chrono::hours(1));
  const TimedWait run = ProgramTimerOn(bus);
  EXPECT_FALSE(run.came_round);
  EXPECT_GE(run.waited, kTimerWaitBound);
  EXPECT_LT(run.waited, std::chrono::seconds(10));  // returned: no timing claim beyond that
  EXPECT_NE(run.err.find("the board's timer did not respond"), std::string::npos) << run.err;

  // Set-up, then only latch-and-read polls, then counter 1 still gets its final count.
  const std::vector<Access> log = bus.recorder.Log();
  const std::vector<Access> setup = TimerSetUp();
  const std::vector<Access> finish = TimerFinish();
  ASSERT_GT(log.size(), setup.size() + finish.size());
  // Whatever lies between the set-up and the finish must be whole polls of three accesses each.
  const std::size_t polls = log.size() - setup.size() - finish.size();
  ASSERT_EQ(polls % 3, 0u);
  EXPECT_TRUE(std::equal(setup.begin(), setup.end(), log.begin()));
  EXPECT_TRUE(std::equal(finish.begin(), finish.end(), log.end() - 3));
  for (std::size_t i = setup.size(); i < setup.size() + polls; i += 3) {
    ASSERT_EQ(log[i], W8(kTimerControl, 0x80));
    ASSERT_EQ(log[i + 1], R8(kCounter2, 0));
    ASSERT_EQ(log[i + 2], R8(kCounter2, 0));
  }
}

// Only gains of exactly 1, 2, 4 and 8 have their own codes, stepping by 0x2000. Each doubling
// halves the volts per count. Any other gain, including 0 and negative ones, gets gain 1's code
// and resolution.
TEST(GainTableTest, CodesAndResolutionsMatchExactlyElseGainOne) {
  struct Case {
    int gain;
    std::uint16_t code;
    double volts_per_count;
  };
  const Case cases[] = {{1, 0x0000, 0.0048828125},   {2, 0x2000, 0.00244140625},
                        {4, 0x4000, 0.001220703125}, {8, 0x6000, 0.0006103515625},
                        {3, 0x0000, 0.0048828125},   {0, 0x0000, 0.0048828125},
                        {16, 0x0000, 0.0048828125},  {-8, 0x0000, 0.0048828125}};
  for (const Case& c : cases) {
    EXPECT_EQ(GainCode(c.gain), c.code) << c.gain;
    EXPECT_EQ(VoltsPerCount(c.gain), c.volts_per_count) << c.gain;
  }
}

// From the cases, each entry is code | channel << 8 | position in the list, and the last entry
// also gets 0x8000. For example, channel 5 at position 0 with code 0 gives 0x8500. A count of zero
// or less still writes the open (0x50) and close (0x40) control words.
TEST_F(BoardTest, LoadChannelListWritesEntriesBetweenOpenAndClose) {
  struct Case {
    std::int16_t count;
    std::vector<std::int16_t> channels;
    std::vector<std::uint16_t> codes;
    std::vector<std::uint16_t> entries;
  };
  const std::vector<Case> cases = {
      {4, {0, 1, 2, 3}, {0x6000, 0x6000, 0x6000, 0x6000}, {0x6000, 0x6101, 0x6202, 0xE303}},
      {1, {5}, {0x0000}, {0x8500}},
      {2, {0, 1}, {0x2000, 0x4000}, {0x2000, 0xC101}},
      {0, {0}, {0x6000}, {}},
      {-1, {0}, {0x6000}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    bus_.Clear();
    LoadChannelList(c.count, c.channels.data(), c.codes.data());
    std::vector<Access> expected = {W16(kControl, 0x50)};
    for (std::uint16_t e : c.entries) expected.push_back(W16(kList, e));
    expected.push_back(W16(kControl, 0x40));
    EXPECT_EQ(bus_.Log(), expected);
  }
}

// ScanInputs writes the trigger once per channel before reading any data word. It converts the
// word as signed: raw / 16 * volts_per_count / amp_gain. For example, 0x7FF0 is 32752, which
// divides down to 2047 counts; 2047 * 0.0006103515625 / 10 = 0.12493896484375.
TEST_F(BoardTest, ScanInputsTriggersAllThenReadsAndConverts) {
  struct Case {
    std::uint16_t word;
    std::int16_t raw;
    double volts;
  };
  // ADC gain 8 (0.0006103515625 V per count), amplifier gain 10.
  const Case cases[] = {{0x7FF0, 0x7FF0, 0.12493896484375},
                        {0x8000, -0x8000, -0.125},
                        {0x0001, 1, 3.814697265625e-6},  // low bits count as sixteenths
                        {0xFFF0, -16, -6.103515625e-5}};
  constexpr std::int16_t kCount = 4;
  for (const Case& c : cases) bus_.Push(kData, c.word);
  // Arrays are larger than the count so the test can check that entries past it stay zero.
  std::int16_t raw[16] = {};
  double voltage[16] = {};
  const double amp_gain[4] = {10, 10, 10, 10};
  double per_count[16];
  for (double& p : per_count) p = VoltsPerCount(8);

  ScanInputs(kCount, raw, voltage, amp_gain, per_count);

  std::vector<Access> expected(kCount, W16(kTrigger, 0x80));
  for (const Case& c : cases) expected.push_back(R16(kData, c.word));
  EXPECT_EQ(bus_.Log(), expected);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(raw[i], cases[i].raw) << i;
    EXPECT_DOUBLE_EQ(voltage[i], cases[i].volts) << i;
  }
  for (int i = kCount; i < 16; ++i) EXPECT_EQ(voltage[i], 0.0) << i;
}

// A zero count does no port access and leaves both output arrays as they were.
TEST_F(BoardTest, ScanInputsWithNothingToScanTouchesNothing) {
  std::int16_t raw[1] = {7};
  double voltage[1] = {0.5};
  const double gain[1] = {10};
  const double per_count[1] = {VoltsPerCount(8)};
  ScanInputs(0, raw, voltage, gain, per_count);
  EXPECT_TRUE(bus_.Log().empty());
  EXPECT_EQ(raw[0], 7);
  EXPECT_EQ(voltage[0], 0.5);
}

// Queues the low byte, then the high byte of a counter 0 value. ElapsedSeconds latches counter 0
// with 0xDE, then reads both bytes.
double ReadTime(io::RecordingBus& bus, std::uint16_t count) {
  bus.Push(kCounter0, count & 0xFF);
  bus.Push(kCounter0, count >> 8);
  return ElapsedSeconds();
}

// The cases fit ((1 - count) mod 65536) * 250 ns, because counter 0 counts down. For example,
// 0x0010 gives 65521 counts, 0.01638025 s, and 0xFFF0 gives 17 counts, 4.25e-6 s.
TEST_F(BoardTest, ElapsedSecondsCountsUpFromTheDownCounter) {
  struct Case {
    std::uint16_t count;
    double seconds;
  };
  const Case cases[] = {{0x0001, 0.0},        {0x0000, 2.5e-7},     {0xFFFF, 5e-7},
                        {0x8000, 0.00819225}, {0x0002, 0.01638375}, {0x0010, 0.01638025},
                        {0xFFF0, 4.25e-6}};
  for (const Case& c : cases) {
    // Only the log is cleared; the two queued bytes are used up by the read itself.
    bus_.ClearLog();
    EXPECT_DOUBLE_EQ(ReadTime(bus_, c.count), c.seconds) << std::hex << c.count;
    const std::vector<Access> expected = {W8(kTimerControl, 0xDE), R8(kCounter0, c.count & 0xFF),
                                          R8(kCounter0, c.count >> 8)};
    EXPECT_EQ(bus_.Log(), expected);
  }
}

// Before the reload the reading is 65521 counts; after it, 17. Adding one counter period to the
// negative difference gives 17 + 65536 - 65521 = 32 counts of 250 ns, which is 8 us.
TEST_F(BoardTest, ElapsedSecondsAcrossTheReloadGivesThe32CountsThatPassed) {
  const double before = ReadTime(bus_, 0x0010);
  const double after = ReadTime(bus_, 0xFFF0);
  double dt = after - before;
  ASSERT_LT(dt, 0.0);
  dt += kCounterPeriod;
  EXPECT_NEAR(dt, 8e-6, 1e-15);
}

// The cases fit truncating the value to an integer, clamping it to -2048..2047, shifting it left
// by four and ORing in the demultiplexer bits. For example, 20.47 becomes 20, then 0x0140 | 8 =
// 0x0148. NaN and both infinities give a count of 0, while the largest finite doubles saturate.
TEST(CommandWordTest, TruncatesTowardZeroAndSaturatesInsteadOfWrapping) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    std::uint16_t demux;
    std::uint16_t word;
  };
  const Case cases[] = {
      {20.47, 8, 0x0148},   // 1 nA at 100 mV/nA
      {-100.7, 8, 0xF9C8},  // truncation toward zero: -100
      {0.99, 4, 0x0004},
      {-0.99, 1, 0x0001},
      {0.0, 2, 0x0002},
      {2047.0, 0, 0x7FF0},
      {2047.9, 0, 0x7FF0},
      {2048.0, 0, 0x7FF0},  // would wrap to -2048
      {1e12, 0, 0x7FF0},
      {1e12, 8, 0x7FF8},
      {std::numeric_limits<double>::max(), 0, 0x7FF0},
      {-2048.0, 0, 0x8000},
      {-2048.9, 0, 0x8000},
      {-2049.0, 0, 0x8000},
      {-1e12, 0, 0x8000},
      {-1e12, 2, 0x8002},
      {std::numeric_limits<double>::lowest(), 0, 0x8000},
      {nan, 0, 0x0000},
      {nan, 8, 0x0008},
      {inf, 4, 0x0004},
      {-inf, 1, 0x0001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandWord(c.value, c.demux), c.word) << c.value << " bits " << c.demux;
  }
}

// The four cells use DACs 1, 2, 1, 2 with demultiplexer bits 8, 1, 2, 4, the low nibbles of
// `words`. Both two-cell routes have no demultiplexer bits.
TEST_F(BoardTest, OneNanoampereOnEachFourCellOutput) {
  // 1 nA at 0.1 V/nA is 20.47 counts; each cell goes to its DAC with its demultiplexer bit.
  const std::uint16_t words[4] = {0x0148, 0x0141, 0x0142, 0x0144};
  const std::uint16_t selects[4] = {1, 2, 1, 2};
  std::vector<Access> expected;
  for (int cell = 0; cell < 4; ++cell) {
    const OutputRoute route = kFourCellRoutes[cell];
    WriteOutput(route.dac_select, CommandWord(OutputCount(1e-9, 0.1), route.demux_bits));
    expected.push_back(W16(kControl, selects[cell]));
    expected.push_back(W16(kData, words[cell]));
  }
  EXPECT_EQ(bus_.Log(), expected);
  EXPECT_NEAR(OutputCount(1e-9, 0.1), 20.47, 1e-12);
  EXPECT_EQ(kTwoCellRoutes[0].dac_select, 1);
  EXPECT_EQ(kTwoCellRoutes[1].dac_select, 2);
  EXPECT_EQ(kTwoCellRoutes[0].demux_bits | kTwoCellRoutes[1].demux_bits, 0);
}

}  // namespace
}  // namespace vireo
