// SPDX-License-Identifier: BSD-3-Clause
// The socket a call's audio goes out on: a second socket on the address and port of the call's
// RTP socket (SO_REUSEPORT; the far end still sees our audio come from the port our SDP names,
// RFC 4961), connected to the far end once the call knows where its RTP comes from, so that the
// kernel keeps the route instead of looking it up for each packet, and connected again when the
// media moves. Why a second socket: a connected UDP socket takes datagrams from its peer alone,
// and the call must go on hearing any source (the latch's probation, a phone that moves, the
// SDP's address taking the latch back); the RTP socket stays unconnected and hears them. The
// kernel gives a datagram to the connected socket when it comes from its peer, and while it is
// unconnected to either, so both sockets must be read, by the same handler. SIP thread.
#pragma once

#include <string>

#include "sip/Libre.h"

namespace board::sip {

class RtpSendSocket {
 public:
  RtpSendSocket() = default;
  ~RtpSendSocket();
  RtpSendSocket(const RtpSendSocket&) = delete;
  RtpSendSocket& operator=(const RtpSendSocket&) = delete;

  // Opens it beside `rtpSocket` (bound, unconnected). False with the reason when this system
  // will not share the port; nothing is left open then.
  bool open(int rtpSocket, std::string& why);
  // Connected to `peer` from now on (again, when it moved); false when it cannot be, and it is
  // then unconnected: packets go with an address.
  bool connectTo(const struct sa& peer);
  void disconnect();
  void close();
  bool connected() const { return connected_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  struct sa peer_ {};
};

}  // namespace board::sip
