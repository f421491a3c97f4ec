// SPDX-License-Identifier: BSD-3-Clause
// The telephones on the far end of every line, as the far-end server would drive them: a caller
// sends one 20 ms frame every 20 ms (two frames ahead, as the telephone tool does), or nothing,
// and may listen to what the board says. One thread of its own, reaching the lines the way the
// far-end server does.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "audio/AudioFormat.h"
#include "farend/FarEndLines.h"

namespace bench {

enum class CallerSound {
  Silent,     // nothing sent: the telephone tool between its keys and files
  QuietLine,  // a quiet line's idle noise, about -60 dBm0, as a line to a telephone carries
  Talking,    // the caller talks all the time, at a conversational -20 dBm0
};

struct Callers {
  const char* description;
  CallerSound sound;
  bool listening;  // they hear the board, the simulated line then carrying its audio to them
};

// A few seconds of it (none for Silent); each caller starts somewhere else in it.
board::Pcm callerAudio(CallerSound sound);

class FarEndCallers {
 public:
  FarEndCallers(board::farend::FarEndLines& lines, int ports, const Callers& callers);
  ~FarEndCallers();
  FarEndCallers(const FarEndCallers&) = delete;
  FarEndCallers& operator=(const FarEndCallers&) = delete;

  // Samples the board's lines had no room for.
  std::uint64_t refused_samples() const { return refused_.load(); }

 private:
  void run();

  std::vector<std::shared_ptr<board::farend::FarEndLink>> links_;
  board::Pcm audio_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> refused_{0};
  std::thread thread_;
};

}  // namespace bench
