// Cost of listening for DTMF on one port, per 20 ms frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <span>

#include "audio/AudioFormat.h"
#include "dtmf/DtmfDetector.h"
#include "dtmf/DtmfGenerator.h"

namespace {

using board::Pcm;
using board::Sample;

constexpr std::size_t kSignal_samples = board::samplesForMs(10'000);

// Noise through a resonator that wanders like a first formant, gated on and off at a
// syllable rate: enough like speech to keep every Goertzel busy without being a tone.
Pcm speechLikeNoise() {
  std::mt19937 random(7);
  std::normal_distribution<double> white(0.0, 1.0);
  Pcm out;
  out.reserve(kSignal_samples);
  double y1 = 0, y2 = 0;
  for (std::size_t n = 0; n < kSignal_samples; ++n) {
    const double t = static_cast<double>(n) / board::kSampleRate_hz;
    const double formant_hz = 600.0 + 300.0 * std::sin(2.0 * std::numbers::pi * 3.0 * t);
    const double radius = 0.97;
    const double a1 = 2.0 * radius * std::cos(2.0 * std::numbers::pi * formant_hz / board::kSampleRate_hz);
    const double y = white(random) + a1 * y1 - radius * radius * y2;
    y2 = y1;
    y1 = y;
    const double syllable = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 4.0 * t);
    out.push_back(static_cast<Sample>(std::clamp(y * 300.0 * syllable, -32768.0, 32767.0)));
  }
  return out;
}

Pcm keySequence() {
  board::dtmf::DtmfGenerator generator;
  Pcm out(kSignal_samples);
  generator.queue("0123456789*#ABCD0123456789*#ABCD0123456789*#ABCD0123");
  generator.generate(out);
  return out;
}

void runDetector(benchmark::State& state, const Pcm& signal) {
  board::dtmf::DtmfDetector detector;
  const std::span<const Sample> all(signal);
  std::size_t at = 0;
  for (auto _ : state) {
    auto digits = detector.process(all.subspan(at, board::kFrameSamples));
    benchmark::DoNotOptimize(digits);
    at = (at + board::kFrameSamples) % signal.size();
  }
  // One iteration is one port for one frame, so the time column reads ns per frame.
  state.SetLabel("per port per 20 ms frame");
}

void BM_DetectorOnSpeechLikeNoise(benchmark::State& state) {
  static const Pcm signal = speechLikeNoise();
  runDetector(state, signal);
}

void BM_DetectorOnKeySequence(benchmark::State& state) {
  static const Pcm signal = keySequence();
  runDetector(state, signal);
}

BENCHMARK(BM_DetectorOnSpeechLikeNoise);
BENCHMARK(BM_DetectorOnKeySequence);

}  // namespace
