// SPDX-License-Identifier: BSD-3-Clause
// Ports for the sockets a test hands to the board or a peer. A port the kernel picks and the test
// lets go is free for any socket that binds port 0 meanwhile; these come from outside the
// kernel's ephemeral range, so only another test drawing the same way could take one.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

struct PortRange {
  std::uint16_t first;
  std::uint16_t last;
};

// Where the kernel draws the ports of sockets bound to port 0 (/proc/sys/net/ipv4/ip_local_port_range).
PortRange ephemeralPorts();

// A port free for both UDP and TCP on 127.0.0.1, outside the ephemeral range, and never handed out
// twice while its test process lives, whichever test process asks; 0 when none could be had.
std::uint16_t freeLoopbackPort();

// The first of `count` consecutive such ports, for a peer that binds the ports after the one it is
// given (sipp's media takes the next two for video); 0 when none could be had.
std::uint16_t freeLoopbackPorts(int count);

// A port for sipp's -mp: sipp binds the one after next for video too, and fails if it cannot.
inline std::uint16_t sippMediaPort() { return freeLoopbackPorts(4); }

// Where the RTP sockets that draw a port of their own bind in tests, the board's and the test
// callers': outside the ephemeral range and apart from the ports freeLoopbackPort() hands out,
// which a peer may not have bound yet. Each draws again when a port is taken.
PortRange rtpPorts();
// The same as the board's [sip] rtp setting.
std::string boardRtpRange();

}  // namespace testsupport
