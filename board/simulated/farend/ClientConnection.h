// SPDX-License-Identifier: BSD-3-Clause
// One far-end client as the server sees it: its socket, the lines it has sent so far and
// what is still to be written to it. Only the server's thread touches it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <string>

#include "farendprotocol/LineSplitter.h"
#include "farendprotocol/UniqueFd.h"

namespace board::farend {

class ClientConnection {
 public:
  // Audio for a client that does not read is dropped past this, so it costs the others nothing.
  static constexpr std::size_t kOutputCap_bytes = 64 * 1024;

  explicit ClientConnection(UniqueFd socket);

  int fd() const { return socket_.get(); }

  // Takes what the socket holds now; false once the peer has gone.
  bool readAvailable();
  std::optional<LineSplitter::Line> nextLine() { return splitter_.next(); }

  // Replies are always kept; the client's reading is paused while the backlog is over the cap.
  void queueReply(const std::string& line);
  // False, and the line dropped, when the backlog is over the cap.
  bool queueAudio(const std::string& line);
  // Writes what the socket takes without waiting; false once the peer has gone.
  bool flush();

  bool hasOutput() const { return sent_ < output_.size(); }
  bool readPaused() const { return backlog_bytes() > kOutputCap_bytes; }

  std::set<int>& listenedPorts() { return listenedPorts_; }
  // When the client last sent anything (or connected).
  std::chrono::steady_clock::time_point lastHeard() const { return lastHeard_; }
  // When the client last asked for anything but to carry its audio (or connected).
  std::chrono::steady_clock::time_point lastCommand() const { return lastCommand_; }
  void noteCommand() { lastCommand_ = std::chrono::steady_clock::now(); }

 private:
  std::size_t backlog_bytes() const { return output_.size() - sent_; }

  UniqueFd socket_;
  LineSplitter splitter_;
  std::string output_;
  std::size_t sent_ = 0;
  std::set<int> listenedPorts_;
  std::chrono::steady_clock::time_point lastHeard_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastCommand_ = lastHeard_;
};

}  // namespace board::farend
