// SPDX-License-Identifier: BSD-3-Clause
// One piece of a play: a loaded clip, shared and never copied; a clip still being decoded, which
// the play waits for in silence; or a stretch of silence.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "audio/AudioFormat.h"
#include "audio/ClipSlot.h"

namespace board::media {

class Segment {
 public:
  // Throws MediaError when `pcm` is null.
  static Segment clip(PcmPtr pcm);
  // Throws MediaError when `slot` is null. A slot already ready becomes a plain clip.
  static Segment awaited(std::shared_ptr<const ClipSlot> slot);
  static Segment silence(std::size_t samples);
  static Segment silenceMs(int ms) { return silence(samplesForMs(ms)); }

  bool isSilence() const { return !pcm_ && !slot_; }
  // False for a clip still loading: its samples are not there yet.
  bool arrived() const { return !slot_ || slot_->state() == ClipSlot::State::Ready; }
  // A clip whose decoding failed; it never arrives.
  bool failed() const { return slot_ && slot_->state() == ClipSlot::State::Failed; }
  // 0 until arrived.
  std::size_t sampleCount() const;
  // Null for a silence and a clip not arrived.
  const Sample* samples() const;
  // Null for a silence and a clip not arrived.
  const PcmPtr& pcm() const;

 private:
  Segment(PcmPtr pcm, std::shared_ptr<const ClipSlot> slot, std::size_t silenceSamples)
      : pcm_(std::move(pcm)), slot_(std::move(slot)), silence_samples_(silenceSamples) {}

  PcmPtr pcm_;
  std::shared_ptr<const ClipSlot> slot_;
  std::size_t silence_samples_ = 0;
};

}  // namespace board::media
