// The simulated 8254 on its own: mode-2 counting and reload, latches, read-back, flip-flops,
// counter 2 clocked by counter 1, and the sequences it flags instead of guessing.
#include "rig/timer8254.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace vireo::rig {
namespace {

class TimerTest : public ::testing::Test {
 protected:
  // Control word, then the count low byte first (the board layer's format).
  void Program(int counter, std::uint32_t count) {
    timer.WriteControl(static_cast<std::uint8_t>((counter << 6) | 0x34));
    timer.WriteCounter(counter, static_cast<std::uint8_t>(count & 0xFF));
    timer.WriteCounter(counter, static_cast<std::uint8_t>((count >> 8) & 0xFF));
  }
  std::uint16_t ReadLatched(int counter) {
    timer.WriteControl(static_cast<std::uint8_t>(counter << 6));  // counter-latch command
    return ReadBytes(counter);
  }
  std::uint16_t ReadBytes(int counter) {
    const std::uint8_t low = timer.ReadCounter(counter);
    const std::uint8_t high = timer.ReadCounter(counter);
    return static_cast<std::uint16_t>(low | (high << 8));
  }
  void Tick(std::int64_t k = 1) {
    tick += k;
    timer.CatchUp(tick);
  }

  OddityCounters oddities;
  Timer8254 timer{oddities};
  std::int64_t tick = 0;
};

TEST_F(TimerTest, Mode2LoadsOnFirstClockCountsDownToOneAndReloads) {
  struct Case {
    std::uint32_t written;
    std::vector<std::uint16_t> reads;  // after each clock from the write on
  };
  const Case cases[] = {
      {5, {5, 4, 3, 2, 1, 5, 4, 3, 2, 1, 5}},
      {2, {2, 1, 2, 1, 2}},
      // 0 means 65536, which shows as 0x0000 on the clock it (re)loads.
      {0, {0x0000, 0xFFFF, 0xFFFE, 0xFFFD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    Program(0, c.written);
    for (std::uint16_t expected : c.reads) {
      Tick();
      EXPECT_EQ(ReadLatched(0), expected);
    }
  }
  EXPECT_EQ(oddities.Total(), 0U);
}

TEST_F(TimerTest, CountingIn65536CountsWrapsThroughOneToZero) {
  Program(0, 0);
  Tick();  // loaded: 0x0000
  Tick(65535);
  EXPECT_EQ(ReadLatched(0), 1);
  Tick();
  EXPECT_EQ(ReadLatched(0), 0x0000);
  Tick();
  EXPECT_EQ(ReadLatched(0), 0xFFFF);
}

TEST_F(TimerTest, CatchingUpInJumpsMatchesClockingOneByOne) {
  OddityCounters other_oddities;
  Timer8254 stepped(other_oddities);
  for (Timer8254* t : {&timer, &stepped}) {
    for (int counter = 0; counter < 3; ++counter) {
      const std::uint32_t counts[] = {0, 32, 7};
      t->WriteControl(static_cast<std::uint8_t>((counter << 6) | 0x34));
      t->WriteCounter(counter, static_cast<std::uint8_t>(counts[counter] & 0xFF));
      t->WriteCounter(counter, static_cast<std::uint8_t>(counts[counter] >> 8));
    }
  }
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::int64_t> jump(0, 3000);
  std::int64_t now = 0;
  for (int i = 0; i < 200; ++i) {
    const std::int64_t target = now + jump(rng);
    for (; now < target; ++now) stepped.CatchUp(now + 1);
    timer.CatchUp(now);
    for (int counter = 0; counter < 3; ++counter) {
      timer.WriteControl(static_cast<std::uint8_t>(counter << 6));
      stepped.WriteControl(static_cast<std::uint8_t>(counter << 6));
      for (int byte = 0; byte < 2; ++byte) {
        ASSERT_EQ(timer.ReadCounter(counter), stepped.ReadCounter(counter))
            << "counter " << counter << " at tick " << now;
      }
    }
  }
}

TEST_F(TimerTest, UnreadLatchKeepsItsCountUntilBothBytesAreRead) {
  Program(0, 1000);
  Tick(11);  // count 990
  timer.WriteControl(0x00);
  Tick(100);
  timer.WriteControl(0x00);  // ignored: the first latch is unread
  EXPECT_EQ(ReadBytes(0), 990);
  EXPECT_EQ(ReadLatched(0), 890);

  // Half read: the latch stays until the MSB has been read too.
  timer.WriteControl(0x00);
  EXPECT_EQ(timer.ReadCounter(0), 890 & 0xFF);
  Tick(5);
  timer.WriteControl(0x00);
  EXPECT_EQ(timer.ReadCounter(0), 890 >> 8);
  EXPECT_EQ(ReadLatched(0), 885);
}

TEST_F(TimerTest, ReadBackLatchesAllThreeAndAnUnreadCounterKeepsItsOldLatch) {
  Program(0, 0);
  Program(1, 32);
  Program(2, 0);
  Tick(1000);
  timer.WriteControl(0xDE);  // latch counts of counters 0, 1 and 2
  const std::uint16_t c2_first = ReadBytes(2);
  timer.WriteControl(0xDE);
  EXPECT_EQ(ReadBytes(0), static_cast<std::uint16_t>(65536 - 999));
  Tick(300);
  timer.WriteControl(0xDE);  // counter 0 latches afresh; 1 and 2 hold theirs
  EXPECT_EQ(ReadBytes(0), static_cast<std::uint16_t>(65536 - 1299));
  EXPECT_TRUE(timer.Latched(1));
  EXPECT_EQ(ReadBytes(2), c2_first);  // the latch of the second 0xDE, 300 ticks ago
  // A control word to a counter drops its stale latch.
  EXPECT_TRUE(timer.Latched(1));
  Program(1, 32);
  EXPECT_FALSE(timer.Latched(1));
  EXPECT_EQ(oddities.Total(), 0U);
}

TEST_F(TimerTest, CounterTwoRunsOnCounterOnePeriods) {
  Program(1, 32);
  Program(2, 0);
  Tick();  // counter 1 loads; counter 2 waits for counter 1's first period
  EXPECT_EQ(ReadLatched(2), 0x0000);
  Tick(32);  // counter 1 reloads: counter 2's first clock loads 65536
  EXPECT_EQ(ReadLatched(2), 0x0000);
  Tick(32);
  EXPECT_EQ(ReadLatched(2), 0xFFFF);  // what set-up waits for, 16 us after loading
  Tick(32 * 10);
  EXPECT_EQ(ReadLatched(2), 0xFFF5);
  // Counter 1 back at 65536: counter 2 crawls.
  Program(1, 0);
  Tick(65536);
  EXPECT_EQ(ReadLatched(2), 0xFFF5);
  Tick(2);
  EXPECT_EQ(ReadLatched(2), 0xFFF4);
}

TEST_F(TimerTest, SingleByteAccessModes) {
  timer.WriteControl(0x14);  // counter 0, LSB only, mode 2
  timer.WriteCounter(0, 10);
  Tick(3);
  timer.WriteControl(0x00);
  EXPECT_EQ(timer.ReadCounter(0), 8);
  EXPECT_FALSE(timer.Latched(0));  // one byte completes the read
  timer.WriteControl(0x24);        // counter 0, MSB only: count 0x0300
  timer.WriteCounter(0, 3);
  Tick(1 + 0x100);
  timer.WriteControl(0x00);
  EXPECT_EQ(timer.ReadCounter(0), 2);
  EXPECT_EQ(oddities.Total(), 0U);
}

TEST_F(TimerTest, FlagsSequencesTheBoardLayerNeverMakes) {
  struct Case {
    const char* what;
    void (*run)(Timer8254&);
    Oddity expected;
  };
  const Case cases[] = {
      {"mode 0", [](Timer8254& t) { t.WriteControl(0x30); }, Oddity::kTimerMode},
      {"mode 3", [](Timer8254& t) { t.WriteControl(0x36); }, Oddity::kTimerMode},
      {"BCD", [](Timer8254& t) { t.WriteControl(0x35); }, Oddity::kTimerMode},
      {"count without control word", [](Timer8254& t) { t.WriteCounter(1, 5); },
       Oddity::kTimerCount},
      {"count 1",
       [](Timer8254& t) {
         t.WriteControl(0x34);
         t.WriteCounter(0, 1);
         t.WriteCounter(0, 0);
       },
       Oddity::kTimerCount},
      {"status read-back", [](Timer8254& t) { t.WriteControl(0xCE); }, Oddity::kTimerReadBack},
      {"read between the count bytes",
       [](Timer8254& t) {
         t.WriteControl(0x34);
         t.WriteCounter(0, 5);
         t.ReadCounter(0);
       },
       Oddity::kTimerFlipFlop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OddityCounters counts;
    Timer8254 t(counts);
    c.run(t);
    EXPECT_EQ(counts.Count(c.expected), 1U);
    EXPECT_EQ(counts.Total(), 1U);
  }
}

}  // namespace
}  // namespace vireo::rig
