// SPDX-License-Identifier: BSD-3-Clause
#include "FarEndCallers.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <span>

#include "SpeechLikeNoise.h"

namespace bench {

namespace {

using board::Pcm;
using board::Sample;

// Makes one clip of caller audio and plays it into every line from a single thread, paced by the
// wall clock. The constructor fills audio_ and links_ before starting run(), which then reads both
// without a lock, as nothing changes them while the thread lives. The destructor joins that thread
// before it turns listening off.
constexpr std::size_t kAudio_samples = board::samplesForMs(4'000);
constexpr std::size_t kLead_frames = 2;

Sample clamped(double v) { return static_cast<Sample>(std::clamp(std::lround(v), -32768L, 32767L)); }

Pcm quietLine() {
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0.0, rmsForLevel(-60.0));
  Pcm out(kAudio_samples);
  for (auto& s : out) s = clamped(noise(random));
  return out;
}

}  // namespace

Pcm callerAudio(CallerSound sound) {
  switch (sound) {
    case CallerSound::Silent:
      return {};
    case CallerSound::QuietLine:
      return quietLine();
    case CallerSound::Talking:
      return speechLikeTalk(kAudio_samples, -20.0);  // a talker's level
  }
  return {};
}

FarEndCallers::FarEndCallers(board::farend::FarEndLines& lines, int ports, const Callers& callers)
    : audio_(callerAudio(callers.sound)) {
  for (int port = 1; port <= ports; ++port) {
    links_.push_back(lines.link(port));
    links_.back()->listen(callers.listening);
  }
  thread_ = std::thread([this] { run(); });
}

FarEndCallers::~FarEndCallers() {
  stopping_.store(true);
  thread_.join();
  for (const auto& link : links_) link->listen(false);
}

void FarEndCallers::run() {
  const std::size_t frame = board::kFrame_samples;
  const std::size_t places = audio_.size() / frame;
  std::array<Sample, 4 * board::kFrame_samples> heard{};
  auto due = std::chrono::steady_clock::now();
  std::uint64_t framesSent = 0;
  for (std::uint64_t tick = 0; !stopping_.load(); ++tick) {
    // The first tick sends three frames and later ones one, so each line stays two frames ahead
    // and a late wake-up leaves no gap.
    const std::uint64_t frames = tick == 0 ? kLead_frames + 1 : 1;
    for (std::size_t i = 0; i < links_.size(); ++i) {
      auto& link = *links_[i];
      for (std::uint64_t f = 0; f < frames && places > 0; ++f) {
        // With 20 ms frames the 4 s clip has 200 places: link 1 starts at 7919 % 200 = 119 and
        // link 2 at 38, so neighbours don't send the same audio together.
        const std::size_t place = (i * 7919 + framesSent + f) % places;
        const auto sent = link.sendToBoard(std::span<const Sample>(audio_).subspan(place * frame, frame));
        refused_.fetch_add(frame - sent, std::memory_order_relaxed);
      }
      // Drained even for callers that send nothing, until the link has no more to give.
      while (link.takeFromBoard(heard) > 0) {
      }
    }
    framesSent += frames;
    due += std::chrono::milliseconds(board::kFrame_ms);
    // Sleeping until an absolute time keeps one late tick from delaying all later ones.
    std::this_thread::sleep_until(due);
  }
}

}  // namespace bench
