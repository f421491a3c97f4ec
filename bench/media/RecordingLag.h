// SPDX-License-Identifier: BSD-3-Clause
// How far behind its call a recording's file falls: the audio the line has sent, less what the
// disk writer has put in the file so far. Looked at every 2 ms on a spread of the ports (the
// writer serves the calls in turn, so the last ones in a pass lag most), from outside the board.
// Also the CPU the writer's threads spend meanwhile, as the kernel counts it, and how it splits
// between the threads' own code and the kernel's (mostly the file system's write path).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CpuModeSampler.h"
#include "driver/Board.h"

namespace bench {

class RecordingLag {
 public:
  // `sampleWriter`: the writer's kernel share sampled on its CPU clock, which costs it time.
  RecordingLag(board::driver::Board& board, int ports, int watched, bool sampleWriter = false);
  ~RecordingLag();
  RecordingLag(const RecordingLag&) = delete;
  RecordingLag& operator=(const RecordingLag&) = delete;

  // The worst seen so far, in ms of audio.
  double worst_ms() const { return static_cast<double>(worst_samples_.load()) * 1000.0 / board::kSampleRate_hz; }
  // CPU time of the recording writer's threads since this began; negative when it was not found.
  double writerCpu_ms() const;
  // Of it, the share spent in the kernel (0..1), sampled on the threads' own CPU clock, or where
  // that cannot be, from their tick-sampled user and system times; negative when not known.
  double writerKernelShare() const;
  // Whether that share was sampled (else: ticks).
  bool writerSampled() const { return sampler_ && sampler_->sampling(); }

 private:
  struct Watched {
    std::shared_ptr<board::line::CallSession> session;
    std::filesystem::path file;
  };
  void run();
  // The thread's time on a CPU so far, or -1.
  std::int64_t writerCpuSoFar_ns() const;
  // The threads' user and system clock ticks so far (proc(5): utime, stime).
  struct Ticks {
    std::int64_t user = 0, system = 0;
  };
  Ticks writerTicksSoFar() const;

  std::vector<Watched> watched_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::int64_t> worst_samples_{0};
  std::vector<std::filesystem::path> writerSchedstats_;
  std::int64_t writerCpuAtStart_ns_ = -1;
  Ticks writerTicksAtStart_;
  std::unique_ptr<CpuModeSampler> sampler_;
  mutable std::mutex samplerMutex_;
  std::thread thread_;
};

}  // namespace bench
