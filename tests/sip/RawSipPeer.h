// SPDX-License-Identifier: BSD-3-Clause
// A bare UDP SIP peer for tests that must choose the address they send from, IPv6 included:
// it writes requests by hand and reads what comes back, each wait bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace board::sip::testing {

struct Endpoint {
  std::string address;  // as written in SDP: no brackets
  std::uint16_t port = 0;

  bool v6() const { return address.find(':') != std::string::npos; }
  // As a SIP URI or Via writes it.
  std::string hostPort() const { return (v6() ? "[" + address + "]" : address) + ":" + std::to_string(port); }
};

// A UDP socket bound to `address` on a port the kernel picks.
class UdpSocket {
 public:
  explicit UdpSocket(const std::string& address) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (!fill(address, 0, storage, length)) return;
    fd_ = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
      close();
      return;
    }
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length);
    local_ = {address, port(storage)};
  }
  ~UdpSocket() { close(); }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  bool open() const { return fd_ >= 0; }
  const Endpoint& local() const { return local_; }

  bool sendTo(const Endpoint& to, const std::string& data) const {
    sockaddr_storage storage{};
    socklen_t length = 0;
    return fill(to.address, to.port, storage, length) &&
           ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&storage), length) ==
               static_cast<ssize_t>(data.size());
  }
  // The next datagram and where it came from, or nothing within `timeout`.
  std::optional<std::string> receive(std::chrono::milliseconds timeout, Endpoint* from = nullptr) const {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    char buffer[8192];
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    const auto n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&storage), &length);
    if (n < 0) return std::nullopt;
    if (from) {
      char text[INET6_ADDRSTRLEN] = {};
      const void* raw = storage.ss_family == AF_INET6
                            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&storage)->sin6_addr)
                            : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&storage)->sin_addr);
      ::inet_ntop(storage.ss_family, raw, text, sizeof text);
      *from = {text, port(storage)};
    }
    return std::string(buffer, static_cast<std::size_t>(n));
  }

 private:
  static bool fill(const std::string& address, std::uint16_t p, sockaddr_storage& storage, socklen_t& length) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(p);
      length = sizeof *v4;
      return true;
    }
    if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(p);
      length = sizeof *v6;
      return true;
    }
    return false;
  }
  static std::uint16_t port(const sockaddr_storage& storage) {
    return ntohs(storage.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port
                                               : reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
  Endpoint local_;
};

// The value of the first `name:` header line of a SIP message, or of the first SDP line that
// starts with `name` (as "c=").
inline std::string fieldOf(const std::string& message, const std::string& name) {
  for (std::size_t at = 0; at < message.size();) {
    const auto end = message.find("\r\n", at);
    const auto line = message.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind(name, 0) == 0) {
      const auto value = line.substr(name.size());
      return value.substr(value.find_first_not_of(' '));
    }
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return {};
}

inline int statusOf(const std::string& response) {
  return response.rfind("SIP/2.0 ", 0) == 0 ? std::atoi(response.c_str() + 8) : 0;
}

}  // namespace board::sip::testing
