// SPDX-License-Identifier: BSD-3-Clause
// One off-hook period of a line as the media engine sees it: the audio goes to and from the far
// end through the line kind's LineAudio; both directions are recorded (left what the board sent,
// right what came in) and what the board sends is played on the sound output for the port the
// operator listens to. The session lives as long as someone holds it, so the recording ends
// when the engine lets the line go.
#pragma once

#include <atomic>
#include <memory>

#include "audioio/RecordingWriter.h"
#include "audioio/SoundOutput.h"
#include "line/LineAudio.h"
#include "media/PortIo.h"

namespace board::line {

// Where a call's audio goes besides the line; each may be null (recording off, no sound device).
struct CallOutputs {
  std::shared_ptr<audioio::RecordingTrack> recording;
  std::shared_ptr<audioio::SoundOutput> sound;
  std::shared_ptr<const std::atomic<int>> listenedPort;
};

// On a cache line of its own: the media thread finds every port's session cold at each frame,
// and what a frame touches is all on that first line.
class alignas(64) CallSession final : public media::PortIo {
 public:
  CallSession(int port, std::shared_ptr<LineAudio> audio, CallOutputs outputs);
  ~CallSession() override;

  void sendFrame(std::span<const Sample> frame) override;
  bool receiveFrame(std::span<Sample> frame) override;
  std::span<const Sample> heardFrame(std::span<Sample> scratch) override;
  void servedBy(const media::FrameWorks& works) override {
    if (audio_) audio_->servedBy(works);
  }

  std::uint64_t framesSent() const { return framesSent_.load(std::memory_order_relaxed); }
  // What the trace names the call by; any thread.
  std::string callTag() const { return audio_ ? audio_->callTag() : std::string(); }
  const std::shared_ptr<audioio::RecordingTrack>& recording() const { return recording_; }

 private:
  // This frame's incoming half of the recording.
  enum class Heard : std::uint8_t { Pending, Queued, Lost };

  std::shared_ptr<LineAudio> audio_;
  std::shared_ptr<audioio::RecordingTrack> recording_;
  // Written by the media thread only.
  std::atomic<std::uint64_t> framesSent_{0};
  const int port_;
  Heard heard_ = Heard::Pending;
  const bool playsSound_;  // there is a sound output and a port to listen to
  std::shared_ptr<audioio::SoundOutput> sound_;
  std::shared_ptr<const std::atomic<int>> listenedPort_;
};

}  // namespace board::line
