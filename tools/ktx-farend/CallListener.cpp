// SPDX-License-Identifier: BSD-3-Clause
#include "CallListener.h"

#include <cmath>

namespace ktx_farend_tool {

namespace {

// Speech, as against a line's silence: a 20 ms block above -45 dBm0 (a full-scale sine is
// +3.14 dBm0, RMS 23170), far below a prompt's -18 dBm0 and far above G.711's idle noise.
constexpr double kSpeechRms = 23170.0 * 0.00392;

bool loud(std::span<const board::Sample> samples) {
  if (samples.empty()) return false;
  double energy = 0;
  for (const board::Sample s : samples) energy += static_cast<double>(s) * s;
  return std::sqrt(energy / static_cast<double>(samples.size())) > kSpeechRms;
}

}  // namespace

bool CallListener::start(FarEndClient& client, int port, const std::filesystem::path& recording, std::string& error) {
  if (!writer_.open(recording, error)) return false;
  recording_ = recording;
  port_ = port;
  writeFailed_ = false;
  lastLoud_.reset();
  client.setAudioSink([this](int fromPort, std::span<const board::Sample> samples) {
    if (fromPort != port_) return;
    if (!writer_.write(samples)) writeFailed_ = true;
    if (loud(samples)) lastLoud_ = std::chrono::steady_clock::now();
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

bool CallListener::spokeThenQuiet(std::chrono::milliseconds quiet) const {
  return lastLoud_ && std::chrono::steady_clock::now() - *lastLoud_ >= quiet;
}

}  // namespace ktx_farend_tool
