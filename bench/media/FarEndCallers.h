// The telephones on the far end of every line, as the far-end server would drive them: each
// caller sends one 20 ms frame every 20 ms (two frames ahead, as the telephone tool does) and
// listens to what the board says. One thread of its own, reaching the lines the way the
// far-end server does.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "audio/AudioFormat.h"
#include "simulated/FarEndLines.h"

namespace bench {

enum class CallerSound {
  QuietLine,  // the caller listens: a quiet line's idle noise, about -60 dBm0
  Talking,    // the caller talks all the time, at a conversational -20 dBm0
};

// A few seconds of it; each caller starts somewhere else in it.
board::Pcm callerAudio(CallerSound sound);

class FarEndCallers {
 public:
  FarEndCallers(board::simulated::FarEndLines& lines, int ports, board::Pcm audio);
  ~FarEndCallers();
  FarEndCallers(const FarEndCallers&) = delete;
  FarEndCallers& operator=(const FarEndCallers&) = delete;

  // Samples the board's lines had no room for.
  std::uint64_t refused_samples() const { return refused_.load(); }
  // Samples the callers heard from the board.
  std::uint64_t heard_samples() const { return heard_.load(); }

 private:
  void run();

  std::vector<std::shared_ptr<board::simulated::FarEndLink>> links_;
  board::Pcm audio_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> refused_{0};
  std::atomic<std::uint64_t> heard_{0};
  std::thread thread_;
};

}  // namespace bench
