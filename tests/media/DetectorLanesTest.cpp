// SPDX-License-Identifier: BSD-3-Clause
// A media thread hears its group's frames together where the ports' detectors share lanes. Every
// port must still get its own keys, in the frame it gets them when each detector runs alone:
// ports talking, pressing keys, silent or sending no audio at all side by side, lines attached
// and detached part-way, detectors without lanes and ports without a detector among them, and
// more ports than one pass of the lanes takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dtmf/DtmfDetector.h"
#include "dtmf/DtmfGenerator.h"
#include "fakes/RecordingListener.h"
#include "fakes/RecordingPortIo.h"
#include "media/MediaEngine.h"
#include "media/SteppedClock.h"

namespace board::media::testing {
namespace {

class KeyDetector;

// Counts what it is handed, to show the engine did hand over groups.
class CountingLanes final : public DetectorLanes {
 public:
  void process(std::span<const Heard> heard) const override;
  mutable std::atomic<std::size_t> mostAtOnce{0};
};

// The board's key detector; with `lanes`, able to hear a group's frames together.
class KeyDetector final : public DigitDetector {
 public:
  explicit KeyDetector(const CountingLanes* lanes) : lanes_(lanes) {}
  void process(std::span<const Sample> frame, std::vector<int>& digitValuesOut) override {
    for (const auto& d : detector_.process(frame)) digitValuesOut.push_back(d.value);
  }
  void reset() override { detector_.reset(); }
  const DetectorLanes* lanes() const override { return lanes_; }
  dtmf::DtmfDetector detector_;

 private:
  const CountingLanes* lanes_;
};

void CountingLanes::process(std::span<const Heard> heard) const {
  if (heard.size() > mostAtOnce) mostAtOnce = heard.size();
  std::vector<dtmf::DtmfDetector*> detectors;
  std::vector<std::span<const Sample>> frames;
  for (const auto& h : heard) {
    EXPECT_EQ(h.detector->lanes(), this);
    detectors.push_back(&static_cast<KeyDetector*>(h.detector)->detector_);
    frames.push_back(h.frame);
  }
  dtmf::DtmfDetector::processTogether(detectors, frames);
  for (std::size_t i = 0; i < heard.size(); ++i)
    for (const auto& d : detectors[i]->heardDigits()) heard[i].digitValuesOut->push_back(d.value);
}

constexpr int kPorts = 70;
constexpr std::size_t kFrames = 150;

Pcm speechLike(std::size_t samples, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> pitch(90.0, 260.0);
  Pcm pcm(samples);
  double phase = 0.0;
  double f0 = pitch(random);
  for (std::size_t n = 0; n < samples; ++n) {
    if (n % 1200 == 0) f0 = pitch(random);
    phase += 2.0 * std::numbers::pi * f0 / kSampleRate_hz;
    double v = 0.0;
    for (int h = 1; h * f0 < 3400.0; ++h) v += std::sin(h * phase) * 3000.0 / h;
    pcm[n] = static_cast<Sample>(std::clamp(v, -32768.0, 32767.0));
  }
  return pcm;
}

// Port p's caller: keys, speech then keys, silence, or keys with gaps where no audio came.
Pcm callerAudio(int port) {
  Pcm pcm;
  const auto withKeys = [&](const char* keys) {
    dtmf::DtmfGenerator generator;
    generator.queue(keys);
    Pcm tones(kFrames * kFrame_samples / 2);
    generator.generate(tones);
    pcm.insert(pcm.end(), tones.begin(), tones.end());
  };
  switch (port % 4) {
    case 0:
      withKeys(port % 8 == 0 ? "1470" : "#9C*");
      break;
    case 1:
      pcm = speechLike(kFrames * kFrame_samples / 3, static_cast<unsigned>(port));
      withKeys("53");
      break;
    case 2:
      break;
    case 3:
      withKeys("2B6");
      break;
  }
  pcm.resize(kFrames * kFrame_samples, Sample{0});
  return pcm;
}

struct Heard {
  std::size_t frame;
  EngineEvent event;
  bool operator==(const Heard&) const = default;
};

void PrintTo(const Heard& h, std::ostream* os) {
  *os << "frame " << h.frame << ": ";
  PrintTo(h.event, os);
}

// The whole call on every port, with the detectors sharing lanes or each alone.
std::vector<Heard> runCalls(bool together, std::size_t& mostAtOnce) {
  SteppedClock clock;
  RecordingListener listener;
  CountingLanes lanes;
  int made = 0;
  MediaEngine engine(kPorts, clock, listener, [&]() -> std::unique_ptr<DigitDetector> {
    const int port = made++;
    // One port in nine has no in-band detection, one in seven a detector that has no lanes.
    if (port % 9 == 4) return nullptr;
    return std::make_unique<KeyDetector>(together && port % 7 != 3 ? &lanes : nullptr);
  });
  engine.start();
  std::vector<std::shared_ptr<RecordingPortIo>> lines(kPorts);
  std::vector<Pcm> audio(kPorts);
  for (int p = 0; p < kPorts; ++p) audio[static_cast<std::size_t>(p)] = callerAudio(p);
  // Lines attached part-way, some detached before the end; one in five leaves no audio some frames.
  const auto attachAt = [](int p) { return static_cast<std::size_t>(p % 3 == 1 ? p % 29 : 0); };
  const auto detachAt = [](int p) { return p % 5 == 3 ? kFrames - static_cast<std::size_t>(p % 37) : kFrames; };
  const auto gap = [](int p, std::size_t f) { return p % 5 == 1 && f % 11 < 2; };
  std::vector<Heard> heard;
  for (std::size_t f = 0; f < kFrames; ++f) {
    for (int p = 0; p < kPorts; ++p) {
      const auto i = static_cast<std::size_t>(p);
      if (f == attachAt(p)) {
        lines[i] = std::make_shared<RecordingPortIo>();
        engine.attach(p, lines[i]);
      }
      if (f == detachAt(p)) engine.detach(p);
      if (lines[i] && f >= attachAt(p) && f < detachAt(p) && !gap(p, f))
        lines[i]->queueIncoming(Pcm(audio[i].begin() + static_cast<std::ptrdiff_t>(f * kFrame_samples),
                                    audio[i].begin() + static_cast<std::ptrdiff_t>((f + 1) * kFrame_samples)));
    }
    EXPECT_TRUE(clock.step(1));
    for (const auto& event : listener.takeEvents()) heard.push_back({f, event});
  }
  engine.stop();
  mostAtOnce = lanes.mostAtOnce;
  // Ports that wait for their group's detectors are served after those that do not: each port's
  // own events keep their order, and their frame.
  std::stable_sort(heard.begin(), heard.end(), [](const Heard& a, const Heard& b) {
    return a.frame != b.frame ? a.frame < b.frame : a.event.port < b.event.port;
  });
  return heard;
}

TEST(DetectorLanes, EveryPortHearsItsOwnKeysInTheSameFrameAsAlone) {
  std::size_t mostAlone = 0, mostTogether = 0;
  const auto alone = runCalls(false, mostAlone);
  const auto together = runCalls(true, mostTogether);
  EXPECT_EQ(together, alone);
  // The calls do carry keys on many ports, and the engine did hand its detectors over in groups.
  EXPECT_GE(alone.size(), std::size_t{kPorts});
  EXPECT_GT(mostTogether, std::size_t{16});
  EXPECT_LE(mostTogether, DetectorLanes::kMostPorts);
}

}  // namespace
}  // namespace board::media::testing
