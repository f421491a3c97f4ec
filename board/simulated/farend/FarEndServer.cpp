// SPDX-License-Identifier: BSD-3-Clause
#include "farend/FarEndServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <system_error>
#include <utility>
#include <variant>

#include "farend/ClientConnection.h"
#include "farend/LineCommands.h"
#include "farend/SocketFolder.h"
#include "farendprotocol/FarEndProtocol.h"
#include "farendprotocol/FarEndReplies.h"
#include "system/SystemErrors.h"
#include "trace/OperatorWarning.h"

namespace board::farend {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Enough for a telephone per port connecting at once; the kernel caps it at somaxconn.
constexpr int kBacklog = 4096;
// How long the listener rests after accept fails for want of resources. The waiting connection
// would otherwise keep it readable and the loop would spin.
constexpr std::chrono::milliseconds kAcceptRest{100};
// Owner only; openListener() gets it through a umask of 0777 & ~0600 = 0177.
constexpr mode_t kSocketMode = 0600;

bool fail(std::string& why, std::string text) {
  why = std::move(text);
  return false;
}

// Until the earliest deadline that applies; -1 (no timeout) when none does.
int pollTimeout_ms(std::initializer_list<std::optional<SteadyClock::time_point>> deadlines) {
  std::optional<SteadyClock::time_point> earliest;
  for (const auto& deadline : deadlines) {
    if (deadline && (!earliest || *deadline < *earliest)) earliest = deadline;
  }
  if (!earliest) return -1;
  // Rounded up, because a deadline 0.4 ms away would otherwise give 0 and poll would spin until it
  // came. The clamp turns a deadline already past into 0, as poll takes a negative timeout for no
  // timeout.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*earliest - SteadyClock::now());
  return static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, std::numeric_limits<int>::max()));
}

std::string durationText(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  // 2000 ms reads "2 s", while 1500 ms stays "1500 ms" and loses nothing to rounding.
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Reads errno, so it has to be called before any cleanup that could change it.
std::string systemError(const std::string& what) { return what + ": " + system::systemErrorText(errno); }

// The refusal is a courtesy: the socket is not ours to wait on, so a full one gets nothing.
void refuse(const UniqueFd& socket, const Rejection& why) {
  const std::string line = errorReply(why);
  [[maybe_unused]] const ssize_t ignored = ::send(socket.get(), line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace

FarEndServer::FarEndServer(farend::FarEndLines& lines, std::filesystem::path socketPath,
                           std::chrono::milliseconds idleLimit, std::chrono::milliseconds roomAfter)
    : lines_(lines), path_(std::move(socketPath)), idleLimit_(idleLimit), roomAfter_(roomAfter) {}

// Grows with the board, so that a telephone on each port still leaves kSpareClients places.
int FarEndServer::maxClients() const { return lines_.portCount() + kSpareClients; }

FarEndServer::~FarEndServer() { stop(); }

bool FarEndServer::start(std::string& why) {
  if (running()) return true;
  anotherBoard_ = false;
  if (!folder_.open(path_.parent_path().empty() ? std::filesystem::path(".") : path_.parent_path(), why)) return false;
  const auto stale = clearStaleSocket(folder_, socketName(), why);
  if (stale != StaleSocket::Cleared) {
    anotherBoard_ = stale == StaleSocket::AnotherBoard;
    stop();
    return false;
  }
  if (!openListener(why)) {
    stop();
    return false;
  }
  spare_ = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  wakeUp_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wakeUp_.valid()) {
    const std::string reason = systemError("não foi possível criar o aviso de parada do servidor das linhas");
    stop();
    return fail(why, reason);
  }
  try {
    thread_ = std::thread([this] { serve(); });
  } catch (const std::system_error& e) {
    stop();
    return fail(why, "não foi possível iniciar o servidor das linhas: " + system::systemErrorText(e.code().value()));
  }
  return true;
}

std::string FarEndServer::socketName() const { return path_.filename().string(); }

bool FarEndServer::openListener(std::string& why) {
  const std::string name = "\"" + path_.string() + "\"";
  const std::string leaf = socketName();
  // Bound through the folder held open, not by the path: the folder cannot be swapped under it.
  const std::string reachable = folder_.reach(leaf);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (reachable.size() >= sizeof address.sun_path) return fail(why, "o nome do soquete " + name + " é longo demais");
  std::memcpy(address.sun_path, reachable.c_str(), reachable.size() + 1);

  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return fail(why, systemError("não foi possível criar o soquete " + name));
  // Made with mode 0600 from the start, never changed by path afterwards. umask is process-wide
  // for this instant, but the board makes its files (recordings) only on the thread that is here.
  const mode_t previousMask = ::umask(0777 & ~kSocketMode);
  const int bound = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bindErrno = errno;
  ::umask(previousMask);
  if (bound != 0) {
    errno = bindErrno;
    return fail(why, systemError("não foi possível criar o soquete " + name));
  }
  struct stat status {};
  if (::fstatat(folder_.fd(), leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(status.st_mode)) {
    const std::string reason = systemError("não foi possível examinar o soquete " + name);
    ::unlinkat(folder_.fd(), leaf.c_str(), 0);
    return fail(why, reason);
  }
  socketDevice_ = status.st_dev;
  socketInode_ = status.st_ino;
  if (::listen(socket.get(), kBacklog) != 0) {
    const std::string reason = systemError("não foi possível escutar no soquete " + name);
    removeOwnSocket();
    return fail(why, reason);
  }
  listener_ = std::move(socket);
  return true;
}

void FarEndServer::removeOwnSocket() {
  // Only the socket this server made: another board may have taken the name since.
  const std::string leaf = socketName();
  struct stat status {};
  if (::fstatat(folder_.fd(), leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_dev == socketDevice_ &&
      status.st_ino == socketInode_) {
    ::unlinkat(folder_.fd(), leaf.c_str(), 0);
  }
}

// Joins the thread before touching clients_, which has no other user from then on. It also cleans
// up after a failed start(). The lines must still exist, since their links are told that nobody
// listens.
void FarEndServer::stop() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeUp_.get(), &one, sizeof one);
    thread_.join();
  }
  stopListeningEverywhere();
  clients_.clear();
  // Comes before folder_ is let go, because the file is removed through the folder's descriptor.
  if (listener_.valid()) removeOwnSocket();
  listener_.reset();
  wakeUp_.reset();
  spare_.reset();
  folder_ = SocketFolder();
}

// One thread does everything in turns: wait for the wake-up, the listener, a client or a deadline,
// then serve input, forward audio, flush, drop clients and accept new ones. keep[i] and watched[i
// + 2] go by a client's index, so clients_ must not change until both have been used.
void FarEndServer::serve() {
  auto nextAudio = SteadyClock::now();
  auto acceptAgain = SteadyClock::now();
  std::vector<pollfd> watched;
  std::vector<bool> keep;
  for (;;) {
    // The audio deadline applies only while someone listens; otherwise a quiet board would wake
    // every kListenPoll_ms for nothing.
    const bool listening = std::any_of(clients_.begin(), clients_.end(),
                                       [](const auto& client) { return !client->listenedPorts().empty(); });
    const bool accepting = SteadyClock::now() >= acceptAgain;
    const int timeout_ms = pollTimeout_ms({listening ? std::optional(nextAudio) : std::nullopt,
                                           accepting ? std::nullopt : std::optional(acceptAgain), nextIdleDeadline()});

    watched.clear();
    watched.push_back({wakeUp_.get(), POLLIN, 0});
    // While it rests the listener keeps its slot with no events asked for, so that clients still
    // begin at index 2.
    watched.push_back({listener_.get(), static_cast<short>(accepting ? POLLIN : 0), 0});
    for (const auto& client : clients_) {
      short events = 0;
      // A client over its output cap is not read, so its commands cannot pile up further replies.
      if (!client->readPaused()) events |= POLLIN;
      // Asked for only with output waiting: a socket is writable nearly all the time and poll
      // would return at once.
      if (client->hasOutput()) events |= POLLOUT;
      watched.push_back({client->fd(), events, 0});
    }
    if (::poll(watched.data(), watched.size(), timeout_ms) < 0 && errno != EINTR) {
      // Nobody would be served any more: refuse new callers instead of leaving them waiting.
      trace::warnOperator(std::string("as linhas simuladas pararam de atender: ") + system::systemErrorText(errno));
      listener_.reset();
      clients_.clear();
      return;
    }
    if ((watched[0].revents & POLLIN) != 0) return;

    keep.assign(clients_.size(), true);
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      keep[i] = serveClient(*clients_[i], watched[i + 2].revents);
    }
    if (listening && SteadyClock::now() >= nextAudio) {
      forwardBoardAudio();
      // Counted from now and not from the missed deadline, so a late turn is not followed by a
      // burst of catching up.
      nextAudio = SteadyClock::now() + std::chrono::milliseconds(kListenPoll_ms);
    }
    // A client that has just closed its sending side still gets its last replies.
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      if (!clients_[i]->flush()) keep[i] = false;
    }
    dropIdleClients(keep);
    dropClosedClients(keep);
    // Accepting comes last because a new client has no entry in keep or watched, and because the
    // clients just dropped have freed places and descriptors.
    if ((watched[1].revents & POLLIN) != 0 && !acceptClients()) acceptAgain = SteadyClock::now() + kAcceptRest;
  }
}

// Takes connections until none is waiting. False means a shortage of descriptors or memory, on
// which serve() rests the listener; other errors, the usual EAGAIN among them, give true.
bool FarEndServer::acceptClients() {
  for (;;) {
    UniqueFd socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!socket.valid()) {
      // ECONNABORTED concerns one caller that left before it was accepted; the next may be fine.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if ((errno == EMFILE || errno == ENFILE) && refuseForWantOfDescriptors()) continue;
      return errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM;
    }
    admit(std::move(socket));
  }
}

bool FarEndServer::refuseForWantOfDescriptors() {
  if (!spare_.valid()) return false;
  // The descriptor kept aside lets the caller in long enough to learn why it cannot stay.
  const int error = errno;
  spare_.reset();
  UniqueFd socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (socket.valid()) refuse(socket, {ProtocolError::NoDescriptors, system::systemErrorText(error)});
  // Closed before /dev/null is reopened, since this socket holds the very descriptor the spare
  // needs.
  socket.reset();
  spare_ = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  return true;
}

void FarEndServer::admit(UniqueFd socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // The user is checked before the count, so a process of another user cannot make makeRoom() drop
  // a client.
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
    refuse(socket, {ProtocolError::ForeignUser, {}});
    return;
  }
  if (clients_.size() >= static_cast<std::size_t>(maxClients()) && !makeRoom()) {
    refuse(socket, {ProtocolError::TooManyClients, "o limite é " + std::to_string(maxClients()) +
                                                       ", e nenhum deixou de mandar comandos há " +
                                                       durationText(roomAfter_) + " sem ouvir uma porta"});
    return;
  }
  clients_.push_back(std::make_unique<ClientConnection>(std::move(socket)));
}

// Drops the client that has gone longest without a command, if it listens to no port and has been
// quiet for roomAfter_. Sending audio does not count as a command. With a limit of 10 s and
// clients quiet for 5, 12 and 30 s, the last one goes.
bool FarEndServer::makeRoom() {
  const auto now = SteadyClock::now();
  auto oldest = clients_.end();
  for (auto it = clients_.begin(); it != clients_.end(); ++it) {
    ClientConnection& client = **it;
    if (!client.listenedPorts().empty() || now - client.lastCommand() < roomAfter_) continue;
    if (oldest == clients_.end() || client.lastCommand() < (*oldest)->lastCommand()) oldest = it;
  }
  if (oldest == clients_.end()) return false;
  (*oldest)->queueReply(errorReply({ProtocolError::MadeRoom, "nenhum comando em " + durationText(roomAfter_)}));
  (*oldest)->flush();
  // No link needs telling, as the chosen client listened to no port.
  clients_.erase(oldest);
  return true;
}

bool FarEndServer::serveClient(ClientConnection& client, short events) {
  // poll reports POLLHUP and POLLERR unasked, so a paused client whose peer has gone is still
  // noticed.
  if ((events & (POLLIN | POLLHUP | POLLERR)) == 0) return true;
  // The result is returned only after the buffered lines are handled, so a client that sends a
  // command and closes at once still has it carried out.
  const bool open = client.readAvailable();
  while (auto line = client.nextLine()) {
    if (line->tooLong) {
      client.queueReply(errorReply({ProtocolError::LineTooLong, {}}));
    } else {
      handleLine(client, line->text);
    }
  }
  return open;
}

void FarEndServer::handleLine(ClientConnection& client, const std::string& line) {
  // Comes before parsing, so that even a malformed command is answered with the reason.
  if (auto why = lines_.noLinesReason(); !why.empty()) {
    client.queueReply(errorReply({ProtocolError::NotSimulated, std::move(why)}));
    return;
  }
  auto parsed = parseCommand(line, lines_.portCount());
  if (const auto* rejection = std::get_if<Rejection>(&parsed)) {
    client.queueReply(errorReply(*rejection));
    return;
  }
  const Command& command = std::get<Command>(parsed);
  if (command.kind != CommandKind::Audio) client.noteCommand();
  // Listening is a matter between this client and the server, so it is handled here; other
  // commands act on the line alone.
  if (command.kind != CommandKind::Listen) {
    client.queueReply(applyLineCommand(command, lines_));
    return;
  }
  // Checked here because setListening() returns silently without a link, and the client would be
  // told OK.
  if (lines_.link(command.port) == nullptr) {
    client.queueReply(errorReply({ProtocolError::PortUnavailable, std::to_string(command.port)}));
    return;
  }
  setListening(client, command.port, command.on);
  client.queueReply(okReply());
}

// A link has one listening flag for all clients, so it is switched only when the first listener
// comes or the last one goes. If A and B hear port 3 and A stops, heard and wasHeard are both true
// and the link is left alone.
void FarEndServer::setListening(ClientConnection& client, int port, bool on) {
  const auto link = lines_.link(port);
  if (!link) return;
  const bool wasHeard = anyoneListens(port);
  if (on) {
    client.listenedPorts().insert(port);
  } else {
    client.listenedPorts().erase(port);
  }
  const bool heard = anyoneListens(port);
  if (heard == wasHeard) return;
  link->listen(heard);
  if (heard) {
    // Whatever was left from an earlier listener is not what this one asked to hear.
    std::array<Sample, kMaxAudioLine_samples> stale{};
    while (link->takeFromBoard(stale) > 0) {
    }
  }
}

bool FarEndServer::anyoneListens(int port) const {
  return std::any_of(clients_.begin(), clients_.end(),
                     [port](const auto& client) { return client->listenedPorts().contains(port); });
}

// Takes each port's audio once and queues the same line to all its listeners; taking it per client
// would split the sound between them.
void FarEndServer::forwardBoardAudio() {
  std::set<int> ports;
  for (const auto& client : clients_) ports.insert(client->listenedPorts().begin(), client->listenedPorts().end());
  std::array<Sample, kMaxAudioLine_samples> chunk{};
  for (const int port : ports) {
    const auto link = lines_.link(port);
    if (!link) continue;
    for (std::size_t got = link->takeFromBoard(chunk); got > 0; got = link->takeFromBoard(chunk)) {
      const std::string line = audioLine(port, std::span<const Sample>(chunk.data(), got));
      for (const auto& client : clients_) {
        // The result is ignored on purpose: a client too far behind loses this line and the others
        // still get it.
        if (client->listenedPorts().contains(port)) client->queueAudio(line);
      }
    }
  }
}

std::optional<SteadyClock::time_point> FarEndServer::nextIdleDeadline() const {
  std::optional<SteadyClock::time_point> earliest;
  for (const auto& client : clients_) {
    // Must exempt the same clients as dropIdleClients(). A deadline that drops nobody would stay
    // in the past and make poll return at once, turn after turn.
    if (!client->listenedPorts().empty()) continue;
    const auto deadline = client->lastHeard() + idleLimit_;
    if (!earliest || deadline < *earliest) earliest = deadline;
  }
  return earliest;
}

void FarEndServer::dropIdleClients(std::vector<bool>& keep) {
  const auto now = SteadyClock::now();
  const Rejection idle{ProtocolError::IdleTooLong, "nada recebido em " + durationText(idleLimit_)};
  for (std::size_t i = 0; i < clients_.size(); ++i) {
    ClientConnection& client = *clients_[i];
    // Clients already marked as closed are passed over, so they get no idle message.
    if (!keep[i] || !client.listenedPorts().empty() || now - client.lastHeard() < idleLimit_) continue;
    client.queueReply(errorReply(idle));
    // The loop's own flush is already past in this turn, and the connection is closed next.
    client.flush();
    keep[i] = false;
  }
}

// Releases the ports of the dropped clients as well: a link left listening would go on storing
// audio that nobody takes.
void FarEndServer::dropClosedClients(const std::vector<bool>& keep) {
  if (std::all_of(keep.begin(), keep.end(), [](bool k) { return k; })) return;
  std::set<int> released;
  std::vector<std::unique_ptr<ClientConnection>> kept;
  for (std::size_t i = 0; i < clients_.size(); ++i) {
    if (keep[i]) {
      kept.push_back(std::move(clients_[i]));
    } else {
      released.insert(clients_[i]->listenedPorts().begin(), clients_[i]->listenedPorts().end());
    }
  }
  // Replaced before the ports are checked, so that anyoneListens() no longer counts the dropped
  // clients.
  clients_ = std::move(kept);
  for (const int port : released) {
    const auto link = lines_.link(port);
    if (link && !anyoneListens(port)) link->listen(false);
  }
}

// Finds the ports through the clients, so stop() calls it before clearing them. Links are shared
// and may outlive the server, hence the flag must not stay on.
void FarEndServer::stopListeningEverywhere() {
  std::set<int> ports;
  for (const auto& client : clients_) ports.insert(client->listenedPorts().begin(), client->listenedPorts().end());
  for (const int port : ports) {
    if (const auto link = lines_.link(port)) link->listen(false);
  }
}

}  // namespace board::farend
