// Records crafted passes at about 100 000 rows per second until it is killed (or 60 s pass),
// flushing every 100 ms, and says on stdout after each flush how many rows the file is sure to
// hold: "flushed N". A test kills it with SIGKILL and opens what is left.
//   record_until_killed OUT.h5
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "recording/recorder.h"
#include "tests/recording/recording_test_support.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: record_until_killed OUT.h5\n");
    return 2;
  }
  vireo::recording::Recorder recorder;
  vireo::recording::RecordingOptions o;
  o.path = argv[1];
  o.rate_hz = 0;
  o.program_version = "test";
  o.backend = "simulated rig";
  o.panel_settings = "{}";
  o.flush_every = std::chrono::milliseconds(100);
  std::string error;
  if (!recorder.Start(o, &error)) {
    std::fprintf(stderr, "record_until_killed: %s\n", error.c_str());
    return 1;
  }
  std::uint64_t k = 0;
  std::uint64_t reported = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    std::vector<vireo::telemetry::PassRecord> batch;
    for (int n = 0; n < 100; ++n) batch.push_back(vireo::recording::testing::CraftedPass(k++));
    recorder.Rows(batch);
    const auto st = recorder.Status();
    if (st.state != vireo::recording::RecorderState::kRecording) {
      std::fprintf(stderr, "record_until_killed: %s\n", st.message.c_str());
      return 1;
    }
    if (st.rows_flushed != reported) {
      reported = st.rows_flushed;
      std::printf("flushed %llu\n", static_cast<unsigned long long>(reported));
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  recorder.Stop();
  return 0;
}
