// The warning tone: a swapped-in sink hears every tone, and without a sound device the tone
// still lasts as long as asked (the flashing warning keeps its rhythm) and does not fill the
// console. This suite runs with ALSA pointed at a missing configuration, so no device opens.
#include "platform/tone/tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace vireo::tone {
namespace {

class RecordingSink : public ToneSink {
 public:
  void Play(int hz, int ms) override { played.emplace_back(hz, ms); }
  std::vector<std::pair<int, int>> played;
};

TEST(Tone, SwappedSinkHearsEveryToneUntilTheDefaultIsBack) {
  RecordingSink sink;
  SetToneSink(&sink);
  Tone(660, 500);
  Tone(330, 500);
  SetToneSink(nullptr);
  Tone(660, 1);
  const std::vector<std::pair<int, int>> expected = {{660, 500}, {330, 500}};
  EXPECT_EQ(sink.played, expected);
}

TEST(Tone, WithoutADeviceWaitsTheToneLengthAndComplainsAtMostOnce) {
  using std::chrono::steady_clock;
  ::testing::internal::CaptureStderr();
  // An audible tone, a frequency of 0 and one beyond the sample rate's reach: all keep time.
  for (const int hz : {660, 330, 0, 30000}) {
    const auto start = steady_clock::now();
    Tone(hz, 50);
    EXPECT_GE(steady_clock::now() - start, std::chrono::microseconds(45000)) << hz << " Hz";
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

}  // namespace
}  // namespace vireo::tone
