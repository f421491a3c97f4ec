// SPDX-License-Identifier: BSD-3-Clause
#include "sip/security/ConnectionGuard.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sip/Libre.h"
#include "trace/BoardTrace.h"

namespace board::sip {

namespace {

thread_local ConnectionGuard* tGuard = nullptr;

// How the trace says each cause, in the order of ConnectionGuard::Cause.
constexpr std::array<const char*, ConnectionGuard::kCauses> kCauseTexts = {
    "para não tomar os descritores reservados ao resto do programa",
    "no limite de conexões (conexoes_max)",
    "no limite da origem (conexoes_por_origem)",
    "sem descritor livre no processo",
    "ociosas, sem chamada (conexao_ociosa)",
};

// libre's monotonic clock, as its own timers read it.
std::int64_t now_ms() { return static_cast<std::int64_t>(tmr_jiffies()); }

int openFileLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 20;
  return static_cast<int>(limit.rlim_cur);
}

// The peer's address without its port: the key of the per-source cap, and its text.
void sourceOf(const struct sockaddr_storage& peer, std::string& key, std::string& text) {
  char printed[INET6_ADDRSTRLEN] = "?";
  if (peer.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
    key.assign(reinterpret_cast<const char*>(&v6), sizeof v6);
    ::inet_ntop(AF_INET6, &v6, printed, sizeof printed);
  } else if (peer.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
    key.assign(reinterpret_cast<const char*>(&v4), sizeof v4);
    ::inet_ntop(AF_INET, &v4, printed, sizeof printed);
  }
  text = printed;
}

}  // namespace

void ConnectionGuard::install() {
  if (spare_ < 0) spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  tGuard = this;
  const int limit = openFileLimit();
  if (limit - limits_.reservedDescriptors < 64)
    trace::info("sip: com " + std::to_string(limit) + " descritores no processo e " +
                std::to_string(limits_.reservedDescriptors) +
                " guardados para o resto da placa, sobram poucos ou nenhum para conexões TCP e TLS; suba o limite "
                "(ulimit -n)");
}

void ConnectionGuard::uninstall() {
  if (tGuard == this) tGuard = nullptr;
  if (spare_ >= 0) ::close(spare_);
  spare_ = -1;
}

ConnectionGuard* ConnectionGuard::onThisThread() { return tGuard; }

int ConnectionGuard::accept(int listener, struct sockaddr* address, socklen_t* length) {
  // libre listens with a queue of 5: under a flood the kernel would drop the SYNs of callers too,
  // who try again only seconds later. Listening again only lengthens the queue.
  if (std::find(widened_.begin(), widened_.end(), listener) == widened_.end()) {
    (void)::listen(listener, kListenQueue);
    widened_.push_back(listener);
  }
  struct sockaddr_storage peer {};
  socklen_t peerLength = sizeof peer;
  const int fd = ::accept4(listener, reinterpret_cast<struct sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
  if (fd < 0) return errno == EMFILE || errno == ENFILE ? shed(listener) : -1;
  if (address && length) {
    std::memcpy(address, &peer, std::min<std::size_t>(*length, peerLength));
    *length = peerLength;
  }
  std::string source, sourceText;
  sourceOf(peer, source, sourceText);
  // Descriptors are handed out lowest first: one this high means all below it are taken.
  if (fd >= openFileLimit() - limits_.reservedDescriptors) return turnAway(fd, Cause::Reserve, sourceText);
  forget(fd);  // a number libre closed and the kernel handed out again
  if (perSource_[source] >= limits_.perSource && !closeOldestIdle(&source))
    return turnAway(fd, Cause::PerSource, sourceText);
  if (static_cast<int>(tracked_.size()) >= limits_.total && !closeOldestIdle(nullptr))
    return turnAway(fd, Cause::Total, sourceText);
  struct stat status {};
  (void)::fstat(fd, &status);
  tracked_[fd] = {source, status.st_ino, now_ms(), ++accepted_, false};
  ++perSource_[source];
  return fd;
}

int ConnectionGuard::turnAway(int fd, Cause cause, const std::string& sourceText) {
  ::close(fd);
  ++counts_[static_cast<std::size_t>(cause)];
  if (!burst_ && burstTraced_)
    trace::refusal("conexão recusada", sourceText,
                   "sip: conexão TCP de " + sourceText + " recusada " + kCauseTexts[static_cast<std::size_t>(cause)] +
                       "; as próximas são contadas");
  if (burstTraced_) burstSince_ms_ = now_ms();
  burst_ = true;
  burstTraced_ = false;
  errno = EAGAIN;
  return -1;
}

int ConnectionGuard::shed(int listener) {
  // Left in the queue, the connection keeps the listener readable and libre's loop spinning.
  if (spare_ >= 0) {
    ::close(spare_);
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) ::close(fd);
    spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  return turnAway(-1, Cause::NoDescriptor, "?");
}

bool ConnectionGuard::stillOurs(int fd, const Tracked& tracked) const {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode) && status.st_ino == tracked.inode;
}

void ConnectionGuard::forget(int fd) {
  const auto found = tracked_.find(fd);
  if (found == tracked_.end()) return;
  if (--perSource_[found->second.source] <= 0) perSource_.erase(found->second.source);
  tracked_.erase(found);
}

void ConnectionGuard::close(int fd, Cause cause) {
  // libre owns the descriptor: shut down, the connection ends through libre's own close.
  if (stillOurs(fd, tracked_.at(fd))) {
    ::shutdown(fd, SHUT_RDWR);
    ++counts_[static_cast<std::size_t>(cause)];
  }
  forget(fd);
}

bool ConnectionGuard::closeOldestIdle(const std::string* source) {
  int oldest = -1;
  std::pair<std::int64_t, std::uint64_t> since{};  // then the first accepted, for a tie
  for (const auto& [fd, tracked] : tracked_) {
    if (tracked.inUse || (source && tracked.source != *source)) continue;
    const std::pair<std::int64_t, std::uint64_t> idle{tracked.idleSince_ms, tracked.order};
    if (oldest < 0 || idle < since) {
      oldest = fd;
      since = idle;
    }
  }
  if (oldest < 0) return false;
  close(oldest, Cause::Idle);
  return true;
}

void ConnectionGuard::check(const std::vector<int>& inUse) {
  const std::int64_t now = now_ms();
  std::vector<int> gone, idle;
  for (auto& [fd, tracked] : tracked_) {
    if (!stillOurs(fd, tracked)) {
      gone.push_back(fd);
      continue;
    }
    tracked.inUse = std::find(inUse.begin(), inUse.end(), fd) != inUse.end();
    if (tracked.inUse)
      tracked.idleSince_ms = now;
    else if (now - tracked.idleSince_ms >= limits_.idle_ms)
      idle.push_back(fd);
  }
  for (int fd : gone) forget(fd);
  for (int fd : idle) close(fd, Cause::Idle);
  if (spare_ < 0) spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // A burst is counted once it is over, and each kLongBurst_ms while it lasts.
  if (!burstTraced_ && (!burst_ || now - burstSince_ms_ >= kLongBurst_ms)) traceBurst();
  burst_ = false;
}

void ConnectionGuard::traceBurst() {
  std::string counted;
  for (std::size_t c = 0; c < kCauses; ++c) {
    const auto n = counts_[c] - traced_[c];
    if (c == static_cast<std::size_t>(Cause::Idle) || n == 0) continue;
    counted += (counted.empty() ? "" : ", ") + std::to_string(n) + " " + kCauseTexts[c];
  }
  trace::refusal("conexão recusada", "sip",
                 "sip: conexões TCP recusadas: " + counted + "; " + std::to_string(tracked_.size()) + " abertas");
  traced_ = counts_;
  burstTraced_ = true;
}

}  // namespace board::sip

// libre's listeners call accept(2) by name; on the SIP thread the guard answers for it. Any other
// thread's accept is the C library's.
extern "C" __attribute__((visibility("default"))) int accept(int fd, struct sockaddr* __restrict address,
                                                             socklen_t* __restrict length) {
  if (auto* guard = board::sip::ConnectionGuard::onThisThread()) return guard->accept(fd, address, length);
  return ::accept4(fd, address, length, 0);
}
