/*
 * Works out the socket's path from the environment and the effective user id by string work alone:
 * nothing here creates or examines a folder.
 */
#include "farend/FarEndSocketPath.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace board::farend {

namespace {

constexpr const char* kFolderName = "kantorix4";
constexpr const char* kSocketName = "linhas.sock";

}  // namespace

std::filesystem::path farEndSocketPathFor(const char* xdgRuntimeDir, uid_t uid) {
  if (xdgRuntimeDir != nullptr && xdgRuntimeDir[0] == '/') {
    return std::filesystem::path(xdgRuntimeDir) / kFolderName / kSocketName;
  }
  // /tmp is shared by all users, so the uid in the name keeps their folders apart.
  return std::filesystem::path("/tmp") / (std::string(kFolderName) + '-' + std::to_string(uid)) / kSocketName;
}

std::filesystem::path defaultFarEndSocketPath() {
  return farEndSocketPathFor(std::getenv("XDG_RUNTIME_DIR"), ::geteuid());
}

}  // namespace board::farend
