#include "prompts/TelephoneConversion.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace board::prompts {

std::vector<float> downmixToMono(std::span<const float> interleaved, int channelCount) {
    if (channelCount <= 1) return {interleaved.begin(), interleaved.end()};
    const auto channels = static_cast<std::size_t>(channelCount);
    std::vector<float> mono(interleaved.size() / channels);
    for (std::size_t frame = 0; frame < mono.size(); ++frame) {
        const float* first = interleaved.data() + frame * channels;
        double sum = 0.0;
        for (std::size_t ch = 0; ch < channels; ++ch) sum += first[ch];
        mono[frame] = static_cast<float>(sum / static_cast<double>(channels));
    }
    return mono;
}

bool resampleToTelephoneRate(std::vector<float>& mono, int sourceRate_hz, std::string& error) {
    if (sourceRate_hz == kSampleRate_hz || mono.empty()) return true;
    const double ratio = static_cast<double>(kSampleRate_hz) / sourceRate_hz;
    if (sourceRate_hz <= 0 || !src_is_valid_ratio(ratio)) {
        error = "taxa de amostragem não suportada (" + std::to_string(sourceRate_hz) + " Hz)";
        return false;
    }
    // A little headroom: the sinc converter may emit a frame more than the exact ratio.
    const auto capacity = static_cast<std::size_t>(std::ceil(static_cast<double>(mono.size()) * ratio)) + 16;
    std::vector<float> converted(capacity);

    SRC_DATA data{};
    data.data_in = mono.data();
    data.input_frames = static_cast<long>(mono.size());
    data.data_out = converted.data();
    data.output_frames = static_cast<long>(converted.size());
    data.src_ratio = ratio;
    data.end_of_input = 1;
    if (const int failure = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1); failure != 0) {
        error = src_strerror(failure);
        return false;
    }
    converted.resize(static_cast<std::size_t>(data.output_frames_gen));
    mono = std::move(converted);
    return true;
}

Pcm quantizeToPcm(std::span<const float> mono) {
    Pcm pcm(mono.size());
    std::transform(mono.begin(), mono.end(), pcm.begin(), [](float value) -> Sample {
        if (!std::isfinite(value)) return 0;
        const float scaled = std::clamp(value * 32768.0f, -32768.0f, 32767.0f);
        return static_cast<Sample>(std::lrint(scaled));
    });
    return pcm;
}

}  // namespace board::prompts
