// SPDX-License-Identifier: BSD-3-Clause
#include "sip/media/RtpSendSocket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "system/SystemErrors.h"

namespace board::sip {

namespace {

std::string reason(const char* what, int err) { return std::string(what) + ": " + system::systemErrorText(err); }

}  // namespace

RtpSendSocket::~RtpSendSocket() { close(); }

void RtpSendSocket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  connected_ = false;
}

bool RtpSendSocket::open(int rtpSocket, std::string& why) {
  struct sockaddr_storage local {};
  socklen_t length = sizeof local;
  if (::getsockname(rtpSocket, reinterpret_cast<struct sockaddr*>(&local), &length) != 0) {
    why = reason("o endereço do socket RTP não pôde ser lido", errno);
    return false;
  }
  const int fd = ::socket(local.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = reason("o socket de envio não abriu", errno);
    return false;
  }
  // Only sockets of this process's user may share the port, and libre's own binds for other
  // calls, which ask for no sharing, still find it taken.
  const int on = 1;
  bool shared = ::setsockopt(rtpSocket, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) == 0 &&
                ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) == 0;
  if (shared && local.ss_family == AF_INET6) {
    int v6only = 0;
    socklen_t size = sizeof v6only;
    shared = ::getsockopt(rtpSocket, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &size) == 0 &&
             ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only) == 0;
  }
  if (!shared || ::bind(fd, reinterpret_cast<const struct sockaddr*>(&local), length) != 0) {
    why = reason("o socket de envio não pôde dividir a porta RTP", errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool RtpSendSocket::connectTo(const struct sa& peer) {
  if (fd_ < 0 || !sa_isset(&peer, SA_ALL)) return false;
  if (connected_ && sa_cmp(&peer_, &peer, SA_ALL)) return true;
  if (::connect(fd_, &peer.u.sa, peer.len) != 0) {
    disconnect();
    return false;
  }
  connected_ = true;
  peer_ = peer;
  return true;
}

void RtpSendSocket::disconnect() {
  if (fd_ < 0 || !connected_) return;
  // AF_UNSPEC undoes a UDP connect; the address and port bound stay.
  struct sockaddr unspecified {};
  unspecified.sa_family = AF_UNSPEC;
  (void)::connect(fd_, &unspecified, sizeof unspecified);
  connected_ = false;
}

}  // namespace board::sip
