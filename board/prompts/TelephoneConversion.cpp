// SPDX-License-Identifier: BSD-3-Clause
#include "prompts/TelephoneConversion.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace board::prompts {

namespace {

// Turns interleaved float audio into mono 16-bit samples at kSampleRate_hz, block by block.
// begin() comes first, then add() for each block, then finish(); the samples gather in pcm_. A
// null src_ means that the rates already match and the resampler is bypassed. Otherwise one
// resampler state lives across the blocks, so they join without a seam.
constexpr std::size_t kConvertedBlock_samples = 4096;

// Scales full scale to 16 bits: 0.5 becomes 16384, while 1.0 would be 32768 and is clamped to
// 32767. NaN has to be caught first, since clamping does not remove it.
Sample quantize(float value) {
  if (!std::isfinite(value)) return 0;
  const float scaled = std::clamp(value * 32768.0f, -32768.0f, 32767.0f);
  return static_cast<Sample>(std::lrint(scaled));
}

}  // namespace

void TelephoneConverter::SrcCloser::operator()(SRC_STATE_tag* state) const { src_delete(state); }

TelephoneConverter::TelephoneConverter() = default;
TelephoneConverter::~TelephoneConverter() = default;

bool TelephoneConverter::begin(int sourceRate_hz, int channelCount, std::string& why) {
  channels_ = std::max(channelCount, 1);
  pcm_.clear();
  src_.reset();
  if (sourceRate_hz == kSampleRate_hz) return true;
  ratio_ = static_cast<double>(kSampleRate_hz) / sourceRate_hz;
  if (sourceRate_hz <= 0 || !src_is_valid_ratio(ratio_)) {
    why = "taxa de amostragem não suportada (" + std::to_string(sourceRate_hz) + " Hz)";
    return false;
  }
  int failure = 0;
  src_.reset(src_new(SRC_SINC_MEDIUM_QUALITY, 1, &failure));
  if (!src_) {
    why = src_strerror(failure);
    return false;
  }
  converted_.resize(kConvertedBlock_samples);
  return true;
}

bool TelephoneConverter::add(std::span<const float> interleaved, std::string& why) {
  const auto channels = static_cast<std::size_t>(channels_);
  mono_.resize(interleaved.size() / channels);
  for (std::size_t frame = 0; frame < mono_.size(); ++frame) {
    const float* first = interleaved.data() + frame * channels;
    double sum = 0.0;
    for (std::size_t ch = 0; ch < channels; ++ch) sum += first[ch];
    mono_[frame] = static_cast<float>(sum / static_cast<double>(channels));
  }
  if (!src_) {
    append(mono_);
    return true;
  }
  return convert(mono_, false, why);
}

bool TelephoneConverter::finish(std::string& why) { return !src_ || convert({}, true, why); }

bool TelephoneConverter::convert(std::span<const float> mono, bool last, std::string& why) {
  static constexpr float kNoInput = 0.0f;  // libsamplerate wants a pointer even with no frames
  for (;;) {
    SRC_DATA data{};
    data.data_in = mono.empty() ? &kNoInput : mono.data();
    data.input_frames = static_cast<long>(mono.size());
    data.data_out = converted_.data();
    data.output_frames = static_cast<long>(converted_.size());
    data.src_ratio = ratio_;
    data.end_of_input = last ? 1 : 0;
    if (const int failure = src_process(src_.get(), &data); failure != 0) {
      why = src_strerror(failure);
      return false;
    }
    append(std::span<const float>(converted_.data(), static_cast<std::size_t>(data.output_frames_gen)));
    mono = mono.subspan(static_cast<std::size_t>(data.input_frames_used));
    // Done once the input is taken and, at the end, the converter has nothing more to give.
    if (mono.empty() && (!last || data.output_frames_gen == 0)) return true;
  }
}

void TelephoneConverter::append(std::span<const float> mono) {
  std::transform(mono.begin(), mono.end(), std::back_inserter(pcm_), quantize);
}

}  // namespace board::prompts
