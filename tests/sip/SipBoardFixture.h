// SPDX-License-Identifier: BSD-3-Clause
// A started board whose lines are SIP, listening on loopback ports picked for the test, on a
// stepped clock, so that rings and RTP go frame by frame as the test steps them.
#pragma once

#include <netinet/in.h>
#include <spandsp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "../driver/BoardFixture.h"

namespace board::sip::testing {

// A port free for both UDP and TCP on 127.0.0.1 (the kernel picks it; it stays free unless
// something else grabs it in between).
inline int freeLoopbackPort() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(udp, reinterpret_cast<sockaddr*>(&address), &length);
    const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool tcpFree = ::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(tcp);
    ::close(udp);
    if (tcpFree) return ntohs(address.sin_port);
  }
  return 0;
}

// Polls `done` until it holds or `timeout` passes; true when it held.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// What a G.711 A-law peer hears of `pcm`.
inline Pcm throughAlaw(const Pcm& pcm) {
  Pcm out;
  out.reserve(pcm.size());
  for (auto s : pcm) out.push_back(alaw_to_linear(linear_to_alaw(s)));
  return out;
}

class SipBoardFixture : public driver::testing::BoardFixture {
 protected:
  std::string configText() override {
    sipPort_ = freeLoopbackPort();
    return "[placa]\nlinha = sip\nportas = 4\n[sip]\nendereco = 127.0.0.1\nporta = " + std::to_string(sipPort_) +
           "\nrtp = 30000-39999\n" + extraSipSettings();
  }
  virtual std::string extraSipSettings() { return {}; }

  std::string uri(const std::string& user) const {
    return "sip:" + user + "@127.0.0.1:" + std::to_string(sipPort_);
  }
  std::size_t rings() {
    std::lock_guard lock(events_.mutex);
    return events_.rings.size();
  }
  std::vector<std::pair<int, int>> digits() {
    std::lock_guard lock(events_.mutex);
    return events_.digits;
  }

  int sipPort_ = 0;
};

}  // namespace board::sip::testing
