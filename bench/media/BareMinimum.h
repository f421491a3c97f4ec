// SPDX-License-Identifier: BSD-3-Clause
// The least that speaking onto a port and recording it can cost: copy the next 160 samples of
// a cached phrase into the frame, and the frame into the port's recording queue. Nothing
// else: no line, no detector, no second channel. Paced by the board's clock on the calling
// thread, with another thread emptying the queues as the recording writer would, so that the
// caches see what they see under the board.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "audio/AudioFormat.h"
#include "line/RingBuffer.h"

namespace bench {

class BareMinimum {
 public:
  BareMinimum(int ports, std::vector<board::PcmPtr> phrases, std::size_t queue_samples);
  ~BareMinimum();
  BareMinimum(const BareMinimum&) = delete;
  BareMinimum& operator=(const BareMinimum&) = delete;

  // Serves every port for `frames` frames, one every 20 ms; the CPU time of each frame.
  std::vector<std::int64_t> run(int frames);

 private:
  struct Port {
    std::size_t phrase = 0;
    std::size_t offset = 0;
    std::unique_ptr<board::line::RingBuffer> queue;
  };
  void frame();
  void drain();

  std::vector<board::PcmPtr> phrases_;
  std::vector<Port> ports_;
  std::array<board::Sample, board::kFrameSamples> frame_{};
  std::atomic<bool> stopping_{false};
  std::thread drainer_;
};

}  // namespace bench
