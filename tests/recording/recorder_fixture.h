// The recorder tests' fixture: a fresh folder per test, options for a quick flush, and a
// producer thread that delivers passes as the telemetry consumer does, as fast as it can.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "recording/recorder.h"
#include "tests/recording/recording_test_support.h"

namespace vireo::recording::testing {

namespace fs = std::filesystem;

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vireo-recorder-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    recorder_.Stop();
    fs::remove_all(dir_);
  }
  RecordingOptions Options(const fs::path& path, int rate_hz = 0) {
    RecordingOptions o;
    o.path = path;
    o.rate_hz = rate_hz;
    o.program_version = "test";
    o.backend = "simulated rig";
    o.panel_settings = R"({"C0_1_G_syn": "500"})";
    o.flush_every = std::chrono::milliseconds(50);
    return o;
  }
  // Waits (bounded) until the writer reports a state other than recording.
  RecorderStatus WaitForEnd(std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    RecorderStatus st = recorder_.Status();
    while (st.state == RecorderState::kRecording && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      st = recorder_.Status();
    }
    return st;
  }

  fs::path dir_;
  Recorder recorder_;
};

// Feeds passes as a consumer would, as fast as it can, until told to stop.
class Producer {
 public:
  explicit Producer(Recorder& r)
      : thread_([this, &r] {
          std::uint64_t k = 0;
          while (!stop_.load()) {
            std::vector<telemetry::PassRecord> batch;
            for (int n = 0; n < 64; ++n) batch.push_back(CraftedPass(k++));
            r.Rows(batch);
            if (k % (std::uint64_t{1} << 18) == 0) {
              r.Event({telemetry::EventKind::kStartUpdate, batch.back().loop_time,
                       std::chrono::system_clock::now(), ""});
            }
            delivered_.store(k);
          }
        }) {}
  ~Producer() {
    stop_.store(true);
    thread_.join();
  }
  std::uint64_t delivered() const { return delivered_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> delivered_{0};
  std::thread thread_;
};

}  // namespace vireo::recording::testing
