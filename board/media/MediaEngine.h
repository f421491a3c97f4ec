// SPDX-License-Identifier: BSD-3-Clause
// The board's media engine: its ports spread over one or more media threads, each serving its
// own ports one 20 ms frame per tick of its own clock. Calls from other threads are validated,
// queued to the port's thread and return at once; that thread applies them at the start of its
// next frame, so a play's first frame goes out within one frame period. Listener calls come on
// the port's media thread, so on several threads at once when there are several.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "media/Clock.h"
#include "media/DigitDetector.h"
#include "media/EngineListener.h"
#include "media/MediaThread.h"
#include "media/PlayRequest.h"
#include "media/PortIo.h"

namespace board::media {

class MediaEngine {
 public:
  // Ports are 0..portCount-1, all on one media thread. The clock and the listener must outlive
  // the engine.
  MediaEngine(int portCount, Clock& clock, EngineListener& listener, DetectorFactory detectors = {});
  // One media thread per clock (at least one), each with an equal share of the ports in a
  // block of consecutive ports: 0.. on the first clock's thread, and so on.
  MediaEngine(int portCount, std::span<Clock* const> clocks, EngineListener& listener, DetectorFactory detectors = {});
  ~MediaEngine();
  MediaEngine(const MediaEngine&) = delete;
  MediaEngine& operator=(const MediaEngine&) = delete;

  // Idempotent. stop() applies what is still queued, ends every play with Stopped, and
  // joins the media threads; attached lines stay attached for a later start().
  void start();
  void stop();
  // Before start(): each media thread makes a work of this kind for itself as it starts and runs
  // it after each group of ports it serves (media/FrameWork.h).
  void addFrameWork(FrameWorkFactory factory);
  bool running() const { return running_; }
  int portCount() const { return static_cast<int>(owners_.size()); }
  int threadCount() const { return static_cast<int>(threads_.size()); }
  // The media thread (0..threadCount()-1) that serves the port.
  int threadOf(int port) const;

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
  void checkPort(int port) const;
  void push(int port, EngineCommand&& command);

  std::vector<FrameWorkFactory> frameWorks_;  // the threads read it as they start
  std::vector<std::unique_ptr<MediaThread>> threads_;
  std::vector<int> owners_;  // each port's index in threads_
  std::mutex lifecycle_;
  std::atomic<bool> running_{false};
};

}  // namespace board::media
