// SPDX-License-Identifier: BSD-3-Clause
#include "farendprotocol/FarEndSocketPath.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace board::farend {

namespace {

constexpr const char* kFolderName = "kantorix4";
constexpr const char* kSocketName = "linhas.sock";

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); isAbsolute(home)) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      isAbsolute(found->pw_dir))
    return found->pw_dir;
  return {};
}

}  // namespace

std::filesystem::path farEndSocketPathFor(const char* xdgRuntimeDir, const char* xdgCacheHome, const char* home) {
  if (isAbsolute(xdgRuntimeDir)) return std::filesystem::path(xdgRuntimeDir) / kFolderName / kSocketName;
  if (isAbsolute(xdgCacheHome)) return std::filesystem::path(xdgCacheHome) / kFolderName / kSocketName;
  if (isAbsolute(home)) return std::filesystem::path(home) / ".cache" / kFolderName / kSocketName;
  return {};
}

std::filesystem::path defaultFarEndSocketPath() {
  const std::string home = homeFolder();
  return farEndSocketPathFor(std::getenv("XDG_RUNTIME_DIR"), std::getenv("XDG_CACHE_HOME"),
                             home.empty() ? nullptr : home.c_str());
}

}  // namespace board::farend
