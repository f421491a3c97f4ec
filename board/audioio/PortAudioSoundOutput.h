// SPDX-License-Identifier: BSD-3-Clause
// Plays the listened-to port on the default sound device through PortAudio.
// The media thread pushes into a lock-free ring and the device callback pops from it, so neither
// ever waits for the other. Devices that refuse 8 kHz get a linear upsample to 48 or 44.1 kHz.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audioio/LinearUpsampler.h"
#include "audioio/RingBuffer.h"
#include "audioio/SoundOutput.h"

namespace board::audioio {

class PortAudioSoundOutput final : public SoundOutput {
 public:
  // nullptr, with the reason in `whyNot`, when PortAudio fails to start or there is no output device.
  static std::unique_ptr<PortAudioSoundOutput> open(std::string& whyNot);

  ~PortAudioSoundOutput() override;
  PortAudioSoundOutput(const PortAudioSoundOutput&) = delete;
  PortAudioSoundOutput& operator=(const PortAudioSoundOutput&) = delete;

  // One producer only: the media thread.
  void write(std::span<const Sample> samples) override;
  std::string description() const override;

 private:
  struct DeviceCallback;
  friend struct DeviceCallback;

  PortAudioSoundOutput(int deviceRate_hz, int channelCount, std::string deviceName);
  void fillDeviceBuffer(Sample* out, unsigned long frames);

  int deviceRate_hz_;
  int channelCount_;
  std::size_t primeSamples_;
  std::string deviceName_;
  RingBuffer ring_;
  std::optional<LinearUpsampler> upsampler_;
  std::vector<Sample> upsampled_;
  void* stream_ = nullptr;  // PaStream
  bool priming_ = true;     // device callback only
};

}  // namespace board::audioio
