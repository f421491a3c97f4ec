// SPDX-License-Identifier: BSD-3-Clause
#include "BareMinimum.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "TimedClock.h"
#include "media/RealClock.h"

namespace bench {

namespace {
constexpr auto kDrainPeriod = std::chrono::milliseconds(50);  // the recording writer's
}

BareMinimum::BareMinimum(int ports, std::vector<board::PcmPtr> phrases, std::size_t queue_samples)
    : phrases_(std::move(phrases)) {
  ports_.resize(static_cast<std::size_t>(ports));
  for (std::size_t p = 0; p < ports_.size(); ++p) {
    ports_[p].phrase = (p * 7919) % phrases_.size();
    ports_[p].queue = std::make_unique<board::line::RingBuffer>(queue_samples);
  }
  drainer_ = std::thread([this] { drain(); });
}

BareMinimum::~BareMinimum() {
  stopping_.store(true);
  drainer_.join();
}

std::vector<std::int64_t> BareMinimum::run(int frames) {
  board::media::RealClock clock;
  clock.start();
  std::vector<std::int64_t> cpu_ns;
  cpu_ns.reserve(static_cast<std::size_t>(frames));
  for (int f = 0; f < frames && clock.waitNextFrame(); ++f) {
    const auto before = threadCpu_ns();
    frame();
    cpu_ns.push_back(threadCpu_ns() - before);
  }
  return cpu_ns;
}

void BareMinimum::frame() {
  for (auto& port : ports_) {
    std::size_t written = 0;
    while (written < frame_.size()) {
      const board::Pcm& clip = *phrases_[port.phrase];
      const std::size_t n = std::min(clip.size() - port.offset, frame_.size() - written);
      std::copy_n(clip.data() + port.offset, n, frame_.data() + written);
      written += n;
      port.offset += n;
      if (port.offset == clip.size()) {
        port.offset = 0;
        port.phrase = (port.phrase + 1) % phrases_.size();
      }
    }
    port.queue->push(frame_);
  }
}

void BareMinimum::drain() {
  std::array<board::Sample, 8 * board::kFrameSamples> chunk{};
  while (!stopping_.load()) {
    std::this_thread::sleep_for(kDrainPeriod);
    for (auto& port : ports_)
      while (port.queue->pop(chunk) > 0) {
      }
  }
}

}  // namespace bench
