// SPDX-License-Identifier: BSD-3-Clause
#include "media/MediaEngine.h"

#include <algorithm>
#include <array>

#include "media/MediaError.h"

namespace board::media {

namespace {

// Checks each request on the caller's thread, then queues it to the one media thread that owns the
// port. The constructor fixes that ownership for good, so push reads owners_ without a lock. start
// and stop take turns under lifecycle_, while requests never touch that mutex and are queued even
// when the engine is not running.
constexpr int kDigitValues = static_cast<int>(kDtmfSymbols.size());
// One bit per key value: 16 symbols would give 0xFFFF, and play refuses a request with a higher
// bit set.
constexpr DtmfMask kAllDigits = (1u << kDigitValues) - 1u;

int checkedPortCount(int portCount) {
  if (portCount < 0) throw MediaError(MediaErrc::BadPortCount);
  return portCount;
}

std::span<Clock* const> checkedClocks(std::span<Clock* const> clocks) {
  if (clocks.empty() || std::ranges::find(clocks, nullptr) != clocks.end()) throw MediaError(MediaErrc::MissingClock);
  return clocks;
}

}  // namespace

// The one-element array is a temporary, but it lives until the delegated constructor returns, and
// that one keeps only the clock pointers' targets.
MediaEngine::MediaEngine(int portCount, Clock& clock, EngineListener& listener, DetectorFactory detectors)
    : MediaEngine(portCount, std::span<Clock* const>(std::array<Clock*, 1>{&clock}), listener, std::move(detectors)) {}

MediaEngine::MediaEngine(int portCount, std::span<Clock* const> clocks, EngineListener& listener,
                         DetectorFactory detectors) {
  checkedPortCount(portCount);
  checkedClocks(clocks);
  const int threads = static_cast<int>(clocks.size());
  owners_.reserve(static_cast<std::size_t>(portCount));
  threads_.reserve(clocks.size());
  // The first portCount % threads threads take one port more than the others.
  int first = 0;
  for (int t = 0; t < threads; ++t) {
    const int count = portCount / threads + (t < portCount % threads ? 1 : 0);
    threads_.push_back(std::make_unique<MediaThread>(first, count, *clocks[static_cast<std::size_t>(t)], listener,
                                                     detectors, frameWorks_));
    owners_.insert(owners_.end(), static_cast<std::size_t>(count), t);
    first += count;
  }
}

MediaEngine::~MediaEngine() { stop(); }

void MediaEngine::addFrameWork(FrameWorkFactory factory) {
  std::lock_guard lock(lifecycle_);
  if (running_) throw MediaError(MediaErrc::WorkAfterStart);
  frameWorks_.push_back(factory);
}

void MediaEngine::start() {
  std::lock_guard lock(lifecycle_);
  // A second start must not reach the threads: assigning to a std::thread that is still joinable
  // ends the process.
  if (running_) return;
  for (auto& thread : threads_) thread->start();
  running_ = true;
}

void MediaEngine::stop() {
  std::lock_guard lock(lifecycle_);
  if (!running_) return;
  // A thread cannot join itself, so a stop from a listener call is refused. All threads are
  // checked before any clock stops, so the throw leaves the engine running as it was.
  for (const auto& thread : threads_)
    if (thread->isCurrentThread()) throw MediaError(MediaErrc::StopFromMediaThread);
  // Every clock first, so that the threads wind down side by side.
  for (auto& thread : threads_) thread->stopClock();
  for (auto& thread : threads_) thread->join();
  running_ = false;
}

int MediaEngine::threadOf(int port) const {
  checkPort(port);
  return owners_[static_cast<std::size_t>(port)];
}

// Callers must have checked the port, as both lookups here are unchecked.
void MediaEngine::push(int port, EngineCommand&& command) {
  threads_[static_cast<std::size_t>(owners_[static_cast<std::size_t>(port)])]->push(std::move(command));
}

void MediaEngine::attach(int port, std::shared_ptr<PortIo> io) {
  checkPort(port);
  if (!io) throw MediaError(MediaErrc::MissingPortIo);
  push(port, AttachCommand{port, std::move(io)});
}

void MediaEngine::detach(int port) {
  checkPort(port);
  push(port, DetachCommand{port});
}

void MediaEngine::play(int port, PlayRequest request) {
  checkPort(port);
  if ((request.terminationDigits & ~kAllDigits) != 0) throw MediaError(MediaErrc::BadTerminationDigits);
  push(port, PlayCommand{port, std::move(request)});
}

void MediaEngine::stopPlay(int port) {
  checkPort(port);
  push(port, StopPlayCommand{port});
}

void MediaEngine::injectDigit(int port, int value) {
  checkPort(port);
  if (value < 0 || value >= kDigitValues) throw MediaError(MediaErrc::DigitOutOfRange);
  push(port, DigitCommand{port, value});
}

void MediaEngine::checkPort(int port) const {
  if (port < 0 || port >= portCount()) throw MediaError(MediaErrc::PortOutOfRange);
}

}  // namespace board::media
