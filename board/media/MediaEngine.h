// SPDX-License-Identifier: BSD-3-Clause
// The board's media engine: one thread serves every port, one 20 ms frame per clock tick.
// Calls from other threads are validated, queued and return at once; the media thread
// applies them at the start of the next frame, so a play's first frame goes out within
// one frame period. Listener calls come on the media thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/Clock.h"
#include "media/CommandQueue.h"
#include "media/DigitDetector.h"
#include "media/EngineListener.h"
#include "media/PlayRequest.h"
#include "media/PortChannel.h"
#include "media/PortIo.h"

namespace board::media {

class MediaEngine {
 public:
  // Ports are 0..portCount-1. The clock and the listener must outlive the engine.
  MediaEngine(int portCount, Clock& clock, EngineListener& listener, DetectorFactory detectors = {});
  ~MediaEngine();
  MediaEngine(const MediaEngine&) = delete;
  MediaEngine& operator=(const MediaEngine&) = delete;

  // Idempotent. stop() applies what is still queued, ends every play with Stopped, and
  // joins the media thread; attached lines stay attached for a later start().
  void start();
  void stop();
  bool running() const { return running_; }
  int portCount() const { return static_cast<int>(ports_.size()); }

  // From any thread; a bad argument throws MediaError and queues nothing.
  // The port is served (incoming read, keys detected, a frame sent every tick, silence
  // when idle) only while attached. Attaching an attached port swaps its line.
  void attach(int port, std::shared_ptr<PortIo> io);
  // Ends the play with Stopped, sends nothing more, forgets any tone in progress.
  void detach(int port);
  // Replaces what plays there (Replaced); on a port not attached it ends at once, Stopped.
  // A play cut mid-clip (replaced, stopped, terminated) fades out over kCutRamp_samples at
  // the start of the frame that cuts it; a replacing play follows the fade sample for sample.
  void play(int port, PlayRequest request);
  void stopPlay(int port);
  // As if the detector had heard the key (0-15) at the next frame.
  void injectDigit(int port, int value);

 private:
  void run();
  void applyCommands();
  void checkPort(int port) const;

  Clock& clock_;
  std::vector<PortChannel> ports_;
  CommandQueue commands_;
  std::vector<EngineCommand> batch_;
  FrameBuffers buffers_;
  std::mutex lifecycle_;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace board::media
