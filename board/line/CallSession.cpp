#include "line/CallSession.h"

namespace board::line {

CallSession::CallSession(int port, CallRecorder recorder, std::shared_ptr<SoundOutput> sound,
                         std::shared_ptr<const std::atomic<int>> listenedPort)
    : port_(port),
      recorder_(std::move(recorder)),
      recordingPath_(recorder_.isOpen() ? recorder_.path() : std::filesystem::path()),
      sound_(std::move(sound)),
      listenedPort_(std::move(listenedPort)) {}

CallSession::~CallSession() { recorder_.close(); }

void CallSession::sendFrame(std::span<const Sample> frame) {
  framesSent_.fetch_add(1, std::memory_order_relaxed);
  if (recorder_.isOpen()) recorder_.write(frame);
  if (sound_ && listenedPort_ && listenedPort_->load(std::memory_order_relaxed) == port_) sound_->write(frame);
}

bool CallSession::receiveFrame(std::span<Sample>) { return false; }

}  // namespace board::line
