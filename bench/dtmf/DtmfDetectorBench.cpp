// SPDX-License-Identifier: BSD-3-Clause
// Cost of listening for DTMF on one port, per 20 ms frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <span>

#include "SpeechLikeNoise.h"
#include "audio/AudioFormat.h"
#include "dtmf/DtmfDetector.h"
#include "dtmf/DtmfGenerator.h"
#include "dtmf/KeyBandFront.h"

namespace {

using board::Pcm;
using board::Sample;

// Times a DTMF detector frame by frame over ten seconds of prepared audio, played round and round.
// Both signals, noise and key tones, are built before the timed loop and share one runner, so the
// results differ only by what the detector hears.
constexpr std::size_t kSignal_samples = board::samplesForMs(10'000);

Pcm speechLikeNoise() {
  Pcm out;
  out.reserve(kSignal_samples);
  // Clamped before the cast, because converting an out-of-range double to an integer type is
  // undefined.
  for (const double v : bench::speechLikeNoise(kSignal_samples))
    out.push_back(static_cast<Sample>(std::clamp(v * 300.0, -32768.0, 32767.0)));
  return out;
}

Pcm keySequence() {
  board::dtmf::DtmfGenerator generator;
  Pcm out(kSignal_samples);
  generator.queue("0123456789*#ABCD0123456789*#ABCD0123456789*#ABCD0123");
  generator.generate(out);
  return out;
}

// Argument 0: the front end on the widest vector units the CPU has; 1: on the portable build.
void runDetector(benchmark::State& state, const Pcm& signal) {
  using board::dtmf::FrontVectors;
  using board::dtmf::KeyBandFront;
  const bool portable = state.range(0) == 1;
  if (!KeyBandFront::useVectors(portable ? FrontVectors::Portable : FrontVectors::Widest)) {
    state.SkipWithError("no vector unit wider than SSE2");
    return;
  }
  board::dtmf::DtmfDetector detector;
  const std::span<const Sample> all(signal);
  std::size_t at = 0;
  for (auto _ : state) {
    auto digits = detector.process(all.subspan(at, board::kFrame_samples));
    benchmark::DoNotOptimize(digits);
    at = (at + board::kFrame_samples) % signal.size();
  }
  // One iteration is one port for one frame, so the time column reads ns per frame.
  state.SetLabel(portable ? "per port per 20 ms frame, portable build" : "per port per 20 ms frame");
  KeyBandFront::useVectors(FrontVectors::Widest);
}

void BM_DetectorOnSpeechLikeNoise(benchmark::State& state) {
  // Static, since the library may call this function several times while it settles the iteration
  // count.
  static const Pcm signal = speechLikeNoise();
  runDetector(state, signal);
}

void BM_DetectorOnKeySequence(benchmark::State& state) {
  static const Pcm signal = keySequence();
  runDetector(state, signal);
}

BENCHMARK(BM_DetectorOnSpeechLikeNoise)->Arg(0)->Arg(1);
BENCHMARK(BM_DetectorOnKeySequence)->Arg(0)->Arg(1);

}  // namespace
