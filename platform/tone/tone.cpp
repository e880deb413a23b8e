// The warning tone of the status window. The default sink plays a sine through ALSA's "default"
// device and returns when it has been heard; where there is no sound device (a rig PC without
// speakers, a build machine) or anything fails, it waits silently for the same time, so the
// flashing warning keeps its rhythm. The device is opened once, on the first tone; a failure
// is remembered and told once on stderr, and ALSA's own error chatter is kept off the console.
#include "platform/tone/tone.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <thread>
#include <vector>

namespace vireo::tone {
namespace {

constexpr unsigned kRateHz = 44100;
constexpr double kAmplitude = 0.3 * 32767.0;  // loud enough to hear, well short of clipping
constexpr double kFadeS = 0.005;              // ramps at both ends, so the tone does not click
constexpr unsigned kLatencyUs = 100000;
constexpr int kMaxRecoveries = 3;

void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

class AlsaSink final : public ToneSink {
 public:
  AlsaSink() = default;
  AlsaSink(const AlsaSink&) = delete;
  AlsaSink& operator=(const AlsaSink&) = delete;
  ~AlsaSink() override {
    if (pcm_ != nullptr) snd_pcm_close(pcm_);
  }

  void Play(int hz, int ms) override {
    if (ms <= 0) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (hz > 0 && 2u * static_cast<unsigned>(hz) < kRateHz && Open()) Sound(hz, ms);
    // Silence, or the rest of a tone that broke off: the warning keeps its timing.
    std::this_thread::sleep_until(end);
  }

 private:
  bool Open() {
    if (tried_) return pcm_ != nullptr;
    tried_ = true;
    snd_lib_error_set_handler(QuietAlsaError);
    int err = snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, 0);
    if (err >= 0) {
      err = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRateHz,
                               1, kLatencyUs);
      if (err < 0) Close();
    } else {
      pcm_ = nullptr;
    }
    if (err < 0) {
      std::fprintf(stderr,
                   "vireo: no sound device (ALSA \"default\": %s); warning tones are silent\n",
                   snd_strerror(err));
    }
    return pcm_ != nullptr;
  }

  void Close() {
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
  }

  void Sound(int hz, int ms) {
    const auto count = static_cast<std::size_t>(kRateHz) * static_cast<std::size_t>(ms) / 1000;
    const double fade = kFadeS * kRateHz;
    std::vector<std::int16_t> samples(count);
    for (std::size_t k = 0; k < count; ++k) {
      const double t = static_cast<double>(k) / kRateHz;
      const double ramp =
          std::min({1.0, static_cast<double>(k) / fade, static_cast<double>(count - 1 - k) / fade});
      samples[k] = static_cast<std::int16_t>(
          std::lround(kAmplitude * ramp * std::sin(2.0 * std::numbers::pi * hz * t)));
    }

    if (snd_pcm_prepare(pcm_) < 0) return;
    std::size_t written = 0;
    int recoveries = 0;
    while (written < count) {
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples.data() + written, count - written);
      if (n < 0) {
        // An underrun or a suspended device; give up on this tone after a few tries.
        if (++recoveries > kMaxRecoveries || snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) {
          snd_pcm_drop(pcm_);
          return;
        }
        continue;
      }
      written += static_cast<std::size_t>(n);
    }
    snd_pcm_drain(pcm_);
  }

  bool tried_ = false;
  snd_pcm_t* pcm_ = nullptr;
};

AlsaSink& DefaultSink() {
  static AlsaSink sink;
  return sink;
}

std::atomic<ToneSink*> current_sink{nullptr};

}  // namespace

void Tone(int hz, int ms) {
  ToneSink* sink = current_sink.load();
  if (sink != nullptr) {
    sink->Play(hz, ms);
  } else {
    DefaultSink().Play(hz, ms);
  }
}

void SetToneSink(ToneSink* sink) {
  current_sink.store(sink);
}

}  // namespace vireo::tone
