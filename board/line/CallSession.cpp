#include "line/CallSession.h"

#include <array>

namespace board::line {

namespace {
constexpr std::array<Sample, kFrameSamples> kSilence{};
}

CallSession::CallSession(int port, std::shared_ptr<LineAudio> audio, CallOutputs outputs)
    : port_(port), audio_(std::move(audio)), outputs_(std::move(outputs)) {}

CallSession::~CallSession() {
  if (outputs_.recording) outputs_.recording->finish();
}

bool CallSession::receiveFrame(std::span<Sample> frame) {
  const bool got = audio_->receive(frame);
  if (outputs_.recording) {
    outputs_.recording->pushHeard(got ? std::span<const Sample>(frame) : std::span<const Sample>(kSilence));
    heardQueued_ = true;
  }
  return got && audio_->keysInBand();
}

void CallSession::sendFrame(std::span<const Sample> frame) {
  framesSent_.store(framesSent_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  if (outputs_.recording) {
    if (!heardQueued_) outputs_.recording->pushHeard(kSilence);
    outputs_.recording->pushSent(frame);
    heardQueued_ = false;
  }
  audio_->send(frame);
  if (outputs_.sound && outputs_.listenedPort &&
      outputs_.listenedPort->load(std::memory_order_relaxed) == port_)
    outputs_.sound->write(frame);
}

}  // namespace board::line
