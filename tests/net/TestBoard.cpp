// SPDX-License-Identifier: BSD-3-Clause
// A board of its own for tests that need more boards than one process: started with the
// configuration in <folder>/config/kantorix4/kantorix4.conf (its trace in <folder>/state), it
// answers every call, speaks an amount on it, and prints each call and key to stdout, one line
// each, until SIGTERM or SIGINT stops it. Run inside a test network host with `ip netns exec`.
//   ktx_test_board <folder> <stock-signal folder>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "driver/Board.h"

namespace {

using board::driver::ResultCode;

// A ring comes a moment before its port shows as ringing; one that never does (the caller gave
// up) is let go after this many polls.
constexpr int kMostPolls = 100;

struct Ring {
  int port;
  int polls = 0;
};

struct Events : board::driver::BoardEvents {
  std::mutex mutex;
  std::deque<Ring> rings;
  std::deque<std::pair<int, int>> keys;
  void ringDetected(int port) override {
    std::lock_guard lock(mutex);
    rings.push_back({port});
  }
  void digitDetected(int port, int digit) override {
    std::lock_guard lock(mutex);
    keys.emplace_back(port, digit);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "uso: ktx_test_board <pasta> <pasta dos sinais>\n");
    return 2;
  }
  const std::string folder = argv[1];
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  setenv("XDG_STATE_HOME", (folder + "/state").c_str(), 1);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // Taken by sigtimedwait below, on this thread; the board's threads inherit the mask.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  Events events;
  auto environment = board::driver::BoardEnvironment::standard();
  environment.makeSoundOutput = [] { return std::shared_ptr<board::audioio::SoundOutput>(); };
  environment.farEndSocket.clear();
  board::driver::Board board(events, std::move(environment));
  board.loadState({argv[2], folder + "/lib"});
  board.waitUntilStockSigsLoaded();
  if (const auto started = board.startDriver(); started != ResultCode::Ok) {
    std::printf("não iniciou: %s\n", board.describeError(board::driver::toInt(started)).c_str());
    return 1;
  }
  std::printf("iniciou\n");
  const timespec kPoll{0, 10'000'000};
  while (sigtimedwait(&stops, nullptr, &kPoll) < 0) {
    std::deque<Ring> rings;
    std::deque<std::pair<int, int>> keys;
    {
      std::lock_guard lock(events.mutex);
      rings.swap(events.rings);
      keys.swap(events.keys);
    }
    for (auto ring : rings) {
      const int port = ring.port;
      if (board.lines()->line(port).state() != board::line::HookState::Ringing) {
        if (++ring.polls < kMostPolls) {
          std::lock_guard lock(events.mutex);
          events.rings.push_back(ring);
        }
        continue;
      }
      const auto answered = board.answerLine(port, 0);
      std::printf("porta %d atendida: %d\n", port, board::driver::toInt(answered));
      if (answered == ResultCode::Ok) board.play(board::driver::SpeechKind::Currency, port, u"12,34", u"", u"", 0);
    }
    for (const auto& [port, key] : keys) std::printf("porta %d tecla %d\n", port, key);
  }
  board.stopDriver();
  std::printf("parou\n");
  return 0;
}
