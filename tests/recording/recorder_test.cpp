// The Recorder between a producer that never waits and a disk that may fail: which passes it
// keeps, what it does when the writer falls behind, and how a failing disk ends a recording
// while the producer goes on.
#include "recording/recorder.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "recording/decimator.h"
#include "tests/recording/recording_test_support.h"

namespace vireo::recording {
namespace {

namespace fs = std::filesystem;
using testing::CraftedPass;
using testing::ReadFile;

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

struct FailureCase {
  const char* name;
  bool full_disk;  // else: the file is removed from under the recording
  const char* message;
};

TEST_F(RecorderTest, AFailingDiskEndsTheRecordingWithAMessageWhileTheProducerGoesOn) {
  const FailureCase cases[] = {
      {"full disk", true, "No space left on device"},
      {"file removed", false, "was removed or replaced while recording"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path where = dir_;
    if (c.full_disk) {
      where = dir_ / "small-disk";
      fs::create_directories(where);
      if (::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs for the full disk (" << std::strerror(errno)
                     << "); run as root to see the recorder fill a disk";
      }
    }
    const fs::path path = where / "run.h5";
    std::string error;
    ASSERT_TRUE(recorder_.Start(Options(path), &error)) << error;
    {
      Producer producer(recorder_);
      if (!c.full_disk) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fs::remove(path);
      }
      const RecorderStatus st = WaitForEnd(std::chrono::seconds(20));
      EXPECT_EQ(st.state, RecorderState::kFailed);
      EXPECT_NE(st.message.find(c.message), std::string::npos) << st.message;
      EXPECT_NE(st.message.find(path.string()), std::string::npos) << st.message;
      // The producer was never held up: it keeps delivering after the failure.
      const std::uint64_t at_failure = producer.delivered();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (producer.delivered() < at_failure + 100000 &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_GE(producer.delivered(), at_failure + 100000);
    }
    recorder_.Stop();
    EXPECT_EQ(recorder_.Status().state, RecorderState::kFailed);  // the message stays readable
    // And the next recording starts normally elsewhere.
    ASSERT_TRUE(recorder_.Start(Options(dir_ / (std::string(c.name) + "-next.h5")), &error))
        << error;
    recorder_.Stop();
    EXPECT_EQ(recorder_.Status().state, RecorderState::kFinished);
    if (c.full_disk) ::umount2(where.c_str(), MNT_DETACH);
  }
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
