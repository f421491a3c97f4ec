// SPDX-License-Identifier: BSD-3-Clause
#include "line/CallSession.h"

#include <algorithm>

namespace board::line {

CallSession::CallSession(int port, std::shared_ptr<LineAudio> audio, CallOutputs outputs)
    : audio_(std::move(audio)),
      recording_(std::move(outputs.recording)),
      port_(port),
      playsSound_(outputs.sound && outputs.listenedPort),
      sound_(std::move(outputs.sound)),
      listenedPort_(std::move(outputs.listenedPort)) {}

CallSession::~CallSession() {
  if (recording_) recording_->finish();
}

bool CallSession::receiveFrame(std::span<Sample> frame) {
  const auto heard = heardFrame(frame);
  if (!heard.empty() && heard.data() != frame.data()) std::copy(heard.begin(), heard.end(), frame.begin());
  return !heard.empty();
}

std::span<const Sample> CallSession::heardFrame(std::span<Sample> scratch) {
  const auto heard = audio_->heardFrame(scratch);
  if (recording_) heard_ = recording_->pushHeard(heard) ? Heard::Queued : Heard::Lost;
  return audio_->keysInBand() ? heard : std::span<const Sample>();
}

void CallSession::sendFrame(std::span<const Sample> frame) {
  framesSent_.store(framesSent_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  if (recording_) {
    if (heard_ == Heard::Pending) heard_ = recording_->pushHeard({}) ? Heard::Queued : Heard::Lost;
    if (heard_ == Heard::Queued) recording_->pushSent(frame);
    heard_ = Heard::Pending;
  }
  audio_->sendFrame(frame);
  if (playsSound_ && listenedPort_->load(std::memory_order_relaxed) == port_) sound_->write(frame);
}

}  // namespace board::line
