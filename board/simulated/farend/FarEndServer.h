// SPDX-License-Identifier: BSD-3-Clause
// The board's end of the far-end socket: a local stream socket through which a telephone
// tool rings the ports, keys digits, talks and listens. It touches the lines only through
// FarEndLines and FarEndLink, from one thread of its own, and lives while the board is started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "farend/FarEndLines.h"
#include "farend/SocketFolder.h"
#include "farendprotocol/UniqueFd.h"

namespace board::farend {

class ClientConnection;

class FarEndServer {
 public:
  // Clients beyond one a port: a telephone that only asks how a line is, a second listener.
  static constexpr int kSpareClients = 8;
  static constexpr int kListenPoll_ms = 10;
  // A client that sends nothing for this long is dropped, unless it listens to a port: idle
  // connections must not keep others out for good.
  static constexpr std::chrono::milliseconds kIdleLimit{60'000};
  // When every place is taken, a newcomer takes the place of the client that has asked for
  // nothing but to carry its audio (or sent nothing at all) for longest, if that is this long
  // and it listens to no port: talking telephones cannot keep the others out for good either.
  static constexpr std::chrono::milliseconds kRoomAfter{10'000};

  FarEndServer(farend::FarEndLines& lines, std::filesystem::path socketPath,
               std::chrono::milliseconds idleLimit = kIdleLimit, std::chrono::milliseconds roomAfter = kRoomAfter);
  ~FarEndServer();
  FarEndServer(const FarEndServer&) = delete;
  FarEndServer& operator=(const FarEndServer&) = delete;

  // Checks the folder (see SocketFolder.h), makes the socket with mode 0600 and starts
  // serving. False with a Portuguese reason when it cannot; true at once when running.
  bool start(std::string& why);
  // After a start that failed: true when another board already serves the socket.
  bool anotherBoardAnswers() const { return anotherBoard_; }
  // Closes every client and removes the socket. Harmless when not running.
  void stop();

  const std::filesystem::path& path() const { return path_; }
  // One a port of the board, and kSpareClients more.
  int maxClients() const;
  bool running() const { return thread_.joinable(); }

 private:
  std::string socketName() const;
  bool openListener(std::string& why);
  void removeOwnSocket();
  void serve();
  // False when out of descriptors: the listener then rests a moment rather than spin.
  bool acceptClients();
  // Out of descriptors: accepts one caller on the spare and tells it why; false without a spare.
  bool refuseForWantOfDescriptors();
  void admit(UniqueFd socket);
  // Drops the client that has waited longest past roomAfter_; false when none has.
  bool makeRoom();
  // False when the client is to be dropped.
  bool serveClient(ClientConnection& client, short events);
  void handleLine(ClientConnection& client, const std::string& line);
  void setListening(ClientConnection& client, int port, bool on);
  void forwardBoardAudio();
  // The earliest time a client not listening will have been idle too long.
  std::optional<std::chrono::steady_clock::time_point> nextIdleDeadline() const;
  void dropIdleClients(std::vector<bool>& keep);
  void dropClosedClients(const std::vector<bool>& keep);
  bool anyoneListens(int port) const;
  void stopListeningEverywhere();

  farend::FarEndLines& lines_;
  std::filesystem::path path_;
  std::chrono::milliseconds idleLimit_;
  std::chrono::milliseconds roomAfter_;
  SocketFolder folder_;  // held open while the socket lives
  bool anotherBoard_ = false;
  UniqueFd listener_;
  UniqueFd wakeUp_;
  UniqueFd spare_;  // a descriptor held back for refusing callers when none is left
  dev_t socketDevice_ = 0;
  ino_t socketInode_ = 0;
  std::thread thread_;
  std::vector<std::unique_ptr<ClientConnection>> clients_;  // the serving thread's own
};

}  // namespace board::farend
