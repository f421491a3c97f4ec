// SPDX-License-Identifier: BSD-3-Clause
// What strangers may hold of the board's SIP listeners over TCP and TLS. libre keeps each
// connection it accepts for 900 s after its last message, with no cap in total or per source,
// and a listener whose accept fails for want of descriptors stays readable, so its loop spins
// while the rest of the program (the window, the media, recordings, the trace) cannot open a
// file. The guard stands in for accept(2) on the SIP thread, where libre's listeners alone
// accept: it keeps a reserve of descriptors for the rest of the program, caps connections in
// total and per source address (closing the oldest idle one to make room), closes a connection
// that carries no call after a short idle time, and sheds what comes when the process has no
// descriptor left (a spare one closed to accept and close it), saying so in the trace once a
// burst, with a count. SIP thread only.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace board::sip {

struct ConnectionLimits {
  int total = 1000;
  int perSource = 32;
  int idle_ms = 30000;            // a connection that carries no call is closed after this long
  int reservedDescriptors = 128;  // never taken by a connection, whatever the process's limit
};

class ConnectionGuard {
 public:
  // Why a connection was turned away or closed; each counted.
  enum class Cause { Reserve, Total, PerSource, NoDescriptor, Idle };
  static constexpr std::size_t kCauses = 5;
  static constexpr int kListenQueue = 1024;
  static constexpr std::int64_t kLongBurst_ms = 60000;

  explicit ConnectionGuard(ConnectionLimits limits) : limits_(limits) {}
  ~ConnectionGuard() { uninstall(); }
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  // From here on, accepts on this thread pass through this guard.
  void install();
  void uninstall();
  static ConnectionGuard* onThisThread();

  // accept(2) as libre calls it: -1 with EAGAIN for a connection turned away (and closed).
  int accept(int listener, struct sockaddr* address, socklen_t* length);
  // About once a second: `inUse` are the descriptors of connections live calls came on. Closes
  // what was idle too long, forgets what libre closed, traces the burst that ended.
  void check(const std::vector<int>& inUse);

 private:
  struct Tracked {
    std::string source;  // the peer's address without its port
    ino_t inode = 0;
    std::int64_t idleSince_ms = 0;
    std::uint64_t order = 0;  // of acceptance
    bool inUse = false;
  };

  bool stillOurs(int fd, const Tracked& tracked) const;
  // Closes the oldest connection that carries no call, of `source` only when given.
  bool closeOldestIdle(const std::string* source);
  void close(int fd, Cause cause);
  void forget(int fd);
  int turnAway(int fd, Cause cause, const std::string& sourceText);
  int shed(int listener);
  void traceBurst();

  const ConnectionLimits limits_;
  std::unordered_map<int, Tracked> tracked_;
  std::unordered_map<std::string, int> perSource_;
  std::array<std::uint64_t, kCauses> counts_{};
  std::array<std::uint64_t, kCauses> traced_{};  // what the last burst's line counted
  bool burst_ = false;                           // turned away since the last check
  bool burstTraced_ = true;
  std::int64_t burstSince_ms_ = 0;  // when what the next count covers began
  std::uint64_t accepted_ = 0;
  std::vector<int> widened_;  // listeners whose queue was lengthened
  int spare_ = -1;            // closed to make room for one accept when none is left
};

}  // namespace board::sip
