// SPDX-License-Identifier: BSD-3-Clause
// The least that serving a port can cost, paced by the board's clock on the calling thread, with
// the product's own ring buffers: another thread plays the callers (a frame in every 20 ms, two
// ahead, what the board says taken out) and another empties the recording queues as the
// recording writer would, so that the caches see what they see under the board.
//  - LikeTheBoard, the board's work in the callers' mode and nothing more: take in the frame
//    that came (read where it lies), detect nothing, record both halves (a mark and what was
//    heard, then what was sent), send the next 160 samples of a cached phrase from where they
//    lie, onto the line when the caller listens.
//  - CopyOnly, the older and smaller yardstick: copy the phrase into the frame and the frame
//    into the recording queue; no line, no second half.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "FarEndCallers.h"
#include "audio/AudioFormat.h"
#include "audioio/RingBuffer.h"

namespace bench {

enum class BareWork { LikeTheBoard, CopyOnly };

class BareMinimum {
 public:
  BareMinimum(int ports, std::vector<board::PcmPtr> phrases, std::size_t queue_samples, const Callers& callers);
  ~BareMinimum();
  BareMinimum(const BareMinimum&) = delete;
  BareMinimum& operator=(const BareMinimum&) = delete;

  // Serves every port for `frames` frames, one every 20 ms; the CPU time of each frame.
  std::vector<std::int64_t> run(int frames, BareWork work);

 private:
  struct Port {
    std::size_t phrase = 0;
    std::size_t offset = 0;
    std::unique_ptr<board::audioio::RingBuffer> incoming, outgoing, recording;
  };
  void frameLikeTheBoard();
  void frameCopyOnly();
  // The phrase's next frame where it lies, or composed in frame_ where it runs into the next.
  std::span<const board::Sample> nextSpoken(Port& port);
  void drainRecordings();
  void playCallers();

  std::vector<board::PcmPtr> phrases_;
  board::Pcm callerAudio_;
  bool listening_;
  std::vector<Port> ports_;
  std::array<board::Sample, board::kFrame_samples> frame_{};
  std::array<board::Sample, board::kFrame_samples> heard_{};
  std::atomic<bool> stopping_{false};
  std::thread drainer_;
  std::thread callers_;
};

}  // namespace bench
