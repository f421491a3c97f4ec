// One off-hook period of a line as the media engine sees it: what the board sends is recorded
// and, for the port the operator listens to, played on the sound output. The session lives as
// long as someone holds it, so the recording ends when the engine lets the line go.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include "line/FarEndLink.h"
#include "line/RecordingWriter.h"
#include "line/SoundOutput.h"
#include "media/PortIo.h"

namespace board::line {

class CallSession final : public media::PortIo {
 public:
  // `recording` and `sound` may be null (recording off, no sound device).
  CallSession(int port, std::shared_ptr<FarEndLink> link, std::shared_ptr<RecordingTrack> recording,
              std::shared_ptr<SoundOutput> sound, std::shared_ptr<const std::atomic<int>> listenedPort);
  ~CallSession() override;

  void sendFrame(std::span<const Sample> frame) override;
  bool receiveFrame(std::span<Sample> frame) override;

  std::uint64_t framesSent() const { return framesSent_.load(std::memory_order_relaxed); }
  const std::shared_ptr<RecordingTrack>& recording() const { return recording_; }

 private:
  const int port_;
  std::shared_ptr<FarEndLink> link_;
  std::shared_ptr<RecordingTrack> recording_;
  std::shared_ptr<SoundOutput> sound_;
  std::shared_ptr<const std::atomic<int>> listenedPort_;
  std::atomic<std::uint64_t> framesSent_{0};
};

}  // namespace board::line
