// SPDX-License-Identifier: BSD-3-Clause
// sipp's play_pcap_audio sends the RTP of a capture through a raw socket, which a plain user may not
// open: the tests that play one skip, saying so, rather than fail.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>

namespace testsupport {

inline constexpr const char* kNeedsRawSockets =
    "sipp plays the keys from a pcap (play_pcap_audio), which needs a raw socket: root or CAP_NET_RAW";

inline bool rawSocketsAllowed() {
  const int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_UDP);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace testsupport
