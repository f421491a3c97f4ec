// SPDX-License-Identifier: BSD-3-Clause
#include "farend/ClientConnection.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <utility>

#include "farendprotocol/FarEndProtocol.h"

namespace board::farend {

namespace {

// Moves bytes between one client's socket and its buffers without ever waiting. Received chunks go
// to the line splitter; replies and audio gather in one string, which flush() writes as far as the
// socket allows. sent_ marks how much of it has gone, so a partial write resumes there.
constexpr std::size_t kReadChunk_bytes = 4096;

}  // namespace

ClientConnection::ClientConnection(UniqueFd socket) : socket_(std::move(socket)), splitter_(kMaxLine_bytes) {}

bool ClientConnection::readAvailable() {
  std::array<char, kReadChunk_bytes> chunk{};
  for (;;) {
    const ssize_t got = ::recv(socket_.get(), chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (got > 0) {
      lastHeard_ = std::chrono::steady_clock::now();
      splitter_.append(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
      // One chunk per wake-up: the lines in it are served before more is read.
      return true;
    }
    // Zero means the peer has ended its sending; a socket that is merely empty reports EAGAIN and
    // stays open.
    if (got == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

void ClientConnection::queueReply(const std::string& line) { output_ += line; }

bool ClientConnection::queueAudio(const std::string& line) {
  // Tested before appending, so a line is queued whole or not at all.
  if (backlog_bytes() + line.size() > kOutputCap_bytes) return false;
  output_ += line;
  return true;
}

bool ClientConnection::flush() {
  while (hasOutput()) {
    const ssize_t put =
        ::send(socket_.get(), output_.data() + sent_, output_.size() - sent_, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (put > 0) {
      sent_ += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return false;
  }
  if (sent_ == output_.size()) {
    output_.clear();
    sent_ = 0;
  } else if (sent_ > kOutputCap_bytes) {
    // The written front is cut only past the cap: a client that never quite catches up cannot make
    // the string grow for ever, and not every write pays for the move.
    output_.erase(0, sent_);
    sent_ = 0;
  }
  return true;
}

}  // namespace board::farend
