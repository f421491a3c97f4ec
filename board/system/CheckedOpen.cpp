// SPDX-License-Identifier: BSD-3-Clause
#include "system/CheckedOpen.h"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "system/SystemErrors.h"

namespace board::system {

namespace {

struct FileKindName {
  mode_t type;
  std::string_view name;
};

constexpr std::array kKindNames = {
    FileKindName{S_IFDIR, "uma pasta"},      FileKindName{S_IFIFO, "um FIFO"},
    FileKindName{S_IFCHR, "um dispositivo"}, FileKindName{S_IFBLK, "um dispositivo"},
    FileKindName{S_IFSOCK, "um soquete"},    FileKindName{S_IFLNK, "uma ligação simbólica"},
};

// The status stays, for the caller to tell a FIFO from a folder.
CheckedFile refused(CheckedFile& out, std::string problem) {
  out.fd.reset();
  out.problem = std::move(problem);
  return std::move(out);
}

}  // namespace

std::string_view fileKindName(mode_t mode) {
  for (const auto& k : kKindNames)
    if ((mode & S_IFMT) == k.type) return k.name;
  return "de um tipo especial";
}

CheckedFile openCheckedFile(const std::filesystem::path& file, const OpenRule& rule) {
  CheckedFile out;
  // Non-blocking, so that opening a FIFO returns at once; the type is then checked on what was opened.
  out.fd = UniqueFd(::open(file.c_str(), rule.flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, rule.createMode));
  if (!out.fd.valid()) {
    out.openError = errno;
    out.problem = systemErrorText(errno);
    return out;
  }
  if (::fstat(out.fd.get(), &out.status) != 0) return refused(out, systemErrorText(errno));
  if (!S_ISREG(out.status.st_mode))
    return refused(out, "não é um arquivo comum, é " + std::string(fileKindName(out.status.st_mode)));
  if (rule.max_bytes != 0 && static_cast<std::size_t>(out.status.st_size) > rule.max_bytes)
    return refused(out, "grande demais (o máximo é " + std::to_string(rule.max_bytes) + " bytes)");
  if (rule.ownedByUser && out.status.st_uid != ::geteuid() && out.status.st_uid != 0)
    return refused(out, "pertence a outro usuário (" + std::to_string(out.status.st_uid) + ")");
  const int flags = ::fcntl(out.fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(out.fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return refused(out, systemErrorText(errno));
  return out;
}

bool restrictFolder(const std::filesystem::path& folder, mode_t mode, std::string& why) {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    why = errno == ELOOP || errno == ENOTDIR ? "não é uma pasta (uma ligação simbólica não é aceita)"
                                             : systemErrorText(errno);
    return false;
  }
  if (::fchmod(fd.get(), mode) != 0) {
    why = systemErrorText(errno);
    return false;
  }
  return true;
}

}  // namespace board::system
