// SPDX-License-Identifier: BSD-3-Clause
// The ports the network tests hand out: where they come from decides whether a peer's socket can
// take one first.
#include "Ports.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>

namespace testsupport {
namespace {

// Draws ports from the allocator and checks them against the ephemeral range, against earlier
// draws and with real binds. Ports drawn in one test stay reserved until the process ends, so the
// tests share one shrinking pool. binds() closes its socket at once, which lets UDP and TCP be
// tried in turn on the same port.
bool outside(std::uint16_t port, PortRange range) { return port < range.first || port > range.last; }

bool binds(int type, std::uint16_t port) {
  const int fd = ::socket(AF_INET, type, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

TEST(Ports, HandedOutOutsideTheEphemeralRangeOnceEachAndFreeForBothTransports) {
  const PortRange ephemeral = ephemeralPorts();
  std::set<std::uint16_t> seen;
  for (int i = 0; i < 50; ++i) {
    const std::uint16_t port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(outside(port, ephemeral)) << port;
    EXPECT_TRUE(seen.insert(port).second) << port << " handed out twice";
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) EXPECT_TRUE(binds(type, port)) << port;
  }
}

TEST(Ports, ABlockIsConsecutiveFreePortsNoneOfWhichIsHandedOutAgain) {
  std::set<std::uint16_t> block;
  for (int i = 0; i < 10; ++i) {
    const std::uint16_t first = freeLoopbackPorts(4);
    ASSERT_NE(first, 0);
    for (std::uint16_t port = first; port < first + 4; ++port) {
      EXPECT_TRUE(block.insert(port).second) << port << " in two blocks";
      EXPECT_TRUE(binds(SOCK_DGRAM, port)) << port;
    }
  }
  // The ten blocks hold 40 ports, so 200 single draws from the same range would be likely to hit
  // one if blocks were not reserved whole.
  for (int i = 0; i < 200; ++i) EXPECT_FALSE(block.count(freeLoopbackPort())) << "a block's port handed out again";
}

TEST(Ports, TheBoardsRtpRangeLiesApartFromEphemeralAndHandedOutPorts) {
  const std::string text = boardRtpRange();
  const auto dash = text.find('-');
  ASSERT_NE(dash, std::string::npos) << text;
  const PortRange rtp{static_cast<std::uint16_t>(std::stoi(text.substr(0, dash))),
                      static_cast<std::uint16_t>(std::stoi(text.substr(dash + 1)))};
  ASSERT_LT(rtp.first, rtp.last);
  EXPECT_EQ(rtp.first % 2, 0) << "RTP starts on an even port";
  const PortRange ephemeral = ephemeralPorts();
  // The range must lie wholly on one side. With an ephemeral range of 32768-60999 the stretch
  // below is the larger, 10000-32767; its middle is 21384, so RTP gets 21384-32767 and the ports
  // handed out 10000-21383.
  EXPECT_TRUE(rtp.last < ephemeral.first || rtp.first > ephemeral.last) << text;
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(outside(freeLoopbackPort(), rtp)) << text;
}

}  // namespace
}  // namespace testsupport
