// One off-hook period of a line as the media engine sees it: what the board sends is recorded
// and, for the port the operator listens to, played on the sound output. The session lives as
// long as someone holds it, so the recording closes when the engine lets the line go.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include "line/CallRecorder.h"
#include "line/FarEndLink.h"
#include "line/SoundOutput.h"
#include "media/PortIo.h"

namespace board::line {

class CallSession final : public media::PortIo {
 public:
  // `recorder` may be closed (recording off); `sound` may be null.
  CallSession(int port, std::shared_ptr<FarEndLink> link, CallRecorder recorder, std::shared_ptr<SoundOutput> sound,
              std::shared_ptr<const std::atomic<int>> listenedPort);
  ~CallSession() override;

  void sendFrame(std::span<const Sample> frame) override;
  bool receiveFrame(std::span<Sample> frame) override;

  std::uint64_t framesSent() const { return framesSent_.load(std::memory_order_relaxed); }
  const std::filesystem::path& recordingPath() const { return recordingPath_; }

 private:
  const int port_;
  std::shared_ptr<FarEndLink> link_;
  CallRecorder recorder_;  // media thread only, once attached
  std::filesystem::path recordingPath_;
  std::shared_ptr<SoundOutput> sound_;
  std::shared_ptr<const std::atomic<int>> listenedPort_;
  std::atomic<std::uint64_t> framesSent_{0};
};

}  // namespace board::line
