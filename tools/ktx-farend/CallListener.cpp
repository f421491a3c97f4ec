// SPDX-License-Identifier: BSD-3-Clause
#include "CallListener.h"

namespace ktx_farend_tool {

// Records the audio of one far-end port to a file between start() and stop(). The sink is set
// before the Listen request, so audio that follows at once is not missed, and a refused request
// undoes both sink and file. The sink holds this object's address, so stop() must clear it while
// the object still lives.
bool CallListener::start(FarEndClient& client, int port, const std::filesystem::path& recording, std::string& error) {
  if (!writer_.open(recording, error)) return false;
  recording_ = recording;
  port_ = port;
  writeFailed_ = false;
  client.setAudioSink([this](int fromPort, std::span<const board::Sample> samples) {
    if (fromPort == port_ && !writer_.write(samples)) writeFailed_ = true;
  });
  const auto reply = client.call({board::farend::CommandKind::Listen, port, true, {}});
  if (!reply.ok) {
    error = reply.text;
    client.setAudioSink({});
    writer_.close();
    return false;
  }
  return true;
}

bool CallListener::stop(FarEndClient& client, std::string& error) {
  if (!writer_.isOpen()) return true;
  const auto reply = client.call({board::farend::CommandKind::Listen, port_, false, {}});
  client.setAudioSink({});
  writer_.close();
  if (!reply.ok) {
    error = reply.text;
    return false;
  }
  if (writeFailed_) {
    error = "a gravação em \"" + recording_.string() + "\" ficou incompleta (disco cheio?)";
    return false;
  }
  return true;
}

std::chrono::milliseconds CallListener::heard() const {
  // Multiplied before dividing to keep fractions of a second: at 8 kHz, 4000 samples give 500 ms.
  return std::chrono::milliseconds(writer_.samplesWritten() * 1000 / board::kSampleRate_hz);
}

}  // namespace ktx_farend_tool
