// A recording made the way the program makes one, with nothing simulated but the board: the
// real four-cell clamp pass runs against the recorder bus, which hands it crafted ADC words
// and timer counts; the pass's tap feeds the telemetry consumer, the consumer the Recorder.
// Beside the file it writes, as JSON, the words, counts and currents it crafted, from which a
// reader computes what the file must hold:
//   clamp_pass_recording OUT.h5 CRAFTED.json
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "four_cell/engine/engine.h"
#include "platform/ioport/ioport.h"
#include "recording/recorder.h"
#include "telemetry/consumer.h"
#include "telemetry/tap.h"
#include "tests/engine/engine_test_support.h"

namespace {

using namespace vireo;

constexpr int kPasses = 1200;
constexpr int kSecondSegment = 500;      // Start/Update before this pass
constexpr double kSourceAmps = 0.75e-9;  // into cell 2
constexpr double kSaturating = 150e-9;   // into cell 3: 15 V at 100 mV/nA, beyond the DAC

// Cell 0 sweeps the ADC's range; cell 1 sits at full scale every 50th pass; cells 2 and 3
// read 0 V, so the current sources on them give exactly their set currents.
std::int16_t RawWord(int k, int cell) {
  switch (cell) {
    case 0:
      return static_cast<std::int16_t>(((k * 37) % 4000 - 2000) * 16 + k % 16);
    case 1:
      return k % 50 == 0 ? std::int16_t{0x7FF0}
                         : static_cast<std::int16_t>(((k * 11) % 2000 - 1000) * 16);
    default:
      return 0;
  }
}

// Timer ticks since the counter's reload at pass k: uneven steps of 15 to 35 us, wrapping
// the 16-bit counter several times over the run.
std::uint32_t Ticks(int k) {
  std::uint32_t t = 0;
  for (int j = 0; j <= k; ++j) t += 60 + static_cast<std::uint32_t>(j % 5) * 20;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: clamp_pass_recording OUT.h5 CRAFTED.json\n");
    return 2;
  }
  io::RecordingBus bus;
  io::SetPortBus(&bus);
  SetBaseAddress(test::kBase);
  FourCellState& s = four_cell::state;
  test::SetUpLikeTheWindow(s);
  test::MakeCurrentSource(s.hh_currents[0], 2, kSourceAmps);
  test::MakeCurrentSource(s.hh_currents[1], 3, kSaturating);

  telemetry::Tap tap;
  telemetry::Consumer::Options by_hand;
  by_hand.run_thread = false;
  telemetry::Consumer consumer(tap, by_hand);
  recording::Recorder recorder;
  consumer.Attach(&recorder);

  recording::RecordingOptions o;
  o.path = argv[1];
  o.rate_hz = 0;
  o.program_version = "test";
  o.backend = "board at 0x320";
  o.panel_settings = R"({"format": "vireo-settings"})";
  std::string error;
  if (!recorder.Start(o, &error)) {
    std::fprintf(stderr, "clamp_pass_recording: %s\n", error.c_str());
    return 1;
  }
  auto drain = [&] {
    while (consumer.Poll()) {
    }
  };
  tap.BeginSegment();
  consumer.Post(telemetry::EventKind::kStartUpdate);
  double t_prev = 0.0;
  for (int k = 0; k < kPasses; ++k) {
    if (k == kSecondSegment) {
      drain();
      // Start/Update: a new segment in which cell 0's command is not a number.
      tap.BeginSegment();
      consumer.Post(telemetry::EventKind::kStartUpdate);
      test::MakeCurrentSource(s.hh_currents[2], 0, std::numeric_limits<double>::quiet_NaN());
    }
    for (int c = 0; c < 4; ++c) bus.Push(test::kAdcData, static_cast<std::uint16_t>(RawWord(k, c)));
    test::ScriptCount(bus, static_cast<std::uint16_t>(1u - Ticks(k)));
    four_cell::ClampPass(s, t_prev, &tap);
    if (k % 100 == 99) drain();
  }
  drain();
  consumer.Post(telemetry::EventKind::kStopResetOut);
  drain();
  consumer.Stop();
  recorder.Stop();
  io::SetPortBus(nullptr);
  if (recorder.Status().state != recording::RecorderState::kFinished) {
    std::fprintf(stderr, "clamp_pass_recording: %s\n", recorder.Status().message.c_str());
    return 1;
  }

  std::ofstream out(argv[2]);
  out.precision(17);  // every double as it is
  out << "{\"passes\": " << kPasses << ", \"second_segment\": " << kSecondSegment
      << ", \"source_amps\": " << kSourceAmps << ", \"saturating_amps\": " << kSaturating
      << ", \"amp_gain\": 10.0, \"out_gain\": 0.1, \"volts_per_count\": " << VoltsPerCount(8)
      << ",\n \"raw\": [";
  for (int k = 0; k < kPasses; ++k) {
    out << (k ? ", " : "") << "[" << RawWord(k, 0) << ", " << RawWord(k, 1) << ", " << RawWord(k, 2)
        << ", " << RawWord(k, 3) << "]";
  }
  out << "],\n \"ticks\": [";
  for (int k = 0; k < kPasses; ++k) out << (k ? ", " : "") << Ticks(k);
  out << "]}\n";
  return out ? 0 : 1;
}
