// SPDX-License-Identifier: BSD-3-Clause
#include "farend/SocketFolder.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "system/SystemErrors.h"

namespace board::farend {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
// One of these bits is enough to refuse the socket's own folder: 0750 leaves 0050 and is refused,
// 0700 leaves nothing.
constexpr mode_t kGroupAndOtherBits = 0077;
// The looser test, for the parent: others may read it (0755 passes), but not write to it.
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;
// O_NOFOLLOW makes the open fail when the last part of the path is a link, and O_DIRECTORY when it
// is not a folder.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  // The mask drops the file type and keeps the sticky bit: 041777 is shown as 1777 and 040755 as
  // 0755.
  return text;
}

template <typename Result>
Result fail(std::string& why, std::string text, Result result) {
  why = std::move(text);
  return result;
}

bool fail(std::string& why, std::string text) { return fail(why, std::move(text), false); }

// The parent is opened by its path (it may itself be reached through links); what matters is
// that nobody else can rename or replace entries in it.
UniqueFd openParent(const std::filesystem::path& parent, std::string& why) {
  UniqueFd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() && errno == ENOENT && ::mkdir(parent.c_str(), kPrivateFolderMode) == 0) {
    fd = UniqueFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (!fd.valid()) {
    fail(why, "não foi possível abrir a pasta " + quoted(parent) + ": " + system::systemErrorText(errno));
    return fd;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    fail(why, "não foi possível examinar a pasta " + quoted(parent) + ": " + system::systemErrorText(errno));
    return UniqueFd();
  }
  if ((status.st_mode & kWritableByOthers) != 0 && (status.st_mode & S_ISVTX) == 0) {
    fail(why, "a pasta " + quoted(parent) + " pode ser alterada por outros usuários (modo " + octal(status.st_mode) +
                  ", sem o bit sticky); por segurança a placa não põe o soquete nela");
    return UniqueFd();
  }
  return fd;
}

}  // namespace

bool SocketFolder::open(const std::filesystem::path& folder, std::string& why) {
  fd_.reset();
  path_ = folder;
  const std::string name = quoted(folder);
  std::filesystem::path parentPath = folder.parent_path();
  if (parentPath.empty()) parentPath = ".";
  const std::string leaf = folder.filename().string();
  if (leaf.empty() || leaf == "." || leaf == "..") return fail(why, "a pasta do soquete " + name + " não tem um nome");

  const UniqueFd parent = openParent(parentPath, why);
  if (!parent.valid()) return false;
  if (::mkdirat(parent.get(), leaf.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    return fail(why, "não foi possível criar a pasta do soquete " + name + ": " + system::systemErrorText(errno));
  }
  UniqueFd fd(::openat(parent.get(), leaf.c_str(), kFolderFlags));
  if (!fd.valid()) {
    const int cause = errno;
    struct stat entry {};
    // Only to say why: what was opened, or not, has been decided already.
    if (::fstatat(parent.get(), leaf.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode)) {
      return fail(why, "a pasta do soquete " + name + " é um link simbólico; por segurança a placa não a usa");
    }
    errno = cause;
    if (errno == ENOTDIR) return fail(why, "o caminho da pasta do soquete " + name + " não é uma pasta");
    return fail(why, "não foi possível abrir a pasta do soquete " + name + ": " + system::systemErrorText(errno));
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    return fail(why, "não foi possível examinar a pasta do soquete " + name + ": " + system::systemErrorText(errno));
  }
  if (status.st_uid != ::geteuid()) {
    return fail(why, "a pasta do soquete " + name + " pertence a outro usuário (uid " + std::to_string(status.st_uid) +
                         "); por segurança a placa não a usa");
  }
  if ((status.st_mode & kGroupAndOtherBits) != 0) {
    return fail(why, "a pasta do soquete " + name + " está aberta a outros usuários (modo " + octal(status.st_mode) +
                         "); ela deve ter modo 0700 (chmod 700)");
  }
  fd_ = std::move(fd);
  return true;
}

// The kernel resolves this to the open folder: descriptor 7 and "linhas.sock" give
// "/proc/self/fd/7/linhas.sock". It holds only inside this process and while the descriptor stays
// open.
std::string SocketFolder::reach(std::string_view name) const {
  return "/proc/self/fd/" + std::to_string(fd_.get()) + "/" + std::string(name);
}

namespace {

// A socket's file outlives its server, so its presence proves nothing; a connection that succeeds
// shows that somebody listens. Nothing is sent over it.
bool someoneAnswers(const std::string& reachable) {
  UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!probe.valid()) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The equal case is refused too, since the copy below includes the terminator.
  if (reachable.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, reachable.c_str(), reachable.size() + 1);
  return ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

StaleSocket clearStaleSocket(const SocketFolder& folder, std::string_view name, std::string& why) {
  const std::string quotedName = quoted(folder.path() / name);
  const std::string leaf(name);
  struct stat status {};
  if (::fstatat(folder.fd(), leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return StaleSocket::Cleared;
    return fail(why, "não foi possível examinar " + quotedName + ": " + system::systemErrorText(errno),
                StaleSocket::Refused);
  }
  if (!S_ISSOCK(status.st_mode)) {
    return fail(why, quotedName + " já existe e não é um soquete; a placa não o apaga", StaleSocket::Refused);
  }
  if (status.st_uid != ::geteuid()) {
    return fail(why, "o soquete " + quotedName + " pertence a outro usuário; a placa não o apaga",
                StaleSocket::Refused);
  }
  if (someoneAnswers(folder.reach(name))) {
    return fail(why, "outra placa já atende as linhas em " + quotedName, StaleSocket::AnotherBoard);
  }
  if (::unlinkat(folder.fd(), leaf.c_str(), 0) != 0 && errno != ENOENT) {
    return fail(why, "não foi possível apagar o soquete antigo " + quotedName + ": " + system::systemErrorText(errno),
                StaleSocket::Refused);
  }
  return StaleSocket::Cleared;
}

}  // namespace board::farend
