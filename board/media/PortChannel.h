// SPDX-License-Identifier: BSD-3-Clause
// One port as the media thread sees it: its line, its detector, what it is playing.
// Per frame: receive, detect, terminate, produce, send, in that order.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "media/DigitDetector.h"
#include "media/EngineListener.h"
#include "media/FadeOut.h"
#include "media/PlayCursor.h"
#include "media/PortIo.h"
#include "media/SilentFrame.h"

namespace board::media {

// One port's part of a frame while its group is served: the audio its line lent (or left in
// `incoming`) and the keys of the frame.
struct PortFrame {
  std::array<Sample, kFrame_samples> incoming{};
  std::span<const Sample> heard;
  std::vector<int> digits;
};

// Scratch shared by all ports: a group's are served a few dozen at a time on the same thread.
struct FrameBuffers {
  std::array<Sample, kFrame_samples> outgoing{};
  std::vector<PortFrame> ports;
  // The ports waiting for their detectors to hear together, and what they heard.
  std::vector<DetectorLanes::Heard> heard;
  std::vector<std::size_t> waiting;
};

// Starts a cache line, with what every frame touches first: at each frame the media thread
// finds every port cold, and each line it fetches costs a round trip to memory.
class alignas(64) PortChannel {
 public:
  PortChannel(int port, EngineListener& listener, std::unique_ptr<DigitDetector> detector);

  void attach(std::shared_ptr<PortIo> io);
  // The thread that serves it made its works afresh (a start after a stop): the line hears of them.
  void servedBy(const FrameWorks& works) {
    if (io_) io_->servedBy(works);
  }
  void detach();
  void play(PlayRequest&& request);
  void stopPlay();
  void injectDigit(int value);
  // The engine is stopping: end the play at once; the line stays attached.
  void shutDown();

  // A frame in two steps, so that a group's detectors can hear their frames together between
  // them. receive() takes the injected keys and the line's audio, false with no line attached;
  // finishFrame() reports the keys, then produces and sends.
  bool receive(PortFrame& frame);
  DigitDetector* detector() const { return detector_.get(); }
  void finishFrame(PortFrame& frame, std::span<Sample> outgoingScratch);

 private:
  void reportDigits(const std::vector<int>& digits);
  // This frame's audio: where it lies in the play, or composed in `scratch`.
  std::span<const Sample> outgoingFrame(std::span<Sample> scratch);
  void endPlay(PlayEnd how, bool rampOut);

  std::shared_ptr<PortIo> io_;
  std::unique_ptr<DigitDetector> detector_;
  PlayCursor play_;
  std::size_t rampOutCount_ = 0;
  std::vector<int> injectedDigits_;
  EngineListener* listener_;
  int port_;
  // A cut play's faded last samples, sent at the start of the same frame.
  std::array<Sample, kCutRamp_samples> rampOut_{};
};

}  // namespace board::media
