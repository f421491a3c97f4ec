// SPDX-License-Identifier: BSD-3-Clause
// The telephone's end of the board's far-end socket. Commands wait for their reply; audio
// lines go out without one, and any error they earn is picked up before the next reply is
// read. The board's audio, while listening, goes to the audio sink whenever lines are read.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "audio/AudioFormat.h"
#include "farendprotocol/FarEndProtocol.h"
#include "farendprotocol/LineSplitter.h"
#include "farendprotocol/UniqueFd.h"

namespace ktx_farend_tool {

class FarEndClient {
 public:
  using AudioSink = std::function<void(int port, std::span<const board::Sample>)>;
  static constexpr std::chrono::seconds kReplyWait{5};

  struct Reply {
    bool ok = false;
    std::string text;  // after OK, or the reason (the board's or the connection's)
  };

  FarEndClient();

  // False with a Portuguese reason; a missing socket means the board is not started, or
  // started without its socket.
  bool connect(const std::filesystem::path& socketPath, std::string& error);
  void setAudioSink(AudioSink sink) { audioSink_ = std::move(sink); }

  Reply call(const board::farend::Command& command);
  bool sendAudio(int port, std::span<const board::Sample> samples);
  // Waits until the board has read every audio line sent so far; what it refused is then
  // in audioError(). False when it could not be asked.
  bool confirmAudio();
  // Serves what arrives within `wait` (audio to the sink); false once the connection is gone.
  bool pump(std::chrono::milliseconds wait);

  // The first error the board gave for audio sent so far.
  const std::optional<std::string>& audioError() const { return audioError_; }
  bool connected() const { return socket_.valid(); }
  const std::string& lostReason() const { return lostReason_; }

 private:
  bool writeLine(const std::string& line);
  // The next OK or ERR line, serving audio lines on the way; nullopt at the deadline or on loss.
  std::optional<Reply> nextReply(std::chrono::steady_clock::time_point deadline);
  // Reads up to the fence's reply, taking the errors before it as the audio's.
  bool passFence(std::chrono::steady_clock::time_point deadline);
  Reply failedCall() const;
  bool readSome(std::chrono::milliseconds wait);
  void lose(std::string reason);
  // The last ERR the board sent before it closed the connection; empty when none.
  std::string refusalWaiting();
  void noteAudioError(std::string reason);

  board::farend::UniqueFd socket_;
  board::farend::LineSplitter splitter_;
  AudioSink audioSink_;
  bool audioUnconfirmed_ = false;  // audio went out since the last reply
  std::optional<std::string> audioError_;
  std::string lostReason_;
};

}  // namespace ktx_farend_tool
