// SPDX-License-Identifier: BSD-3-Clause
#include "KernelFloor.h"

#include <netinet/in.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "audio/AudioFormat.h"
#include "media/RealTimePriority.h"

namespace bench {
namespace {

// The length of a run in ticks: at 20 ms a tick, 250 of them last 5 s.
constexpr int kFrames = 250;
constexpr int kCallsPerFarThread = 25;  // as the callers' agents hold them
constexpr std::size_t kPacket_bytes = 172;
using namespace std::chrono_literals;
constexpr auto kFrame = std::chrono::milliseconds(board::kFrame_ms);

// The clock covers the calling thread alone and stands still while it sleeps or blocks, so each
// measured thread must read it for itself.
double threadCpu_s() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A tid of 0 means the calling thread. The result is dropped, so a refused set leaves the thread
// on the CPUs it had.
void pin(pid_t tid, const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) CPU_SET(cpu, &set);
  ::sched_setaffinity(tid, sizeof set, &set);
}

long voluntarySwitches() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

int boundSocket() {
  // Non-blocking, because the draining loop in receive ends on the failed recv of an empty socket.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // The port stays 0, so bind picks a free one, which connectTo reads back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  return fd;
}

// The peer must already be bound, or there is no port to find. Connecting fixes the destination,
// so a plain send is enough later.
void connectTo(int fd, int peer) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(peer, reinterpret_cast<sockaddr*>(&address), &length);
  ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
}

int pollOver(const std::vector<int>& fds, std::size_t first, std::size_t last) {
  const int poll = ::epoll_create1(EPOLL_CLOEXEC);
  for (std::size_t i = first; i < last; ++i) {
    epoll_event event{};
    event.events = EPOLLIN;  // level-triggered: a packet left behind wakes the next wait
    // The index counts from the start of fds, not from first, so receive must be given the same
    // whole vector.
    event.data.u32 = static_cast<std::uint32_t>(i);
    ::epoll_ctl(poll, EPOLL_CTL_ADD, fds[i], &event);
  }
  return poll;
}

// Reads what `poll` reports, one recv a ready socket (or until EAGAIN when `drain`), until `done`
// and nothing more came for 50 ms; `tick` called first whenever it says a tick is due.
template <typename Tick>
void receive(int poll, const std::vector<int>& fds, bool drain, const std::atomic<bool>& done, Tick tick) {
  char buffer[2048];
  epoll_event events[256];
  for (;;) {
    const int timeout_ms = tick();
    const int ready = ::epoll_wait(poll, events, 256, timeout_ms);
    // A timeout of 50 is the tick's sign that it has nothing left to send. A far-end thread with
    // frames to go returns a shorter wait, so it cannot leave here even once done is set.
    if (ready <= 0 && done && timeout_ms == 50) break;
    for (int k = 0; k < ready; ++k) {
      const int fd = fds[events[k].data.u32];
      if (!drain) {
        (void)::recv(fd, buffer, sizeof buffer, 0);
        continue;
      }
      while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
    }
  }
}

}  // namespace

Floor kernelFloor(int calls, FloorShape shape, const FloorCores& cores) {
  const auto n = static_cast<std::size_t>(calls);
  const bool farEnd = shape == FloorShape::FarEndElsewhere || shape == FloorShape::FarEndEachCall;
  const bool eachCall = shape == FloorShape::FarEndEachCall;
  std::vector<int> boardSide(n), farSide(n);
  for (std::size_t i = 0; i < n; ++i) {
    boardSide[i] = boundSocket();
    farSide[i] = boundSocket();
    connectTo(boardSide[i], farSide[i]);
    connectTo(farSide[i], boardSide[i]);
  }
  // The board receives what the far end sends (FarEndElsewhere) or what the board itself sent.
  const std::vector<int>& boardReads = farEnd ? boardSide : farSide;
  const int boardPoll = pollOver(boardReads, 0, n);

  std::atomic<bool> sent{false};
  std::atomic<int> ready{0};
  double receiver_s = 0;
  long receiverSleeps = 0;
  std::thread receiver([&] {
    pin(0, {cores.board.front()});
    ++ready;
    receive(boardPoll, boardReads, shape == FloorShape::SameCoreDrained, sent, [] { return 50; });
    receiver_s = threadCpu_s();
    receiverSleeps = voluntarySwitches();
  });

  // Each far-end thread reads its calls' packets and sends theirs every 20 ms: all at once, or each
  // at its own offset in the tick.
  std::vector<std::thread> farThreads;
  std::vector<int> farPolls;
  if (farEnd) {
    for (std::size_t first = 0; first < n; first += kCallsPerFarThread) {
      const std::size_t last = std::min(n, first + kCallsPerFarThread);
      farPolls.push_back(pollOver(farSide, first, last));
      farThreads.emplace_back([&, first, last, poll = farPolls.back()] {
        pin(0, cores.farEnd);
        ++ready;
        const char packet[kPacket_bytes] = {};
        const auto count = static_cast<int>(last - first);
        auto tick = std::chrono::steady_clock::now() + kFrame;
        int frames = 0, next = 0;
        const auto dueOf = [&](int call) { return eachCall ? tick + kFrame * call / count : tick; };
        receive(poll, farSide, false, sent, [&] {
          const auto now = std::chrono::steady_clock::now();
          while (frames < kFrames && now >= dueOf(next)) {
            (void)::send(farSide[first + static_cast<std::size_t>(next)], packet, sizeof packet, MSG_DONTWAIT);
            if (++next < count) continue;
            next = 0;
            ++frames;
            tick += kFrame;
          }
          if (frames >= kFrames) return 50;
          return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(dueOf(next) - now).count());
        });
      });
    }
  }
  while (ready < 1 + static_cast<int>(farThreads.size())) std::this_thread::yield();

  // The board's senders, the calls dealt out among them as the media threads take ports.
  const int senders = std::max(1, std::min(cores.senders, calls));
  std::vector<double> sender_s(static_cast<std::size_t>(senders));
  std::vector<std::vector<double>> sends_ms(static_cast<std::size_t>(senders));
  const auto start = std::chrono::steady_clock::now() + 50ms;
  std::vector<std::thread> senderThreads;
  for (int t = 0; t < senders; ++t)
    senderThreads.emplace_back([&, t] {
      const auto me = static_cast<std::size_t>(t);
      pin(0, {cores.board[me % cores.board.size()]});
      // As the media threads run: the floor's receiver, like the SIP thread, does not hold it up.
      (void)board::media::tryRealTimePriority();
      const std::size_t first = n * me / static_cast<std::size_t>(senders);
      const std::size_t last = n * (me + 1) / static_cast<std::size_t>(senders);
      const auto groups = static_cast<std::size_t>(std::max(1, cores.groups));
      sends_ms[me].reserve(kFrames * groups);
      const char packet[kPacket_bytes] = {};
      std::this_thread::sleep_until(start);
      const double before = threadCpu_s();
      for (int f = 0; f < kFrames; ++f) {
        for (std::size_t g = 0; g < groups; ++g) {
          const auto slot = start + kFrame * f + kFrame * static_cast<int>(g) / static_cast<int>(groups);
          std::this_thread::sleep_until(slot);
          const std::size_t from = first + (last - first) * g / groups;
          const std::size_t to = first + (last - first) * (g + 1) / groups;
          for (std::size_t i = from; i < to; ++i) (void)::send(boardSide[i], packet, sizeof packet, MSG_DONTWAIT);
          sends_ms[me].push_back(
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - slot).count());
        }
      }
      sender_s[me] = threadCpu_s() - before;
    });
  for (auto& t : senderThreads) t.join();
  sent = true;
  receiver.join();
  for (auto& t : farThreads) t.join();
  for (int fd : boardSide) ::close(fd);
  for (int fd : farSide) ::close(fd);
  for (int poll : farPolls) ::close(poll);
  ::close(boardPoll);
  pin(0, cores.restore);

  Floor floor;
  double cpu_s = receiver_s;
  std::vector<double> sends;
  for (std::size_t t = 0; t < sender_s.size(); ++t) {
    cpu_s += sender_s[t];
    sends.insert(sends.end(), sends_ms[t].begin(), sends_ms[t].end());
  }
  const double callSeconds = static_cast<double>(calls) * kFrames * board::kFrame_ms / 1000.0;
  floor.cpuPerCallSecond_ms = 1000.0 * cpu_s / callSeconds;
  floor.receiverWakes_per_s = static_cast<double>(receiverSleeps) / (kFrames * board::kFrame_ms / 1000.0);
  std::sort(sends.begin(), sends.end());
  const auto at = [&](double p) {
    return sends.empty()
               ? 0.0
               : sends[std::min(sends.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sends.size())))];
  };
  floor.sendsP50_ms = at(0.50);
  floor.sendsP99_ms = at(0.99);
  floor.sendsP999_ms = at(0.999);
  return floor;
}

double syscall_ns(int cpu, const std::vector<int>& restore) {
  constexpr int kCalls = 2'000'000;
  pin(0, {cpu});
  const double before = threadCpu_s();
  for (int i = 0; i < kCalls; ++i) (void)::syscall(SYS_getppid);
  const double spent_s = threadCpu_s() - before;
  pin(0, restore);
  // The loop's own cost is included: 0.2 s over two million calls gives 100 ns.
  return 1e9 * spent_s / kCalls;
}

}  // namespace bench
