#include "line/CallSession.h"

#include <algorithm>

namespace board::line {

CallSession::CallSession(int port, std::shared_ptr<LineAudio> audio, CallOutputs outputs)
    : port_(port), audio_(std::move(audio)), outputs_(std::move(outputs)) {}

CallSession::~CallSession() {
  if (outputs_.recording) outputs_.recording->finish();
}

bool CallSession::receiveFrame(std::span<Sample> frame) {
  const bool got = audio_->receive(frame);
  if (got) std::copy_n(frame.begin(), incoming_.size(), incoming_.begin());
  else incoming_.fill(0);
  return got && audio_->keysInBand();
}

void CallSession::sendFrame(std::span<const Sample> frame) {
  framesSent_.fetch_add(1, std::memory_order_relaxed);
  if (outputs_.recording) {
    for (std::size_t i = 0; i < kFrameSamples; ++i) {
      stereo_[2 * i] = frame[i];
      stereo_[2 * i + 1] = incoming_[i];
    }
    outputs_.recording->push(stereo_);
  }
  incoming_.fill(0);
  audio_->send(frame);
  if (outputs_.sound && outputs_.listenedPort &&
      outputs_.listenedPort->load(std::memory_order_relaxed) == port_)
    outputs_.sound->write(frame);
}

}  // namespace board::line
