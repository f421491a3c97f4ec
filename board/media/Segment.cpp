#include "media/Segment.h"

#include "media/MediaError.h"

namespace board::media {

Segment Segment::clip(PcmPtr pcm) {
  if (!pcm) throw MediaError(MediaErrc::MissingClip);
  return Segment(std::move(pcm), 0);
}

Segment Segment::silence(std::size_t samples) { return Segment(nullptr, samples); }

}  // namespace board::media
