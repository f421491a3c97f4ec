// SPDX-License-Identifier: BSD-3-Clause
#include "media/PortChannel.h"

#include <algorithm>
#include <utility>

namespace board::media {

namespace {
constexpr std::size_t kInjectedDigitsPerFrame = 8;
}

PortChannel::PortChannel(int port, EngineListener& listener, std::unique_ptr<DigitDetector> detector)
    : detector_(std::move(detector)), listener_(&listener), port_(port) {
  injectedDigits_.reserve(kInjectedDigitsPerFrame);
}

void PortChannel::attach(std::shared_ptr<PortIo> io) {
  io_ = std::move(io);
  if (detector_) detector_->reset();
}

void PortChannel::detach() {
  if (!io_) return;
  if (play_.active()) endPlay(PlayEnd::Stopped, false);
  io_.reset();
  if (detector_) detector_->reset();
  injectedDigits_.clear();
  rampOutCount_ = 0;
}

void PortChannel::play(PlayRequest&& request) {
  if (!io_) {
    listener_->onPlayFinished(port_, request.id, PlayEnd::Stopped);
    return;
  }
  if (play_.active()) endPlay(PlayEnd::Replaced, true);
  play_.begin(std::move(request));
}

void PortChannel::stopPlay() {
  if (play_.active()) endPlay(PlayEnd::Stopped, true);
}

void PortChannel::injectDigit(int value) {
  if (io_) injectedDigits_.push_back(value);
}

void PortChannel::shutDown() {
  if (play_.active()) endPlay(PlayEnd::Stopped, false);
  injectedDigits_.clear();
  rampOutCount_ = 0;
}

bool PortChannel::receive(PortFrame& frame) {
  if (!io_) return false;
  frame.digits.clear();
  frame.digits.insert(frame.digits.end(), injectedDigits_.begin(), injectedDigits_.end());
  injectedDigits_.clear();
  // The line's audio is read where it lies, and stays there until the frame has been sent.
  frame.heard = io_->heardFrame(frame.incoming);
  return true;
}

void PortChannel::finishFrame(PortFrame& frame, std::span<Sample> outgoingScratch) {
  reportDigits(frame.digits);

  io_->sendFrame(outgoingFrame(outgoingScratch));

  if (play_.active() && play_.finished()) endPlay(play_.failed() ? PlayEnd::Failed : PlayEnd::Completed, false);
}

std::span<const Sample> PortChannel::outgoingFrame(std::span<Sample> scratch) {
  // Most frames lie whole in one clip or one silence and are sent from there.
  if (rampOutCount_ == 0) {
    if (!play_.active()) return kSilentFrame;
    if (const auto inPlace = play_.takeInPlace(scratch.size()); !inPlace.empty()) return inPlace;
  }
  std::copy_n(rampOut_.begin(), rampOutCount_, scratch.begin());
  std::size_t produced = std::exchange(rampOutCount_, 0);
  if (play_.active()) produced += play_.fill(scratch.subspan(produced));
  std::fill(scratch.begin() + static_cast<std::ptrdiff_t>(produced), scratch.end(), Sample{0});
  return scratch;
}

void PortChannel::reportDigits(const std::vector<int>& digits) {
  for (int value : digits) {
    listener_->onDigit(port_, value);
    if (play_.active() && play_.terminatesOn(value)) endPlay(PlayEnd::Terminated, true);
  }
}

void PortChannel::endPlay(PlayEnd how, bool rampOut) {
  // Only the play that was sounding when the frame began can be mid-clip, so one ramp per frame.
  if (rampOut && rampOutCount_ == 0) {
    rampOutCount_ = play_.copyClipAhead(rampOut_);
    fadeOut(std::span(rampOut_.data(), rampOutCount_));
  }
  const auto id = play_.id();
  play_.clear();
  listener_->onPlayFinished(port_, id, how);
}

}  // namespace board::media
