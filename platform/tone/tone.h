// The warning tone of the status window: Tone(hz, ms) returns when the tone has ended.
// A sine through ALSA's default device or, where there is none, a silent wait of the same
// length (a failed tone is ignored, its timing kept). Tests swap in a recording sink.
#pragma once

namespace vireo::tone {

class ToneSink {
 public:
  virtual ~ToneSink() = default;
  virtual void Play(int hz, int ms) = 0;
};

// Plays through the current sink (ALSA, or silence when there is no sound device).
void Tone(int hz, int ms);
// nullptr restores the default sink. The caller keeps the sink alive.
void SetToneSink(ToneSink* sink);

}  // namespace vireo::tone
