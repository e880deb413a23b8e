// The tap alone (goal: at most 20 ns per record, the ring never full because a reader keeps
// draining it) and the consumer's throughput over a full ring (goal: at least 2 million
// records per second, so the simulated rig's loop at full speed loses nothing).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/board/board.h"
#include "telemetry/consumer.h"
#include "telemetry/tap.h"

namespace vireo::telemetry {
namespace {

// What a four-cell pass holds after its DAC words: a cell at full scale, one saturated.
struct PassOutputs {
  std::array<std::int16_t, 4> raw = {0x7FF0, -2000, 160, 3200};
  std::array<double, 4> v = {0.125, -0.06, 0.005, 0.1};
  std::array<double, 4> current = {1e-9, -2e-9, 5e-10, 3e-7};
  std::array<double, 4> value{};
  std::array<std::uint16_t, 4> word{};
  PassOutputs() {
    for (std::size_t c = 0; c < 4; ++c) {
      value[c] = OutputCount(current[c], 0.1);
      word[c] = CommandWord(value[c], kFourCellRoutes[c].demux_bits);
    }
  }
};

void BM_TapRecord(benchmark::State& state) {
  Tap tap;
  std::vector<PassRecord> sink(tap.Capacity());
  const PassOutputs p;
  std::size_t since_drain = 0;
  for (auto _ : state) {
    tap.Record<4>(20e-6, p.raw.data(), p.v.data(), p.current, p.value, p.word);
    // A reader empties the ring now and then, as the consumer does, outside the timing.
    if (++since_drain == tap.Capacity()) {
      state.PauseTiming();
      tap.Drain(sink.data(), sink.size());
      since_drain = 0;
      state.ResumeTiming();
    }
  }
  state.counters["dropped"] = static_cast<double>(tap.Dropped());
}
BENCHMARK(BM_TapRecord);

class CountingSink final : public RowSink {
 public:
  void Rows(std::span<const PassRecord> records) override { rows += records.size(); }
  void Event(const LoopEvent&) override {}
  std::size_t rows = 0;
};

// Each iteration: the ring is filled (untimed), then the consumer drains all of it, keeping
// pace, flags and history and handing every batch to one sink.
void BM_ConsumerThroughput(benchmark::State& state) {
  Tap tap;
  Consumer::Options options;
  options.run_thread = false;
  Consumer consumer(tap, options);
  CountingSink sink;
  consumer.Attach(&sink);
  const PassOutputs p;
  const std::size_t fill = tap.Capacity();
  std::size_t records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t k = 0; k < fill; ++k) {
      tap.Record<4>(20e-6, p.raw.data(), p.v.data(), p.current, p.value, p.word);
    }
    state.ResumeTiming();
    while (consumer.Poll()) {
    }
    records += fill;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(records));
  consumer.Detach(&sink);
}
BENCHMARK(BM_ConsumerThroughput)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vireo::telemetry
