// SPDX-License-Identifier: BSD-3-Clause
// One media thread: a clock of its own and the ports given to it, served one frame per tick, in
// groups spread over the frame when there are many.
// Commands for its ports are queued from any thread and applied at the start of its next frame,
// so ports on other media threads never wait for it, nor it for them.
#pragma once

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "media/Clock.h"
#include "media/CommandQueue.h"
#include "media/DigitDetector.h"
#include "media/EngineCommand.h"
#include "media/EngineListener.h"
#include "media/FrameWork.h"
#include "media/PortChannel.h"

namespace board::media {

class MediaThread {
 public:
  // Serves the engine's ports firstPort..firstPort+portCount-1; a command's port is the engine's.
  MediaThread(int firstPort, int portCount, Clock& clock, EngineListener& listener, const DetectorFactory& detectors,
              const std::vector<FrameWorkFactory>& frameWorks);
  ~MediaThread();
  MediaThread(const MediaThread&) = delete;
  MediaThread& operator=(const MediaThread&) = delete;

  void start();
  // Stops the clock; join() then waits for the thread to answer what is queued and end.
  void stopClock();
  void join();
  bool isCurrentThread() const { return thread_.get_id() == std::this_thread::get_id(); }

  void push(EngineCommand&& command) { commands_.push(std::move(command)); }

 private:
  void run();
  void applyCommands();
  // Ports [begin, end): each one's audio received, their detectors run (together where they
  // can be), then each one's keys reported and its frame sent.
  void serve(std::size_t begin, std::size_t end);

  Clock& clock_;
  int firstPort_;
  const std::vector<FrameWorkFactory>& frameWorks_;  // the engine's, fixed once it starts
  std::optional<FrameWorks> works_;                  // made by the thread as it starts
  std::vector<PortChannel> ports_;
  CommandQueue commands_;
  std::vector<EngineCommand> batch_;
  FrameBuffers buffers_;
  std::thread thread_;
};

}  // namespace board::media
