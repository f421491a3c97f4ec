// One piece of a play: a loaded clip, shared and never copied, or a stretch of silence.
#pragma once

#include <cstddef>
#include <utility>

#include "audio/AudioFormat.h"

namespace board::media {

class Segment {
 public:
  // Throws MediaError when `pcm` is null.
  static Segment clip(PcmPtr pcm);
  static Segment silence(std::size_t samples);
  static Segment silenceMs(int ms) { return silence(samplesForMs(ms)); }

  bool isSilence() const { return !pcm_; }
  std::size_t sampleCount() const { return pcm_ ? pcm_->size() : silence_samples_; }
  // Null for a silence.
  const Sample* samples() const { return pcm_ ? pcm_->data() : nullptr; }
  const PcmPtr& pcm() const { return pcm_; }

 private:
  Segment(PcmPtr pcm, std::size_t silenceSamples) : pcm_(std::move(pcm)), silence_samples_(silenceSamples) {}

  PcmPtr pcm_;
  std::size_t silence_samples_ = 0;
};

}  // namespace board::media
