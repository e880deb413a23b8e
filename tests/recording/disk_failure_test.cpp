// A disk that fails under a running recording: a full filesystem (a small tmpfs mounted for
// the test; skipped where mounting is not permitted) and a file removed from under the
// writer. The recording ends with a message naming the file and the reason, the producer is
// never held up, and the next recording starts normally.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "tests/recording/recorder_fixture.h"

// Once a full disk has made HDF5 fail to write a dataset's dirty chunks, the library keeps
// those chunk buffers for the life of the process (a few hundred KiB per failed recording).
// They are the library's, after a failure the recorder reports; the leak checker of the
// sanitizer build is told so here, in this test only, so it keeps watching every other test.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libhdf5_serial.so\n";
}

namespace vireo::recording {
namespace {

using testing::Producer;
using testing::RecorderTest;
namespace fs = std::filesystem;

// A small filesystem for one test case, unmounted however the case ends.
struct SmallDisk {
  fs::path where;
  bool mounted = false;
  explicit SmallDisk(fs::path at) : where(std::move(at)) {
    fs::create_directories(where);
    mounted = ::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~SmallDisk() {
    if (mounted) ::umount2(where.c_str(), MNT_DETACH);
  }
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
    std::unique_ptr<SmallDisk> disk;
    if (c.full_disk) {
      disk = std::make_unique<SmallDisk>(dir_ / "small-disk");
      where = disk->where;
      if (!disk->mounted) {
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
  }
}

}  // namespace
}  // namespace vireo::recording
