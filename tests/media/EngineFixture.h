// SPDX-License-Identifier: BSD-3-Clause
// An engine on a stepped clock with port 0 attached to a recording line.
#pragma once

#include <gtest/gtest.h>

#include "fakes/RecordingListener.h"
#include "fakes/RecordingPortIo.h"
#include "fakes/ScriptedDetector.h"
#include "fakes/TestClips.h"
#include "media/MediaEngine.h"
#include "media/SteppedClock.h"

namespace board::media::testing {

// Runs a four-port engine that advances only when a test calls step(), so tests can check events
// and audio frame by frame. Commands given between steps take effect in the next frame; what port
// 0 sends ends up in line and what the engine reports in listener. The engine is declared after
// the clock, listener and detector list it uses, so it is built after them and destroyed before
// them.
class EngineFixture : public ::testing::Test {
 protected:
  static constexpr int kPorts = 4;

  void SetUp() override {
    engine.start();
    engine.attach(0, line);
  }

  // A failed assertion here only returns from step(); the test itself runs on.
  void step(int frames = 1) { ASSERT_TRUE(clock.step(frames)) << "engine did not run " << frames << " frame(s)"; }

  // Detectors are found by creation order, which has to match port order.
  ScriptedDetector& detector(int port) { return *detectors[static_cast<std::size_t>(port)]; }

  SteppedClock clock;
  RecordingListener listener;
  std::vector<ScriptedDetector*> detectors;
  MediaEngine engine{kPorts, clock, listener, [this] {
                       auto d = std::make_unique<ScriptedDetector>();
                       // The engine owns the detector; the raw pointer is good only while the
                       // engine keeps it.
                       detectors.push_back(d.get());
                       return d;
                     }};
  std::shared_ptr<RecordingPortIo> line = std::make_shared<RecordingPortIo>();
};

inline Pcm silenceOf(std::size_t samples) { return Pcm(samples, Sample{0}); }

// Nothing is bounds-checked: from + count must not exceed the size of pcm.
inline Pcm slice(const Pcm& pcm, std::size_t from, std::size_t count) {
  return Pcm(pcm.begin() + static_cast<std::ptrdiff_t>(from), pcm.begin() + static_cast<std::ptrdiff_t>(from + count));
}

}  // namespace board::media::testing
