// SPDX-License-Identifier: BSD-3-Clause
#include "RealTimeSender.h"

#include <algorithm>
#include <chrono>

#include "InterruptFlag.h"

namespace ktx_farend_tool {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kFrame{board::kFrame_ms};

}  // namespace

bool sendInRealTime(FarEndClient& client, int port, std::span<const board::Sample> pcm, std::string& error) {
  const auto start = SteadyClock::now();
  const std::size_t frameSamples = board::kFrame_samples;
  for (std::size_t frame = 0; frame * frameSamples < pcm.size(); ++frame) {
    const auto due = start + kFrame * static_cast<int>(frame > kLead_frames ? frame - kLead_frames : 0);
    do {
      if (interrupted()) {
        error = "interrompido";
        return false;
      }
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - SteadyClock::now());
      if (!client.pump(std::max(wait, std::chrono::milliseconds(0)))) {
        error = client.lostReason();
        return false;
      }
    } while (SteadyClock::now() < due);
    const auto chunk = pcm.subspan(frame * frameSamples, std::min(frameSamples, pcm.size() - frame * frameSamples));
    if (!client.sendAudio(port, chunk)) {
      error = client.lostReason();
      return false;
    }
    if (client.audioError()) {
      error = "a placa recusou o áudio: " + *client.audioError();
      return false;
    }
  }
  return true;
}

}  // namespace ktx_farend_tool
