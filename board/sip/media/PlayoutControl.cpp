// SPDX-License-Identifier: BSD-3-Clause
#include "sip/media/PlayoutControl.h"

#include <algorithm>

namespace board::sip {

void PlayoutControl::setLeast(std::size_t samples) {
  least_ = std::clamp<std::size_t>(samples, kLeastTarget_frames * kFrame_samples, kMostTarget_frames * kFrame_samples);
  target_ = std::max(target_, least_);
}

void PlayoutControl::endWindow() {
  lastWindowLeast_ = windowLeast_;
  windowLeast_ = SIZE_MAX;
  windowFrames_ = 0;
}

PlayoutControl::Step PlayoutControl::next(std::size_t queued, bool nextIsQuiet) {
  if (!playing_) {
    if (queued < target_) return Step::Wait;
    playing_ = true;
    framesSinceDry_ = 0;
    endWindow();
    lastWindowLeast_ = SIZE_MAX;
  }
  if (queued < kFrame_samples) {
    // The network was late: the target grows once for the while it lasts, and playing goes on
    // when the audio comes.
    if (!dry_) target_ = std::min(target_ + kFrame_samples, kMostTarget_frames * kFrame_samples);
    dry_ = true;
    lastWasSilence_ = true;
    framesSinceDry_ = 0;
    windowLeast_ = 0;
    return Step::Dry;
  }
  dry_ = false;
  const bool afterSilence = lastWasSilence_;
  lastWasSilence_ = false;
  ++framesSinceDry_;
  if (framesSinceDry_ >= kShrinkAfter_frames && target_ > least_) {
    target_ -= kFrame_samples;
    framesSinceDry_ = 0;
  }
  // What stays queued once this frame is played: the delay the caller's audio has.
  windowLeast_ = std::min(windowLeast_, queued - kFrame_samples);
  if (++windowFrames_ >= kWindow_frames) endWindow();

  const std::size_t standing = std::min(windowLeast_, lastWindowLeast_);
  const bool excess = standing != SIZE_MAX && standing >= target_ + kFrame_samples && queued >= 2 * kFrame_samples;
  // One frame short is a packet late or lost, whose place is still waited for; short two frames
  // in a row, the caller's clock is behind ours.
  const bool below = queued - kFrame_samples + kFrame_samples / 2 < target_ - kFrame_samples;
  framesShort_ = below ? framesShort_ + 1 : 0;
  const bool shortfall = framesShort_ >= 2;
  framesWaitingForQuiet_ = excess || shortfall ? framesWaitingForQuiet_ + 1 : 0;
  const bool mustAdjust = framesWaitingForQuiet_ > kMostWaitForQuiet_frames;
  if (excess && (nextIsQuiet || mustAdjust)) {
    framesWaitingForQuiet_ = 0;
    // The next window judges the delay afresh, a frame shorter.
    endWindow();
    lastWindowLeast_ = SIZE_MAX;
    return Step::DropThenPlay;
  }
  // Never a second frame of silence after one already put in.
  if (shortfall && nextIsQuiet && !afterSilence) {
    framesWaitingForQuiet_ = 0;
    lastWasSilence_ = true;
    return Step::Insert;
  }
  return Step::Play;
}

}  // namespace board::sip
