// SPDX-License-Identifier: BSD-3-Clause
// Walks one play's segments, writing them out back to back across frame boundaries. A clip still
// loading holds the play where it is, in silence, until it arrives; one that failed ends it.
#pragma once

#include <cstddef>
#include <span>

#include "media/PlayRequest.h"
#include "media/SilentFrame.h"

namespace board::media {

class PlayCursor {
 public:
  void begin(PlayRequest&& request);
  void clear();

  bool active() const { return active_; }
  bool finished() const { return segment_ >= request_.segments.size(); }
  // Finished because a clip it waited for could not be decoded.
  bool failed() const { return failed_; }
  std::uint64_t id() const { return request_.id; }
  bool terminatesOn(int digitValue) const;

  // Writes the next samples, up to out.size(); fewer only when the play runs out or fails.
  std::size_t fill(std::span<Sample> out);
  // The next `count` samples where they lie, in a clip or a silence, when they lie all in the
  // segment being spoken; else empty, nothing taken, and fill() does it.
  std::span<const Sample> takeInPlace(std::size_t count);
  // Part of a clip already went out, so stopping here would click.
  bool isMidClip() const;
  // Copies what follows in the clip being spoken, up to out.size() samples, for the ramp.
  std::size_t copyClipAhead(std::span<Sample> out) const;

 private:
  // Points at the segment now being spoken, so that a frame reads its samples and nothing else.
  void enterSegment(std::size_t segment);
  // Takes the segment's samples once its clip has arrived; false while it is awaited or when it
  // failed (the play is then over).
  bool settle();
  // Past the segment's end, and past empty segments after it, so that a finished play shows so.
  void advance(std::size_t samples);

  // What a frame in the middle of a segment reads comes first.
  const Sample* samples_ = nullptr;  // null for a silence
  std::size_t offset_ = 0;
  std::size_t length_ = 0;
  std::size_t segment_ = 0;
  bool settled_ = false;
  bool active_ = false;
  bool failed_ = false;
  PlayRequest request_;
};

}  // namespace board::media
