// SPDX-License-Identifier: BSD-3-Clause
#include "Ports.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <system_error>

namespace testsupport {
namespace {

// Below it lie the well-known services a machine may run (a SIP server on 5060, say).
constexpr std::uint16_t kLowest = 10000;
constexpr std::uint16_t kHighest = 65535;
constexpr int kAttempts = 500;

// The larger stretch outside the ephemeral range, halved: ports handed out, then the board's RTP.
struct Plan {
  PortRange handedOut;
  PortRange boardRtp;
};

Plan plan() {
  const PortRange ephemeral = ephemeralPorts();
  const int below = ephemeral.first - kLowest;
  const int above = kHighest - ephemeral.last;
  const int first = below >= above ? kLowest : ephemeral.last + 1;
  const int size = below >= above ? below : above;
  // Even, as RTP wants its ports.
  const int middle = (first + size / 2) & ~1;
  return {{static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(middle - 1)},
          {static_cast<std::uint16_t>(middle), static_cast<std::uint16_t>(first + size - 1)}};
}

bool bindsOnLoopback(int type, std::uint16_t port) {
  const int fd = ::socket(AF_INET, type, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

bool freeOnLoopback(std::uint16_t port) {
  return bindsOnLoopback(SOCK_DGRAM, port) && bindsOnLoopback(SOCK_STREAM, port);
}

// Test processes run side by side and a port is often handed to a peer that binds it only later:
// each port handed out is held as a lock on a file of its own until its process ends, however it
// ends, so no other test process hands it out meanwhile.
class Reservations {
 public:
  Reservations() {
    folder_ = std::filesystem::temp_directory_path() / ("ktx-test-ports-" + std::to_string(::getuid()));
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
  }
  ~Reservations() {
    for (const auto& [port, fd] : mine_)
      if (fd >= 0) ::close(fd);
  }
  Reservations(const Reservations&) = delete;
  Reservations& operator=(const Reservations&) = delete;

  // Holds `port` for this process; false when this or another test process holds it. Where no
  // lock can be had at all, the bind check alone decides.
  bool take(std::uint16_t port) {
    if (mine_.count(port)) return false;
    const auto file = folder_ / std::to_string(port);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return false;
    }
    mine_[port] = fd;
    return true;
  }
  void release(std::uint16_t port) {
    const auto found = mine_.find(port);
    if (found == mine_.end()) return;
    if (found->second >= 0) ::close(found->second);
    mine_.erase(found);
  }

 private:
  std::filesystem::path folder_;
  // Each port held, with the descriptor its lock lives on (-1 where none could be had).
  std::map<std::uint16_t, int> mine_;
};

}  // namespace

PortRange ephemeralPorts() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int first = 0;
  int last = 0;
  // Linux's own default when the file cannot be read.
  if (!(in >> first >> last) || first < 1 || last > kHighest || first > last) return {32768, 60999};
  return {static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last)};
}

std::uint16_t freeLoopbackPort() { return freeLoopbackPorts(1); }

std::uint16_t freeLoopbackPorts(int count) {
  static std::mutex mutex;
  static Reservations reservations;
  // Test processes running at once start from different places.
  static std::mt19937 random{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
  const PortRange range = plan().handedOut;
  if (count < 1 || range.last - range.first < count) return 0;
  std::lock_guard lock(mutex);
  std::uniform_int_distribution<int> pick(range.first, range.last - count + 1);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const auto first = static_cast<std::uint16_t>(pick(random));
    int taken = 0;
    while (taken < count && reservations.take(static_cast<std::uint16_t>(first + taken))) ++taken;
    bool free = taken == count;
    // Checked once held, so no other test process can bind one between the check and the hand-out.
    for (int i = 0; i < count && free; ++i) free = freeOnLoopback(static_cast<std::uint16_t>(first + i));
    if (free) return first;
    for (int i = 0; i < taken; ++i) reservations.release(static_cast<std::uint16_t>(first + i));
  }
  return 0;
}

PortRange rtpPorts() { return plan().boardRtp; }

std::string boardRtpRange() {
  const PortRange range = rtpPorts();
  return std::to_string(range.first) + "-" + std::to_string(range.last);
}

}  // namespace testsupport
