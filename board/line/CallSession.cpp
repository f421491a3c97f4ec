#include "line/CallSession.h"


namespace board::line {

CallSession::CallSession(int port, std::shared_ptr<FarEndLink> link, std::shared_ptr<RecordingTrack> recording,
                         std::shared_ptr<SoundOutput> sound, std::shared_ptr<const std::atomic<int>> listenedPort)
    : port_(port),
      link_(std::move(link)),
      recording_(std::move(recording)),
      sound_(std::move(sound)),
      listenedPort_(std::move(listenedPort)) {}

CallSession::~CallSession() {
  if (recording_) recording_->finish();
}

void CallSession::sendFrame(std::span<const Sample> frame) {
  framesSent_.fetch_add(1, std::memory_order_relaxed);
  if (recording_) recording_->push(frame);
  link_->send(frame);
  if (sound_ && listenedPort_ && listenedPort_->load(std::memory_order_relaxed) == port_) sound_->write(frame);
}

bool CallSession::receiveFrame(std::span<Sample> frame) {
  // Only whole frames: padding a short one with silence would split a tone that arrives late.
  if (link_->incomingAvailable() < frame.size()) return false;
  link_->receive(frame);
  return true;
}

}  // namespace board::line
