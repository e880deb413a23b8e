// What one loop pass costs in the processor, without the board: the four-cell and two-cell
// clamp passes with every element on (chemical inactivation on, HH q = 1) and with every
// element off, and the hold pass, over a port backend that does nothing but answer reads.
// The four-cell pass with all 26 elements on, its tap included, must cost at most 1.3 times its
// bare exp and tanh calls (BM_FourCellBareExpTanh, same run) and at most 1 us.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/engine/elements_on.h"
#include "core/board/board.h"
#include "four_cell/engine/engine.h"
#include "platform/ioport/ioport.h"
#include "telemetry/tap.h"
#include "testing/panel_defaults.h"
#include "two_cell/engine/engine.h"

namespace vireo {
namespace {

constexpr std::uint16_t kBase = 0x320;

// Answers a scan with fixed potentials and the timer with 20 us per pass; writes go nowhere.
class QuietBus final : public io::PortBus {
 public:
  std::uint8_t In8(std::uint16_t) override {
    const std::uint16_t count = counter_;
    high_next_ = !high_next_;
    return static_cast<std::uint8_t>(high_next_ ? count & 0xFF : count >> 8);
  }
  std::uint16_t In16(std::uint16_t) override { return words_[next_word_++ & 3]; }
  void Out8(std::uint16_t, std::uint8_t) override {
    counter_ = static_cast<std::uint16_t>(counter_ - 80);  // a read-back latch: 20 us on
    high_next_ = false;
  }
  void Out16(std::uint16_t port, std::uint16_t) override {
    if (port == (kBase | reg::kAdcTrigger)) next_word_ = 0;
  }

 private:
  // Raw words for about -45, -35, -48 and -30 mV at ADC gain 8 and AMP X 10: every cell
  // above the synapses' threshold, so every synapse evaluates its activation.
  std::uint16_t words_[4] = {0xD1F0, 0xDC30, 0xCEC0, 0xE150};
  std::size_t next_word_ = 0;
  std::uint16_t counter_ = 0;
  bool high_next_ = false;
};

using bench::SwitchAllOn;

FourCellState four;
TwoCellState two;

void BM_FourCellClampPass(benchmark::State& bench, bool elements_on) {
  QuietBus bus;
  io::SetPortBus(&bus);
  SetBaseAddress(kBase);
  testing::SetUpLikeTheWindow(four);
  if (elements_on) SwitchAllOn(four);
  // The pass as the program runs it: through the tap, whose ring a reader empties now and
  // then outside the timing (a full ring would only make the push cheaper).
  telemetry::Tap tap;
  std::vector<telemetry::PassRecord> drained(tap.Capacity());
  std::size_t since_drain = 0;
  double t_prev = ElapsedSeconds();
  for (auto _ : bench) {
    four_cell::ClampPass(four, t_prev, &tap);
    if (++since_drain == tap.Capacity()) {
      bench.PauseTiming();
      tap.Drain(drained.data(), drained.size());
      since_drain = 0;
      bench.ResumeTiming();
    }
  }
  benchmark::DoNotOptimize(four.cell_current);
  bench.counters["dropped"] = static_cast<double>(tap.Dropped());
  io::SetPortBus(nullptr);
}
BENCHMARK_CAPTURE(BM_FourCellClampPass, all_26_on, true);

// The floor under all_26_on: its 96 exp and 12 tanh calls alone (12 synapses with
// inactivation: 1 tanh + 4 exp each; 8 HH currents with q = 1: 6 exp each), with arguments
// that change every pass as the potentials do. The pass, board traffic and tap included,
// should cost at most 1.3 times this.
void BM_FourCellBareExpTanh(benchmark::State& bench) {
  double wobble = 0.0;
  for (auto _ : bench) {
    wobble = wobble < 0.5 ? wobble + 0.01 : 0.0;
    double sum = 0.0;
    for (int k = 0; k < 12; ++k) {
      const double x = 0.1 * k - 0.6 + wobble;
      sum += std::tanh(x);
      sum += std::exp(-x) + std::exp(x * 0.5) + std::exp(-0.002 / (0.01 + x * x)) + std::exp(x - 1);
    }
    for (int k = 0; k < 8; ++k) {
      const double x = 0.2 * k - 0.8 + wobble;
      sum += std::exp(x) + std::exp(-x) + std::exp(-0.02 / (0.001 + x * x)) + std::exp(x * 0.3) +
             std::exp(-x * 0.7) + std::exp(-0.02 / (0.01 + x * x));
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_FourCellBareExpTanh);
BENCHMARK_CAPTURE(BM_FourCellClampPass, all_off, false);

void BM_TwoCellClampPass(benchmark::State& bench, bool elements_on) {
  QuietBus bus;
  io::SetPortBus(&bus);
  SetBaseAddress(kBase);
  testing::SetUpLikeTheWindow(two);
  if (elements_on) SwitchAllOn(two);
  double t_prev = ElapsedSeconds();
  for (auto _ : bench) two_cell::TwoCellClampPass(two, t_prev);
  benchmark::DoNotOptimize(two.cell_current);
  io::SetPortBus(nullptr);
}
BENCHMARK_CAPTURE(BM_TwoCellClampPass, all_14_on, true);
BENCHMARK_CAPTURE(BM_TwoCellClampPass, all_off, false);

void BM_HoldPass(benchmark::State& bench) {
  QuietBus bus;
  io::SetPortBus(&bus);
  SetBaseAddress(kBase);
  testing::SetUpLikeTheWindow(four);
  for (auto _ : bench) four_cell::HoldPass(four);
  io::SetPortBus(nullptr);
}
BENCHMARK(BM_HoldPass);

}  // namespace
}  // namespace vireo
