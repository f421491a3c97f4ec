// SPDX-License-Identifier: BSD-3-Clause
#include "media/MediaEngine.h"

#include "media/MediaError.h"
#include "media/RealTimePriority.h"

#include <pthread.h>
#include <sys/prctl.h>

namespace board::media {

namespace {

constexpr std::size_t kDigitsPerFrame = 16;
constexpr std::size_t kSpareCommands = 64;
constexpr int kDigitValues = static_cast<int>(kDtmfSymbols.size());
constexpr DtmfMask kAllDigits = (1u << kDigitValues) - 1u;

class CommandApplier {
 public:
  explicit CommandApplier(std::vector<PortChannel>& ports) : ports_(ports) {}

  void operator()(AttachCommand& c) const { at(c.port).attach(std::move(c.io)); }
  void operator()(DetachCommand& c) const { at(c.port).detach(); }
  void operator()(PlayCommand& c) const { at(c.port).play(std::move(c.request)); }
  void operator()(StopPlayCommand& c) const { at(c.port).stopPlay(); }
  void operator()(DigitCommand& c) const { at(c.port).injectDigit(c.value); }

 private:
  PortChannel& at(int port) const { return ports_[static_cast<std::size_t>(port)]; }
  std::vector<PortChannel>& ports_;
};

int checkedPortCount(int portCount) {
  if (portCount < 0) throw MediaError(MediaErrc::BadPortCount);
  return portCount;
}

}  // namespace

MediaEngine::MediaEngine(int portCount, Clock& clock, EngineListener& listener, DetectorFactory detectors)
    : clock_(clock), commands_(static_cast<std::size_t>(checkedPortCount(portCount)) + kSpareCommands) {
  ports_.reserve(static_cast<std::size_t>(portCount));
  for (int port = 0; port < portCount; ++port)
    ports_.emplace_back(port, listener, detectors ? detectors() : nullptr);
  batch_.reserve(static_cast<std::size_t>(portCount) + kSpareCommands);
  buffers_.digits.reserve(kDigitsPerFrame);
}

MediaEngine::~MediaEngine() { stop(); }

void MediaEngine::start() {
  std::lock_guard lock(lifecycle_);
  if (thread_.joinable()) return;
  clock_.start();
  thread_ = std::thread([this] { run(); });
  running_ = true;
}

void MediaEngine::stop() {
  std::lock_guard lock(lifecycle_);
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) throw MediaError(MediaErrc::StopFromMediaThread);
  clock_.stop();
  thread_.join();
  running_ = false;
}

void MediaEngine::attach(int port, std::shared_ptr<PortIo> io) {
  checkPort(port);
  if (!io) throw MediaError(MediaErrc::MissingPortIo);
  commands_.push(AttachCommand{port, std::move(io)});
}

void MediaEngine::detach(int port) {
  checkPort(port);
  commands_.push(DetachCommand{port});
}

void MediaEngine::play(int port, PlayRequest request) {
  checkPort(port);
  if ((request.terminationDigits & ~kAllDigits) != 0) throw MediaError(MediaErrc::BadTerminationDigits);
  commands_.push(PlayCommand{port, std::move(request)});
}

void MediaEngine::stopPlay(int port) {
  checkPort(port);
  commands_.push(StopPlayCommand{port});
}

void MediaEngine::injectDigit(int port, int value) {
  checkPort(port);
  if (value < 0 || value >= kDigitValues) throw MediaError(MediaErrc::DigitOutOfRange);
  commands_.push(DigitCommand{port, value});
}

void MediaEngine::checkPort(int port) const {
  if (port < 0 || port >= portCount()) throw MediaError(MediaErrc::PortOutOfRange);
}

void MediaEngine::run() {
  // Named, so that a profiler or a benchmark can tell the media thread apart.
  pthread_setname_np(pthread_self(), "ktx-media");
  (void)tryRealTimePriority();
  // Woken at each deadline, not up to the 50 us later a thread's default timer slack allows.
  prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
  while (clock_.waitNextFrame()) {
    applyCommands();
    for (auto& port : ports_) port.processFrame(buffers_);
  }
  // Whatever was asked before stop() still gets its answer.
  applyCommands();
  for (auto& port : ports_) port.shutDown();
}

void MediaEngine::applyCommands() {
  commands_.takeAll(batch_);
  const CommandApplier apply(ports_);
  for (auto& command : batch_) std::visit(apply, command);
  batch_.clear();
}

}  // namespace board::media
