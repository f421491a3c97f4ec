// SPDX-License-Identifier: BSD-3-Clause
#include "media/Segment.h"

#include "media/MediaError.h"

namespace board::media {

namespace {
// Builds the pieces of a play and answers for their samples, asking a slot for its state at every
// call, so a segment goes from empty to full once its slot is Ready. Null is refused up front
// because two null pointers are what marks a silence.
const PcmPtr kNoPcm;
}

Segment Segment::clip(PcmPtr pcm) {
  if (!pcm) throw MediaError(MediaErrc::MissingClip);
  return Segment(std::move(pcm), nullptr, 0);
}

Segment Segment::awaited(std::shared_ptr<const ClipSlot> slot) {
  if (!slot) throw MediaError(MediaErrc::MissingClip);
  if (slot->state() == ClipSlot::State::Ready) return clip(slot->pcm());
  return Segment(nullptr, std::move(slot), 0);
}

Segment Segment::silence(std::size_t samples) { return Segment(nullptr, nullptr, samples); }

const PcmPtr& Segment::pcm() const {
  // A reference is returned, so a slot not yet Ready answers with the file-wide null clip.
  if (slot_) return slot_->state() == ClipSlot::State::Ready ? slot_->pcm() : kNoPcm;
  return pcm_;
}

std::size_t Segment::sampleCount() const {
  if (isSilence()) return silence_samples_;
  const PcmPtr& clip = pcm();
  return clip ? clip->size() : 0;
}

const Sample* Segment::samples() const {
  const PcmPtr& clip = pcm();
  return clip ? clip->data() : nullptr;
}

}  // namespace board::media
