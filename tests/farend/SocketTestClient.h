// SPDX-License-Identifier: BSD-3-Clause
// A bare client of the far-end socket for the tests: writes raw bytes, reads lines with a
// deadline, and nothing of the protocol that the server is supposed to supply.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace board::farend::testing {

// connect() to the socket at `path`: the descriptor, or -1 with errno set.
inline int connectTo(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  std::memcpy(address.sun_path, text.c_str(), std::min(text.size() + 1, sizeof address.sun_path - 1));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

class SocketTestClient {
 public:
  explicit SocketTestClient(const std::filesystem::path& path) : fd_(connectTo(path)) {}
  ~SocketTestClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  SocketTestClient(const SocketTestClient&) = delete;
  SocketTestClient& operator=(const SocketTestClient&) = delete;

  bool connected() const { return fd_ >= 0; }

  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t put = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (put <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
  }

  // The next line without its newline; nullopt at the deadline or when the server closed.
  std::optional<std::string> readLine(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const auto newline = pending_.find('\n');
      if (newline != std::string::npos) {
        std::string line = pending_.substr(0, newline);
        pending_.erase(0, newline + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd watched{fd_, POLLIN, 0};
      if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) return std::nullopt;
      pending_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // Sends one command line and waits for the reply.
  std::optional<std::string> ask(std::string_view line) {
    if (!write(line)) return std::nullopt;
    return readLine();
  }

  // True when the server closes the connection (EOF) within `wait`.
  bool closedWithin(std::chrono::milliseconds wait) {
    pollfd watched{fd_, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(wait.count())) <= 0) return false;
    char byte = 0;
    return ::recv(fd_, &byte, 1, MSG_DONTWAIT) == 0;
  }

 private:
  int fd_;
  std::string pending_;
};

}  // namespace board::farend::testing
