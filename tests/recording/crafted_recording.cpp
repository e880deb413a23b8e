// Makes a recording from crafted pass records and loop events through the Recorder, and writes
// beside it, as JSON, exactly what it fed in (SI units, loop clock), so a reader in another
// language can check the file against it: crafted_recording OUT.h5 FED.json
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "recording/recorder.h"
#include "tests/recording/recording_test_support.h"

namespace {

using vireo::recording::Recorder;
using vireo::recording::RecordingOptions;
using vireo::telemetry::EventKind;
using vireo::telemetry::LoopEvent;
using vireo::telemetry::PassRecord;

std::string Num(double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: crafted_recording OUT.h5 FED.json\n");
    return 2;
  }
  constexpr int kCells = 4;
  const std::string panel0 = R"({"format": "vireo-settings", "fields": {"C0_1_G_syn": "500"}})";
  const std::string panel1 = R"({"format": "vireo-settings", "fields": {"C0_1_G_syn": "650"}})";
  const std::string rig = R"({"cells": [{"bias_nA": 0.45, "amp_x": 10, "mv_per_na": 100}]})";

  Recorder recorder;
  // Passes before the recording starts set the loop clock the recording counts from.
  std::vector<PassRecord> before;
  for (std::uint64_t k = 0; k < 10; ++k)
    before.push_back(vireo::recording::testing::CraftedPass(k, 3.5));
  recorder.Rows(before);
  const double origin = before.back().loop_time;

  RecordingOptions o;
  o.path = argv[1];
  o.rate_hz = 0;
  o.program = "Vireo4";
  o.program_version = "9.8.7";
  o.backend = "simulated rig";
  o.cells = kCells;
  o.scheduling = {"SCHED_FIFO 80 on CPU 1, memory locked", "SCHED_FIFO", 80, 1, true, 60};
  o.panel_settings = panel0;
  o.rig_knobs = rig;
  std::string error;
  if (!recorder.Start(o, &error)) {
    std::fprintf(stderr, "crafted_recording: %s\n", error.c_str());
    return 1;
  }

  // Passes 10 ... 2509, with a Start/Update (new settings), Stop/Reset Out and a base-address
  // change between them; the deliveries come in batches of odd sizes.
  std::vector<PassRecord> fed;
  std::vector<LoopEvent> events;
  std::uint64_t k = 10;
  auto deliver = [&](std::uint64_t n) {
    std::vector<PassRecord> batch;
    for (std::uint64_t m = 0; m < n; ++m) {
      PassRecord r = vireo::recording::testing::CraftedPass(k++, 3.5);
      r.dt = 1e-5 * static_cast<double>(1 + k % 7);  // steps that vary, as the board's do
      batch.push_back(r);
    }
    recorder.Rows(batch);
    fed.insert(fed.end(), batch.begin(), batch.end());
  };
  auto event = [&](EventKind kind, const std::string& detail) {
    LoopEvent e{kind, fed.back().loop_time, std::chrono::system_clock::now(), detail};
    recorder.Event(e);
    events.push_back(e);
  };
  deliver(333);
  deliver(667);
  recorder.SetSettings(panel1, rig);
  event(EventKind::kStartUpdate, "");
  deliver(700);
  event(EventKind::kStopResetOut, "");
  event(EventKind::kBaseAddressChange, "base 0x320 -> 0x300");
  deliver(800);
  const double stop_time = fed.back().loop_time;
  recorder.Stop();
  const auto st = recorder.Status();
  if (st.state != vireo::recording::RecorderState::kFinished) {
    std::fprintf(stderr, "crafted_recording: %s\n", st.message.c_str());
    return 1;
  }

  std::ofstream out(argv[2]);
  out << "{\"origin\": " << Num(origin) << ", \"stop_time\": " << Num(stop_time)
      << ", \"cells\": " << kCells << ",\n \"panel\": [" << Quoted(panel0) << ", " << Quoted(panel1)
      << "], \"rig\": " << Quoted(rig) << ",\n \"events\": [";
  for (std::size_t n = 0; n < events.size(); ++n) {
    out << (n ? ", " : "") << "{\"kind\": " << Quoted(vireo::telemetry::EventName(events[n].kind))
        << ", \"loop_time\": " << Num(events[n].loop_time)
        << ", \"detail\": " << Quoted(events[n].detail) << "}";
  }
  out << "],\n \"rows\": [\n";
  for (std::size_t n = 0; n < fed.size(); ++n) {
    const PassRecord& r = fed[n];
    out << (n ? ",\n" : "") << "[" << Num(r.loop_time) << ", " << Num(r.dt) << ", " << r.segment;
    for (int c = 0; c < kCells; ++c) {
      const auto cc = static_cast<std::size_t>(c);
      out << ", " << Num(r.v[cc]) << ", " << Num(r.i[cc]) << ", " << r.dac[cc] << ", "
          << static_cast<int>(r.flags[cc]);
    }
    out << "]";
  }
  out << "]}\n";
  return out ? 0 : 1;
}
