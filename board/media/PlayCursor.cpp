// SPDX-License-Identifier: BSD-3-Clause
#include "media/PlayCursor.h"

#include <algorithm>

namespace board::media {

// Keeps a position, segment_ and offset_, in the request it owns, with the current segment's
// samples and length cached once it has settled. fill and takeInPlace both read from there and
// move on through advance, which enters the next segment at a boundary. The play is over when
// segment_ reaches the segment count, by running out or by a failure. The request stays held until
// begin or clear replaces it.
void PlayCursor::begin(PlayRequest&& request) {
  request_ = std::move(request);
  failed_ = false;
  // Comes after the two lines above: entering a segment settles it at once, which reads request_
  // and may set failed_.
  enterSegment(0);
  active_ = true;
}

void PlayCursor::clear() {
  request_ = PlayRequest{};
  failed_ = false;
  enterSegment(0);
  active_ = false;
}

void PlayCursor::enterSegment(std::size_t segment) {
  segment_ = segment;
  offset_ = 0;
  samples_ = nullptr;
  length_ = 0;
  settled_ = false;
  settle();
}

bool PlayCursor::settle() {
  if (settled_) return true;
  if (segment_ >= request_.segments.size()) return false;
  const Segment& segment = request_.segments[segment_];
  if (segment.failed()) {
    failed_ = true;
    // Jumping past the last segment makes finished() true, so the segments after a failed one are
    // not played.
    segment_ = request_.segments.size();
    return false;
  }
  if (!segment.arrived()) return false;
  samples_ = segment.isSilence() ? nullptr : segment.samples();
  length_ = segment.sampleCount();
  settled_ = true;
  return true;
}

bool PlayCursor::terminatesOn(int digitValue) const {
  // The range test comes first, since shifting by a negative or too large count is undefined.
  return digitValue >= 0 && digitValue < 16 && ((request_.terminationDigits >> digitValue) & 1u) != 0;
}

std::size_t PlayCursor::fill(std::span<Sample> out) {
  std::size_t written = 0;
  const std::size_t segments = request_.segments.size();
  while (written < out.size() && segment_ < segments) {
    if (!settle()) {
      if (failed_) break;
      // A clip still being decoded: the play holds its place in silence until it comes.
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(written), out.end(), Sample{0});
      return out.size();
    }
    // With 100 samples left in a segment and room for 160, this pass writes 100 and the next one
    // takes 60 from the following segment. An empty segment gives 0, and advance steps past it.
    const std::size_t n = std::min(length_ - offset_, out.size() - written);
    Sample* to = out.data() + written;
    if (samples_)
      std::copy_n(samples_ + offset_, n, to);
    else
      std::fill_n(to, n, Sample{0});
    written += n;
    advance(n);
  }
  return written;
}

std::span<const Sample> PlayCursor::takeInPlace(std::size_t count) {
  // Tests settled_ without calling settle(), so a segment still awaited is left to fill. The last
  // limit is there because a silence is served from kSilentFrame, which holds no more than that.
  if (!settled_ || length_ - offset_ < count || count > kSilentFrame.size()) return {};
  // Taken before advance, which may point samples_ at the next segment.
  const Sample* from = samples_ ? samples_ + offset_ : kSilentFrame.data();
  advance(count);
  return {from, count};
}

void PlayCursor::advance(std::size_t samples) {
  offset_ += samples;
  if (offset_ == length_) enterSegment(segment_ + 1);
  // Trailing empty segments must not keep a finished play alive for another frame.
  while (segment_ < request_.segments.size() && settle() && length_ == 0) enterSegment(segment_ + 1);
}

// An offset of 0 means that nothing of this segment went out yet; advance also resets it at a
// segment's end, so a cut between clips needs no ramp.
bool PlayCursor::isMidClip() const { return active_ && offset_ > 0 && samples_ != nullptr; }

std::size_t PlayCursor::copyClipAhead(std::span<Sample> out) const {
  if (!isMidClip()) return 0;
  const std::size_t n = std::min(length_ - offset_, out.size());
  std::copy_n(samples_ + offset_, n, out.data());
  return n;
}

}  // namespace board::media
