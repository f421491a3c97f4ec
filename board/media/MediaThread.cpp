// SPDX-License-Identifier: BSD-3-Clause
#include "media/MediaThread.h"

#include "media/PortGroups.h"
#include "media/RealTimePriority.h"

#include <pthread.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>

namespace board::media {

namespace {

constexpr std::size_t kDigitsPerFrame = 16;
constexpr std::size_t kSpareCommands = 64;

class CommandApplier {
 public:
  CommandApplier(std::vector<PortChannel>& ports, int firstPort, const FrameWorks& works)
      : ports_(ports), firstPort_(firstPort), works_(works) {}

  void operator()(AttachCommand& c) const {
    if (c.io) c.io->servedBy(works_);
    at(c.port).attach(std::move(c.io));
  }
  void operator()(DetachCommand& c) const { at(c.port).detach(); }
  void operator()(PlayCommand& c) const { at(c.port).play(std::move(c.request)); }
  void operator()(StopPlayCommand& c) const { at(c.port).stopPlay(); }
  void operator()(DigitCommand& c) const { at(c.port).injectDigit(c.value); }

 private:
  PortChannel& at(int port) const { return ports_[static_cast<std::size_t>(port - firstPort_)]; }
  std::vector<PortChannel>& ports_;
  int firstPort_;
  const FrameWorks& works_;
};

}  // namespace

MediaThread::MediaThread(int firstPort, int portCount, Clock& clock, EngineListener& listener,
                         const DetectorFactory& detectors, const std::vector<FrameWorkFactory>& frameWorks)
    : clock_(clock),
      firstPort_(firstPort),
      frameWorks_(frameWorks),
      commands_(static_cast<std::size_t>(portCount) + kSpareCommands) {
  ports_.reserve(static_cast<std::size_t>(portCount));
  for (int port = firstPort; port < firstPort + portCount; ++port)
    ports_.emplace_back(port, listener, detectors ? detectors() : nullptr);
  batch_.reserve(static_cast<std::size_t>(portCount) + kSpareCommands);
  buffers_.ports.resize(std::min(ports_.size(), DetectorLanes::kMostPorts));
  for (auto& frame : buffers_.ports) frame.digits.reserve(kDigitsPerFrame);
  buffers_.heard.reserve(buffers_.ports.size());
  buffers_.waiting.reserve(buffers_.ports.size());
}

MediaThread::~MediaThread() {
  if (thread_.joinable()) {
    stopClock();
    join();
  }
}

void MediaThread::start() {
  clock_.start();
  thread_ = std::thread([this] { run(); });
}

void MediaThread::stopClock() { clock_.stop(); }

void MediaThread::join() {
  if (thread_.joinable()) thread_.join();
}

void MediaThread::run() {
  // Named, so that a profiler or a benchmark can tell the media threads apart from the rest.
  pthread_setname_np(pthread_self(), "ktx-media");
  (void)tryRealTimePriority();
  // Woken at each deadline, not up to the 50 us later a thread's default timer slack allows.
  prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
  // Made here, so that each is this thread's from its first moment; lines still attached from
  // before a stop hear of the new ones.
  works_.emplace(frameWorks_);
  for (auto& port : ports_) port.servedBy(*works_);
  PortGroups groups(ports_.size());
  while (clock_.waitNextFrame()) {
    applyCommands();
    std::chrono::nanoseconds work{0};
    for (std::size_t g = 0; g < groups.count(); ++g) {
      // A stopped clock returns at once: every port still gets this frame.
      if (g > 0) (void)clock_.waitWithinFrame(groups.offset(g));
      const auto began = std::chrono::steady_clock::now();
      serve(groups.begin(g), groups.begin(g + 1));
      // Before the next command can detach a port: what its line queued goes while the line lives,
      // and a group's packets leave at the group's slot.
      works_->atGroupEnd();
      work += std::chrono::steady_clock::now() - began;
    }
    groups.frameWorked(work);
  }
  // Whatever was asked before stop() still gets its answer.
  applyCommands();
  for (auto& port : ports_) port.shutDown();
  works_->atGroupEnd();
}

void MediaThread::serve(std::size_t begin, std::size_t end) {
  // Only the ports whose detectors hear together wait for the others: a port with no audio, no
  // detector or one of its own is served through at once, in the same frame slot as the next.
  auto& heard = buffers_.heard;
  auto& waiting = buffers_.waiting;
  const DetectorLanes* lanes = nullptr;
  auto finishWaiting = [&] {
    if (lanes != nullptr) lanes->process(heard);
    for (std::size_t i = 0; i < waiting.size(); ++i)
      ports_[waiting[i]].finishFrame(buffers_.ports[i], buffers_.outgoing);
    heard.clear();
    waiting.clear();
    lanes = nullptr;
  };
  for (std::size_t p = begin; p < end; ++p) {
    PortFrame& frame = buffers_.ports[waiting.size()];
    PortChannel& port = ports_[p];
    if (!port.receive(frame)) continue;
    if (DigitDetector* detector = port.detector(); detector != nullptr && !frame.heard.empty()) {
      if (const DetectorLanes* its = detector->lanes(); its != nullptr && (lanes == nullptr || its == lanes)) {
        lanes = its;
        heard.push_back({detector, frame.heard, &frame.digits});
        waiting.push_back(p);
        if (waiting.size() == buffers_.ports.size()) finishWaiting();
        continue;
      }
      detector->process(frame.heard, frame.digits);
    }
    port.finishFrame(frame, buffers_.outgoing);
  }
  finishWaiting();
}

void MediaThread::applyCommands() {
  commands_.takeAll(batch_);
  const CommandApplier apply(ports_, firstPort_, *works_);
  for (auto& command : batch_) std::visit(apply, command);
  batch_.clear();
}

}  // namespace board::media
