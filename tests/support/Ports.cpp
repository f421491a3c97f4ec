// SPDX-License-Identifier: BSD-3-Clause
#include "Ports.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <random>
#include <set>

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

}  // namespace

PortRange ephemeralPorts() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int first = 0;
  int last = 0;
  // Linux's own default when the file cannot be read.
  if (!(in >> first >> last) || first < 1 || last > kHighest || first > last) return {32768, 60999};
  return {static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last)};
}

std::uint16_t freeLoopbackPort() {
  static std::mutex mutex;
  static std::set<std::uint16_t> handedOut;
  // Test processes running at once start from different places.
  static std::mt19937 random{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
  const PortRange range = plan().handedOut;
  if (range.last <= range.first) return 0;
  std::lock_guard lock(mutex);
  std::uniform_int_distribution<int> pick(range.first, range.last);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const auto port = static_cast<std::uint16_t>(pick(random));
    if (handedOut.count(port)) continue;
    if (bindsOnLoopback(SOCK_DGRAM, port) && bindsOnLoopback(SOCK_STREAM, port)) {
      handedOut.insert(port);
      return port;
    }
  }
  return 0;
}

std::string boardRtpRange() {
  const PortRange range = plan().boardRtp;
  return std::to_string(range.first) + "-" + std::to_string(range.last);
}

}  // namespace testsupport
