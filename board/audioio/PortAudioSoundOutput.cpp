// SPDX-License-Identifier: BSD-3-Clause
#include "audioio/PortAudioSoundOutput.h"

#include <portaudio.h>

#include <algorithm>
#include <array>
#include <utility>

#include "audioio/PortAudioQuiet.h"

namespace board::audioio {
namespace {

// Room for the media thread running a little ahead of the card's clock.
constexpr int kRingCapacity_ms = 200;
// Playback waits for this much after starting or running dry, so the 20 ms bursts from the media
// thread do not leave the card short between them.
constexpr int kPrime_ms = 40;
constexpr std::array kRatesToTry_hz{kSampleRate_hz, 48000, 44100};
// Some hardware devices only open in stereo; the mono signal is then sent to both sides.
constexpr std::array kChannelCountsToTry{1, 2};
constexpr std::size_t kStereoChunk_samples = 256;
// PortAudio's value for "whatever buffer size suits the device best".
constexpr unsigned long kDeviceChoosesBufferSize = 0;

struct DeviceFormat {
  int rate_hz;
  int channelCount;
};

PaStreamParameters outputParameters(PaDeviceIndex device, const PaDeviceInfo& info, int channelCount) {
  PaStreamParameters parameters{};
  parameters.device = device;
  parameters.channelCount = channelCount;
  parameters.sampleFormat = paInt16;
  parameters.suggestedLatency = info.defaultHighOutputLatency;
  return parameters;
}

std::optional<DeviceFormat> pickFormat(PaDeviceIndex device, const PaDeviceInfo& info) {
  for (const int rate_hz : kRatesToTry_hz) {
    for (const int channelCount : kChannelCountsToTry) {
      if (channelCount > info.maxOutputChannels) continue;
      const PaStreamParameters parameters = outputParameters(device, info, channelCount);
      if (Pa_IsFormatSupported(nullptr, &parameters, rate_hz) == paFormatIsSupported) {
        return DeviceFormat{rate_hz, channelCount};
      }
    }
  }
  return std::nullopt;
}

std::string portAudioReason(const char* what, PaError error) {
  return std::string(what) + ": " + Pa_GetErrorText(error);
}

}  // namespace

struct PortAudioSoundOutput::DeviceCallback {
  static int run(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                 PaStreamCallbackFlags, void* self) {
    static_cast<PortAudioSoundOutput*>(self)->fillDeviceBuffer(static_cast<Sample*>(output), frames);
    return paContinue;
  }
};

std::unique_ptr<PortAudioSoundOutput> PortAudioSoundOutput::open(std::string& whyNot) {
  silenceSoundLibraryMessages();
  if (const PaError error = Pa_Initialize(); error != paNoError) {
    whyNot = portAudioReason("o PortAudio não iniciou", error);
    return nullptr;
  }
  const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
  const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
  if (info == nullptr) {
    Pa_Terminate();
    whyNot = "nenhum dispositivo de saída de som";
    return nullptr;
  }
  const std::optional<DeviceFormat> format = pickFormat(device, *info);
  if (!format) {
    Pa_Terminate();
    whyNot =
        std::string("o dispositivo de som ") + info->name + " não aceita áudio de 16 bits a 8000, 48000 nem 44100 Hz";
    return nullptr;
  }

  // From here on the object's destructor ends PortAudio, whatever fails next.
  std::unique_ptr<PortAudioSoundOutput> output(
      new PortAudioSoundOutput(format->rate_hz, format->channelCount, info->name));
  const PaStreamParameters parameters = outputParameters(device, *info, format->channelCount);
  PaStream* stream = nullptr;
  if (const PaError error = Pa_OpenStream(&stream, nullptr, &parameters, format->rate_hz, kDeviceChoosesBufferSize,
                                          paClipOff, &DeviceCallback::run, output.get());
      error != paNoError) {
    whyNot = portAudioReason("não foi possível abrir o dispositivo de som", error);
    return nullptr;
  }
  output->stream_ = stream;
  if (const PaError error = Pa_StartStream(stream); error != paNoError) {
    whyNot = portAudioReason("não foi possível iniciar o dispositivo de som", error);
    return nullptr;
  }
  return output;
}

PortAudioSoundOutput::PortAudioSoundOutput(int deviceRate_hz, int channelCount, std::string deviceName)
    : deviceRate_hz_(deviceRate_hz),
      channelCount_(channelCount),
      primeSamples_(static_cast<std::size_t>(deviceRate_hz) * kPrime_ms / 1000),
      deviceName_(std::move(deviceName)),
      ring_(static_cast<std::size_t>(deviceRate_hz) * kRingCapacity_ms / 1000) {
  if (deviceRate_hz_ != kSampleRate_hz) {
    upsampler_.emplace(deviceRate_hz_);
    upsampled_.reserve(upsampler_->maxOutputFor(kFrame_samples));
  }
}

PortAudioSoundOutput::~PortAudioSoundOutput() {
  if (stream_ != nullptr) {
    // Abort returns only once the callback can no longer run, so the ring may go with this object.
    Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
  }
  Pa_Terminate();
}

void PortAudioSoundOutput::write(std::span<const Sample> samples) {
  if (!upsampler_) {
    ring_.push(samples);
    return;
  }
  // A frame at a time keeps `upsampled_` within its reserved size: no allocation on the media thread.
  for (std::size_t offset = 0; offset < samples.size(); offset += kFrame_samples) {
    upsampled_.clear();
    upsampler_->process(samples.subspan(offset, std::min<std::size_t>(kFrame_samples, samples.size() - offset)),
                        upsampled_);
    ring_.push(upsampled_);
  }
}

std::string PortAudioSoundOutput::description() const {
  return "som em " + deviceName_ + " (" + std::to_string(deviceRate_hz_) + " Hz)";
}

void PortAudioSoundOutput::fillDeviceBuffer(Sample* out, unsigned long frames) {
  const auto channels = static_cast<std::size_t>(channelCount_);
  std::fill_n(out, frames * channels, Sample{0});
  if (priming_) {
    if (ring_.size() < primeSamples_) return;
    priming_ = false;
  }
  std::size_t done = 0;
  while (done < frames) {
    std::array<Sample, kStereoChunk_samples> chunk{};
    const std::size_t wanted = std::min<std::size_t>(chunk.size(), frames - done);
    const std::size_t got = ring_.pop(std::span(chunk.data(), wanted));
    for (std::size_t i = 0; i < got; ++i) {
      std::fill_n(out + (done + i) * channels, channels, chunk[i]);
    }
    done += got;
    if (got < wanted) {
      priming_ = true;  // ran dry: gather a little again before going on
      return;
    }
  }
}

}  // namespace board::audioio
