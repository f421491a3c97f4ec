// SPDX-License-Identifier: BSD-3-Clause
// The board as the product builds it, under load: its own simulated lines, in-band key
// detector, call recording on a disk folder and wall clock (timed, see TimedClock), with a
// caller on every port and every port speaking a long play list of its own.
// All of it in a temporary folder of its own, removed at the end.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FarEndCallers.h"
#include "TimedClock.h"
#include "driver/Board.h"

namespace bench {

class LoadedBoard : private board::driver::BoardEvents {
 public:
  // recordings: where calls are recorded; empty: in the temporary folder.
  explicit LoadedBoard(std::filesystem::path recordings = {});
  ~LoadedBoard() override;
  LoadedBoard(const LoadedBoard&) = delete;
  LoadedBoard& operator=(const LoadedBoard&) = delete;

  // Starts the board with `ports` lines on `mediaThreads` media threads, its frames timed into
  // `log`, and `recordingSettings` (lines of [gravacao]) besides its own; false with the reason.
  bool start(int ports, int mediaThreads, std::shared_ptr<FrameLog> log, std::string& why,
             const std::string& recordingSettings = {});
  // Every port rings and is answered, so recorded.
  void answerAll();
  // A caller on every port.
  void startCallers(const Callers& callers);
  // Each port gets a play list of its own and starts it; the starts spread over `stagger_frames`.
  void speak(int stagger_frames);
  // Hangs up, stops the board and removes the recordings.
  void stop();

  board::driver::Board& board() { return board_; }
  int ports() const { return ports_; }
  const FarEndCallers* callers() const { return callers_.get(); }
  // The stock-signal clips the lists are spoken with.
  std::vector<board::PcmPtr> phrases() const;
  const std::filesystem::path& recordingFolder() const { return recordings_; }

 private:
  void ringDetected(int) override {}
  void digitDetected(int, int) override {}

  std::filesystem::path root_;
  std::filesystem::path recordings_;
  std::shared_ptr<FrameLog> log_;
  board::driver::Board board_;
  std::unique_ptr<FarEndCallers> callers_;
  int ports_ = 0;
};

}  // namespace bench
