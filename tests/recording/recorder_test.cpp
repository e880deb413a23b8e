// The Recorder between a producer that never waits and its writer thread: which passes it
// keeps, what it does when the writer falls behind, which files it refuses, and recordings
// started and stopped under a running producer. (A failing disk: disk_failure_test.cpp.)
#include "recording/recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "recording/decimator.h"
#include "tests/recording/recorder_fixture.h"

namespace vireo::recording {
namespace {

namespace fs = std::filesystem;
using testing::CraftedPass;
using testing::Producer;
using testing::ReadFile;
using testing::RecorderTest;

struct DecimationCase {
  const char* name;
  int rate_hz;
  std::vector<double> loop_times_us;
  std::vector<bool> kept;
};

TEST(Decimator, KeepsTheFirstPassAtOrAfterEachTickOfTheLoopClock) {
  const DecimationCase cases[] = {
      {"every pass", 0, {20, 40, 60, 80}, {true, true, true, true}},
      // Ticks every 50 us; passes every 20 us: no tick is served twice, none skipped.
      {"20 kHz over 20 us passes",
       20000,
       {20, 40, 60, 80, 100, 120, 140, 160, 180, 200},
       {true, false, true, false, true, false, false, true, false, true}},
      // A tick met exactly (as sums of steps meet it) counts as reached.
      {"50 kHz over 20 us passes", 50000, {20, 40, 60, 80, 100}, {true, true, true, true, true}},
      // One long pass spans the ticks at 100 us: it gives one row, not one per tick.
      {"10 kHz with a long pass",
       10000,
       {10, 20, 130, 140, 200, 210, 450},
       {true, false, true, false, true, false, true}},
  };
  for (const DecimationCase& c : cases) {
    Decimator d(c.rate_hz);
    std::vector<bool> kept;
    double t = 0.0;
    double prev_us = 0.0;
    for (double us : c.loop_times_us) {
      t += (us - prev_us) * 1e-6;  // the loop clock is a sum of steps, as in the clamp
      prev_us = us;
      kept.push_back(d.Take(t));
    }
    EXPECT_EQ(kept, c.kept) << c.name;
  }
}

TEST_F(RecorderTest, RefusesAnExistingFileUnlessToldToOverwrite) {
  const fs::path path = dir_ / "exists.h5";
  { std::ofstream(path) << "an earlier experiment"; }
  std::string error;
  EXPECT_FALSE(recorder_.Start(Options(path), &error));
  EXPECT_NE(error.find("exists already"), std::string::npos) << error;
  EXPECT_EQ(fs::file_size(path), 21u);  // untouched

  RecordingOptions o = Options(path);
  o.overwrite = true;
  ASSERT_TRUE(recorder_.Start(o, &error)) << error;
  EXPECT_FALSE(recorder_.Start(Options(dir_ / "second.h5"), &error));
  EXPECT_EQ(error, "A recording is running already");
  EXPECT_FALSE(fs::exists(dir_ / "second.h5"));
  recorder_.Stop();
  EXPECT_EQ(recorder_.Status().state, RecorderState::kFinished);
  EXPECT_TRUE(ReadFile(path.string()).opened);
}

TEST_F(RecorderTest, RowsTheWriterCannotTakeAreDroppedCountedAndReported) {
  const fs::path path = dir_ / "drops.h5";
  RecordingOptions o = Options(path);
  o.queue_rows = 1000;
  std::string error;
  ASSERT_TRUE(recorder_.Start(o, &error)) << error;
  // One delivery larger than the queue: the writer cannot drain in the middle of it.
  std::vector<telemetry::PassRecord> burst;
  for (std::uint64_t k = 0; k < 5000; ++k) burst.push_back(CraftedPass(k));
  recorder_.Rows(burst);
  // Once it has room again, the queue takes rows and the run of drops becomes an event.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  recorder_.Rows({&burst.back(), 1});
  recorder_.Stop();

  const RecorderStatus st = recorder_.Status();
  EXPECT_EQ(st.state, RecorderState::kFinished);
  EXPECT_EQ(st.drops, 4000u);
  EXPECT_EQ(st.rows, 1001u);
  const auto file = ReadFile(path.string());
  ASSERT_TRUE(file.opened);
  EXPECT_EQ(file.t.size(), 1001u);
  const std::vector<std::string> kinds = {"recording_started", "drops", "recording_stopped"};
  EXPECT_EQ(file.event_kinds, kinds);
  EXPECT_EQ(file.event_details[1], "4000 rows dropped: the writer fell behind");
}

// Recordings started and stopped while a producer runs: every file is whole and in order.
TEST_F(RecorderTest, StartAndStopWhileTheProducerRuns) {
  Producer producer(recorder_);
  for (int n = 0; n < 5; ++n) {
    const fs::path path = dir_ / ("run" + std::to_string(n) + ".h5");
    std::string error;
    ASSERT_TRUE(recorder_.Start(Options(path, n % 2 == 0 ? 0 : 20000), &error)) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const RecorderStatus running = recorder_.Status();
    EXPECT_EQ(running.state, RecorderState::kRecording);
    EXPECT_GT(running.elapsed_s, 0.1);
    recorder_.Stop();
    const RecorderStatus st = recorder_.Status();
    ASSERT_EQ(st.state, RecorderState::kFinished) << st.message;
    const auto file = ReadFile(path.string());
    ASSERT_TRUE(file.opened);
    EXPECT_EQ(file.t.size(), st.rows);
    EXPECT_GT(file.t.size(), 0u);
    for (std::size_t k = 1; k < file.t.size(); ++k) ASSERT_GT(file.t[k], file.t[k - 1]) << k;
    ASSERT_FALSE(file.event_kinds.empty());
    EXPECT_EQ(file.event_kinds.front(), "recording_started");
    EXPECT_EQ(file.event_kinds.back(), "recording_stopped");
    EXPECT_EQ(st.file_bytes, fs::file_size(path));
  }
}

}  // namespace
}  // namespace vireo::recording
