// SPDX-License-Identifier: BSD-3-Clause
// What the engine reports, called on the port's media thread, so from several threads at once
// when the engine has several; the board forwards it where it needs to go. Must not throw,
// block for long, or stop the engine.
#pragma once

#include <cstdint>

namespace board::media {

enum class PlayEnd {
  Completed,   // every segment was sent
  Terminated,  // a termination key was heard
  Replaced,    // a newer play took the port
  Stopped,     // stopPlay, detach, engine stop, or the port was not attached
  Failed,      // a clip it waited for could not be decoded
};

class EngineListener {
 public:
  virtual ~EngineListener() = default;
  virtual void onDigit(int port, int value) = 0;
  virtual void onPlayFinished(int port, std::uint64_t playId, PlayEnd how) = 0;
};

}  // namespace board::media
