// SPDX-License-Identifier: BSD-3-Clause
#include "driver/ConfigFileText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace board::driver {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::size_t kReadChunk_bytes = 64 * 1024;

struct FileKindName {
  mode_t type;
  std::string_view name;
};

constexpr std::array kKindNames = {
    FileKindName{S_IFDIR, "uma pasta"},          FileKindName{S_IFIFO, "um FIFO"},
    FileKindName{S_IFCHR, "um dispositivo"},     FileKindName{S_IFBLK, "um dispositivo"},
    FileKindName{S_IFSOCK, "um soquete"},
};

std::string_view kindName(mode_t mode) {
  for (const auto& k : kKindNames)
    if ((mode & S_IFMT) == k.type) return k.name;
  return "de um tipo especial";
}

ConfigFileProblem problem(const std::filesystem::path& file, const std::string& reason) {
  return {file.string() + ": " + reason};
}

ConfigFileProblem systemProblem(const std::filesystem::path& file, int error) {
  return problem(file, std::string("não foi possível ler o arquivo: ") + std::strerror(error));
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::variant<ConfigFileContents, NoConfigFile, ConfigFileProblem> readConfigFile(const std::filesystem::path& file) {
  // Non-blocking, so that opening a FIFO returns at once; the type is then checked on what was opened.
  Fd in{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (in.fd < 0) {
    if (errno == ENOENT) return NoConfigFile{};
    return systemProblem(file, errno);
  }
  struct stat status {};
  if (::fstat(in.fd, &status) != 0) return systemProblem(file, errno);
  if (!S_ISREG(status.st_mode)) return problem(file, "não é um arquivo comum, é " + std::string(kindName(status.st_mode)));
  const std::string tooBig = "grande demais (o máximo é " + std::to_string(kMaxConfigFile_bytes) + " bytes)";
  if (static_cast<std::size_t>(status.st_size) > kMaxConfigFile_bytes) return problem(file, tooBig);

  std::string text;
  std::array<char, kReadChunk_bytes> chunk;
  for (;;) {
    const ssize_t got = ::read(in.fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return systemProblem(file, errno);
    if (got == 0) break;
    // A file still growing past the limit is refused too.
    if (text.size() + static_cast<std::size_t>(got) > kMaxConfigFile_bytes) return problem(file, tooBig);
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
  if (std::string_view(text).starts_with(kUtf8Bom)) text.erase(0, kUtf8Bom.size());
  return ConfigFileContents{std::move(text), (status.st_mode & (S_IRGRP | S_IROTH)) != 0};
}

}  // namespace board::driver
