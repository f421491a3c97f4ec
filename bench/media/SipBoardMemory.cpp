// SPDX-License-Identifier: BSD-3-Clause
#include "SipBoardMemory.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "CallerAgent.h"
#include "Machine.h"
#include "RingAnswerer.h"
#include "TestCall.h"
#include "driver/Board.h"
#include "support/Ports.h"

namespace bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kCallsPerAgent = 64;
enum Step : char { kGo = 'G', kUp = 'U', kHangUp = 'H' };

void send(int fd, char step) { (void)!::write(fd, &step, 1); }
bool receive(int fd, char expected) {
  char step = 0;
  return ::read(fd, &step, 1) == 1 && step == expected;
}

// The callers' process: every port called, each caller talking (a quiet line's noise) until told.
[[noreturn]] void runCallers(int sipPort, int ports, int toBoard, int fromBoard) {
  if (!receive(fromBoard, kGo)) std::_Exit(1);
  std::vector<std::unique_ptr<ktx::sip_test::CallerAgent>> agents;
  for (int a = 0; a < (ports + kCallsPerAgent - 1) / kCallsPerAgent; ++a)
    agents.push_back(std::make_unique<ktx::sip_test::CallerAgent>());
  std::vector<std::unique_ptr<ktx::sip_test::TestCall>> calls;
  for (int p = 1; p <= ports; ++p)
    calls.push_back(agents[static_cast<std::size_t>((p - 1) / kCallsPerAgent)]->call(
        "sip:porta" + std::to_string(p) + "@127.0.0.1:" + std::to_string(sipPort)));
  for (auto& call : calls) call->waitEstablished(20s);
  std::atomic<bool> stopping{false};
  std::vector<std::thread> talkers;
  for (int p = 0; p < ports; ++p)
    talkers.emplace_back([&, p] {
      std::vector<std::int16_t> noise(board::kSampleRate_hz / 5);
      for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::int16_t>(((i * 7919 + p) % 61) - 30);
      try {
        while (!stopping.load()) calls[static_cast<std::size_t>(p)]->sendAudio(noise, true);
      } catch (const std::exception&) {
      }
    });
  send(toBoard, kUp);
  receive(fromBoard, kHangUp);
  stopping.store(true);
  for (auto& t : talkers) t.join();
  for (auto& call : calls) call->hangUp();
  calls.clear();
  agents.clear();
  std::_Exit(0);
}

struct Figures {
  double resident_kib = 0, heap_kib = 0;
};
Figures look() {
  return {static_cast<double>(resident_bytes()) / 1024.0, static_cast<double>(heapInUse_bytes()) / 1024.0};
}
// The mean of a few looks over a second: a recording's memory comes and goes with its writes.
Figures settled() {
  std::this_thread::sleep_for(500ms);
  Figures sum;
  constexpr int kLooks = 10;
  for (int i = 0; i < kLooks; ++i) {
    const Figures f = look();
    sum.resident_kib += f.resident_kib / kLooks;
    sum.heap_kib += f.heap_kib / kLooks;
    std::this_thread::sleep_for(100ms);
  }
  return sum;
}

// The board's process: its figures go back to the bench through `out`.
[[noreturn]] void runBoard(int ports, bool recorded, int seconds, int out) {
  SipBoardMemory result;
  const fs::path root = fs::temp_directory_path() / ("ktx-bench-sip-memory-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "config" / "kantorix4");
  const int sipPort = testsupport::freeLoopbackPort();
  const auto configure = [&](int n) {
    std::ofstream(root / "config" / "kantorix4" / "kantorix4.conf")
        << "[placa]\nportas = " << n << "\nlinha = sip\n[sip]\nporta = " << sipPort << "\nrtp = 30000-39999\n"
        << "[gravacao]\nativa = " << (recorded ? "sim" : "nao") << "\n";
  };
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  int toBoard[2], fromBoard[2];
  if (::pipe(toBoard) != 0 || ::pipe(fromBoard) != 0) std::_Exit(1);
  const pid_t callers = ::fork();
  if (callers == 0) {
    ::close(toBoard[0]);
    ::close(fromBoard[1]);
    runCallers(sipPort, ports, toBoard[1], fromBoard[0]);
  }
  ::close(toBoard[1]);
  ::close(fromBoard[0]);
  {
    auto env = board::driver::BoardEnvironment::standard();
    env.makeSoundOutput = [] { return std::shared_ptr<board::audioio::SoundOutput>(); };
    env.farEndSocket.clear();
    bench::RingAnswerer answerer;
    board::driver::Board b(answerer, env);
    b.loadState({std::string(KTX_BENCH_STOCKSIGS) + "/", root.string()});
    // One port first, then the board again with all of them: what a port adds.
    configure(1);
    if (b.startDriver() != board::driver::ResultCode::Ok) {
      result.why = b.describeError(board::driver::toInt(board::driver::ResultCode::LineFailure));
    } else {
      const Figures one = settled();
      b.stopDriver();
      configure(ports);
      if (b.startDriver() != board::driver::ResultCode::Ok) {
        result.why = b.describeError(board::driver::toInt(board::driver::ResultCode::LineFailure));
      } else {
        answerer.serve(b);
        const Figures idle = settled();
        send(fromBoard[1], kGo);
        if (receive(toBoard[0], kUp)) {
          std::this_thread::sleep_for(std::chrono::seconds(seconds));
          const Figures calls = settled();
          result = {true,
                    {},
                    one.resident_kib,
                    idle.resident_kib,
                    calls.resident_kib,
                    one.heap_kib,
                    idle.heap_kib,
                    calls.heap_kib,
                    answerer.answered.load()};
        } else {
          result.why = "os chamadores não chegaram a ligar";
        }
      }
    }
    send(fromBoard[1], kHangUp);
    ::waitpid(callers, nullptr, 0);
    b.stopDriver();
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  const std::string why = result.why;
  result.why.clear();
  (void)!::write(out, &result.ok, sizeof result.ok);
  for (double v : {result.start1_kib, result.idle_kib, result.calls_kib, result.heapStart1_kib, result.heapIdle_kib,
                   result.heapCalls_kib})
    (void)!::write(out, &v, sizeof v);
  (void)!::write(out, &result.answered, sizeof result.answered);
  (void)!::write(out, why.data(), why.size());
  std::_Exit(0);
}

}  // namespace

SipBoardMemory measureSipBoard(int ports, bool recorded, int seconds) {
  SipBoardMemory result;
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) return result;
  const pid_t boardProcess = ::fork();
  if (boardProcess == 0) {
    ::close(pipeFd[0]);
    runBoard(ports, recorded, seconds, pipeFd[1]);
  }
  ::close(pipeFd[1]);
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFd[0], buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFd[0]);
  ::waitpid(boardProcess, nullptr, 0);
  const std::size_t fixed = sizeof(bool) + 6 * sizeof(double) + sizeof(int);
  if (bytes.size() < fixed) {
    result.why = "o processo da placa terminou sem dizer nada";
    return result;
  }
  const char* at = bytes.data();
  std::memcpy(&result.ok, at, sizeof(bool));
  at += sizeof(bool);
  for (double* v : {&result.start1_kib, &result.idle_kib, &result.calls_kib, &result.heapStart1_kib,
                    &result.heapIdle_kib, &result.heapCalls_kib}) {
    std::memcpy(v, at, sizeof(double));
    at += sizeof(double);
  }
  std::memcpy(&result.answered, at, sizeof(int));
  result.why.assign(bytes.begin() + static_cast<long>(fixed), bytes.end());
  return result;
}

}  // namespace bench
