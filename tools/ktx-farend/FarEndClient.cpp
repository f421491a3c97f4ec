// SPDX-License-Identifier: BSD-3-Clause
#include "FarEndClient.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "farendprotocol/FarEndReplies.h"
#include "system/SystemErrors.h"

namespace ktx_farend_tool {

namespace {

using board::farend::Command;
using board::farend::CommandKind;
using board::farend::ServerLine;
using SteadyClock = std::chrono::steady_clock;

// Board lines are far shorter; this only bounds a misbehaving peer.
constexpr std::size_t kLongestServerLine_bytes = 4 * board::farend::kMaxLine_bytes;
// The most one recv takes. A line may span several chunks, as the splitter joins them.
constexpr std::size_t kReadChunk_bytes = 4096;
// PORTS never fails, so its OK marks where the errors for earlier audio end.
const Command kFence{CommandKind::Ports, 0, false, {}};

// Takes the errno value as an argument, so it is read before the string work here can change it.
std::string connectError(int error, const std::filesystem::path& path) {
  const std::string where = "\"" + path.string() + "\"";
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return "não há soquete em " + where +
             ": a placa não está iniciada, ou iniciou sem ele (o aviso da placa diz por quê)";
    case ECONNREFUSED:
      return "ninguém atende o soquete em " + where + ": a placa parou ou não está iniciada";
    // On a Unix socket the send timeout also bounds connect(), which reports EAGAIN when the
    // board's queue stayed full for that long.
    case EAGAIN:
      return "a placa não aceitou a conexão no soquete em " + where + " em " +
             std::to_string(FarEndClient::kReplyWait.count()) + " s: está ocupada demais";
    case EACCES:
    case EPERM:
      return "sem permissão para usar o soquete em " + where + " (a placa foi iniciada por outro usuário?)";
    default:
      return "não foi possível conectar ao soquete em " + where + ": " + board::system::systemErrorText(error);
  }
}

}  // namespace

FarEndClient::FarEndClient() : splitter_(kLongestServerLine_bytes) {}

// Works on a local descriptor and moves it into socket_ only after success, so a failed attempt
// closes its own socket and leaves the client's as it was.
bool FarEndClient::connect(const std::filesystem::path& socketPath, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string text = socketPath.string();
  // A path too long for an address is reached through its folder, as the board made it.
  board::farend::UniqueFd folder;
  // sun_path holds 108 bytes on Linux including the terminator, so a path of 107 bytes goes in
  // directly and one of 108 takes the detour.
  if (text.size() >= sizeof address.sun_path) {
    // O_PATH gives a handle for path lookup without needing read permission on the folder. It is
    // declared outside this block because it must stay open until connect() has resolved the path.
    folder = board::farend::UniqueFd(::open(socketPath.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
      error = connectError(errno, socketPath);
      return false;
    }
    // With descriptor 7 and a socket named linhas.sock this gives "/proc/self/fd/7/linhas.sock".
    text = "/proc/self/fd/" + std::to_string(folder.get()) + "/" + socketPath.filename().string();
  }
  // The last byte is never written and the address starts zeroed, so the path always ends in a
  // null.
  std::memcpy(address.sun_path, text.c_str(), std::min(text.size() + 1, sizeof address.sun_path - 1));
  board::farend::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) {
    error = std::string("não foi possível criar um soquete: ") + board::system::systemErrorText(errno);
    return false;
  }
  // A board that stops reading must not hang the telephone for ever.
  const timeval sendPatience{static_cast<time_t>(kReplyWait.count()), 0};
  ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &sendPatience, sizeof sendPatience);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = connectError(errno, socketPath);
    return false;
  }
  socket_ = std::move(socket);
  // lose() keeps only the first reason, so the old one must go before a new connection can record
  // its own.
  lostReason_.clear();
  return true;
}

FarEndClient::Reply FarEndClient::call(const Command& command) {
  if (!connected()) return failedCall();
  // One deadline covers the fence and the command together, so a call with audio pending waits for
  // replies no longer than one without.
  const auto deadline = SteadyClock::now() + kReplyWait;
  // Replies carry no mark of what they answer. With audio pending, an error could belong to it, so
  // the fence goes first: errors before its OK are the audio's, and the next reply is the
  // command's.
  const bool fence = audioUnconfirmed_;
  std::string lines = fence ? board::farend::commandLine(kFence) : std::string();
  lines += board::farend::commandLine(command);
  if (!writeLine(lines)) return failedCall();
  if (fence && !passFence(deadline)) return failedCall();
  const auto reply = nextReply(deadline);
  return reply ? *reply : failedCall();
}

bool FarEndClient::confirmAudio() {
  if (!connected()) return false;
  // Nothing has gone out since the last fence, so there is nothing to ask.
  if (!audioUnconfirmed_) return true;
  return writeLine(board::farend::commandLine(kFence)) && passFence(SteadyClock::now() + kReplyWait);
}

// Reads replies until the first OK. For two refused audio lines it sees ERR, ERR, OK: the first
// reason is kept, the second dropped. At the deadline audioUnconfirmed_ stays set, so the next
// call sends a fence again.
bool FarEndClient::passFence(SteadyClock::time_point deadline) {
  for (;;) {
    const auto reply = nextReply(deadline);
    if (!reply) return false;
    if (reply->ok) break;
    noteAudioError(reply->text);
  }
  audioUnconfirmed_ = false;
  return true;
}

bool FarEndClient::sendAudio(int port, std::span<const board::Sample> samples) {
  if (!connected()) return false;
  // Set before writing, since even a write that fails may have delivered part of the line. True
  // from here means that the socket took the bytes, not that the board accepted them.
  audioUnconfirmed_ = true;
  return writeLine(board::farend::commandLine({CommandKind::Audio, port, false, {samples.begin(), samples.end()}}));
}

bool FarEndClient::pump(std::chrono::milliseconds wait) {
  // Reads at most once, so it can return well before wait has passed. Lines already buffered are
  // still served when this read loses the connection.
  if (connected()) readSome(wait);
  while (auto line = splitter_.next()) {
    if (line->tooLong) continue;
    ServerLine parsed = board::farend::parseServerLine(line->text);
    if (parsed.kind == ServerLine::Kind::Audio && audioSink_) audioSink_(parsed.port, parsed.samples);
    // Outside a call only audio lines have replies, and only when they fail.
    if (parsed.kind == ServerLine::Kind::Error) noteAudioError(std::move(parsed.text));
  }
  return connected();
}

std::optional<FarEndClient::Reply> FarEndClient::nextReply(SteadyClock::time_point deadline) {
  for (;;) {
    // Buffered lines come before the deadline and connection checks, so a reply that has already
    // arrived counts even if time has run out or the board has closed.
    while (auto line = splitter_.next()) {
      if (line->tooLong) continue;
      ServerLine parsed = board::farend::parseServerLine(line->text);
      switch (parsed.kind) {
        case ServerLine::Kind::Audio:
          if (audioSink_) audioSink_(parsed.port, parsed.samples);
          break;
        case ServerLine::Kind::Ok:
          return Reply{true, std::move(parsed.text)};
        case ServerLine::Kind::Error:
          return Reply{false, std::move(parsed.text)};
        case ServerLine::Kind::Unrecognised:
          break;
      }
    }
    // Rounded up, so 0.4 ms left still polls for 1 ms instead of ending early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (!connected() || left.count() <= 0) return std::nullopt;
    readSome(left);
  }
}

// Tells the two failures apart by the socket: a lost connection has its own reason, while one
// still open means that the reply was late.
FarEndClient::Reply FarEndClient::failedCall() const {
  if (!connected()) return {false, lostReason_.empty() ? "sem conexão com a placa" : lostReason_};
  return {false, "a placa não respondeu em " + std::to_string(kReplyWait.count()) + " s"};
}

bool FarEndClient::writeLine(const std::string& line) {
  std::size_t sent = 0;
  while (sent < line.size()) {
    // send() may take only part of the text, so the loop goes on from sent. MSG_NOSIGNAL turns a
    // closed peer into an error instead of a SIGPIPE that would end the process.
    const ssize_t put = ::send(socket_.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (put > 0) {
      sent += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      // The socket is blocking, so EAGAIN here means the send timeout ran out. Part of a line may
      // be out already, so the connection is given up.
      const bool stalled = put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      // A board that turned the connection away said why before closing it.
      const std::string refusal = stalled ? std::string() : refusalWaiting();
      lose(stalled            ? "a placa parou de ler o que o telefone manda"
           : !refusal.empty() ? "a placa recusou a conexão: " + refusal
                              : "a conexão com a placa caiu");
      return false;
    }
  }
  return true;
}

// False only when the connection is lost; a timeout or a signal gives true, and callers check
// their own clock and flags.
bool FarEndClient::readSome(std::chrono::milliseconds wait) {
  pollfd watched{socket_.get(), POLLIN, 0};
  const int ready = ::poll(&watched, 1, static_cast<int>(wait.count()));
  if (ready <= 0) return true;  // nothing yet, or a signal the caller will look at
  std::array<char, kReadChunk_bytes> chunk{};
  // MSG_DONTWAIT keeps a false wake-up from poll() from blocking past the wait.
  const ssize_t got = ::recv(socket_.get(), chunk.data(), chunk.size(), MSG_DONTWAIT);
  if (got > 0) {
    splitter_.append(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    return true;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  // Zero bytes is an orderly close by the board, which sets no errno, hence the separate text.
  lose(got == 0 ? "a placa encerrou a conexão (foi parada?)"
                : "a conexão com a placa caiu: " + board::system::systemErrorText(errno));
  return false;
}

// Called when the connection is about to be given up, so it empties the socket without waiting and
// drops lines other than errors.
std::string FarEndClient::refusalWaiting() {
  std::array<char, kReadChunk_bytes> chunk{};
  for (ssize_t got; (got = ::recv(socket_.get(), chunk.data(), chunk.size(), MSG_DONTWAIT)) > 0;)
    splitter_.append(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
  std::string refusal;
  while (auto line = splitter_.next()) {
    if (line->tooLong) continue;
    ServerLine parsed = board::farend::parseServerLine(line->text);
    if (parsed.kind == ServerLine::Kind::Error) refusal = std::move(parsed.text);
  }
  return refusal;
}

// Closing the socket is what makes connected() false. The first reason stays, as later failures
// only follow from it.
void FarEndClient::lose(std::string reason) {
  socket_.reset();
  if (lostReason_.empty()) lostReason_ = std::move(reason);
}

// Keeps the first refusal for the life of the client; a later clip that is accepted doesn't clear
// it.
void FarEndClient::noteAudioError(std::string reason) {
  if (!audioError_) audioError_ = std::move(reason);
}

}  // namespace ktx_farend_tool
