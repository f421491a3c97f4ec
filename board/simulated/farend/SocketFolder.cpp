#include "farend/SocketFolder.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "farend/UniqueFd.h"

namespace board::farend {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kGroupAndOtherBits = 0077;

std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool fail(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

bool someoneAnswers(const std::filesystem::path& socketPath) {
  UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!probe.valid()) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = socketPath.string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

bool preparePrivateFolder(const std::filesystem::path& folder, std::string& error) {
  const std::string name = quoted(folder);
  if (::mkdir(folder.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    return fail(error, "não foi possível criar a pasta do soquete " + name + ": " + std::strerror(errno));
  }
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) {
    return fail(error, "não foi possível examinar a pasta do soquete " + name + ": " + std::strerror(errno));
  }
  if (S_ISLNK(status.st_mode)) {
    return fail(error, "a pasta do soquete " + name + " é um link simbólico; por segurança a placa não a usa");
  }
  if (!S_ISDIR(status.st_mode)) return fail(error, "o caminho da pasta do soquete " + name + " não é uma pasta");
  if (status.st_uid != ::geteuid()) {
    return fail(error, "a pasta do soquete " + name + " pertence a outro usuário (uid " +
                           std::to_string(status.st_uid) + "); por segurança a placa não a usa");
  }
  if ((status.st_mode & kGroupAndOtherBits) != 0) {
    return fail(error, "a pasta do soquete " + name + " está aberta a outros usuários (modo " + octal(status.st_mode) +
                           "); ela deve ter modo 0700 (chmod 700)");
  }
  return true;
}

bool clearStaleSocket(const std::filesystem::path& socketPath, std::string& error) {
  const std::string name = quoted(socketPath);
  struct stat status {};
  if (::lstat(socketPath.c_str(), &status) != 0) {
    if (errno == ENOENT) return true;
    return fail(error, "não foi possível examinar " + name + ": " + std::strerror(errno));
  }
  if (!S_ISSOCK(status.st_mode)) return fail(error, name + " já existe e não é um soquete; a placa não o apaga");
  if (status.st_uid != ::geteuid()) {
    return fail(error, "o soquete " + name + " pertence a outro usuário; a placa não o apaga");
  }
  if (someoneAnswers(socketPath)) return fail(error, "outra placa já atende as linhas em " + name);
  if (::unlink(socketPath.c_str()) != 0 && errno != ENOENT) {
    return fail(error, "não foi possível apagar o soquete antigo " + name + ": " + std::strerror(errno));
  }
  return true;
}

}  // namespace board::farend
