// SPDX-License-Identifier: BSD-3-Clause
#include "driver/ConfigFileText.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "system/CheckedOpen.h"
#include "system/SystemErrors.h"

namespace board::driver {

namespace {

// Reads a whole configuration file into memory and sorts the outcome into contents, no file, or a
// problem worded for the user. The open step applies the size limit first, and the read loop
// applies it again as bytes arrive. The contents carry a flag telling whether group or others may
// read the file, which applyConfigFile needs when the text sets a secret.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::size_t kReadChunk_bytes = 64 * 1024;

ConfigFileProblem problem(const std::filesystem::path& file, const std::string& reason) {
  return {file.string() + ": " + reason};
}

ConfigFileProblem systemProblem(const std::filesystem::path& file, int error) {
  return problem(file, "não foi possível ler o arquivo: " + system::systemErrorText(error));
}

}  // namespace

std::variant<ConfigFileContents, NoConfigFile, ConfigFileProblem> readConfigFile(const std::filesystem::path& file) {
  system::CheckedFile in = system::openCheckedFile(file, {.flags = O_RDONLY, .max_bytes = kMaxConfigFile_bytes});
  if (!in) {
    // Only a missing path counts as no file, which applyConfigFile treats as nothing to change; a
    // denied open, for one, is reported.
    if (in.openError == ENOENT) return NoConfigFile{};
    if (in.openError != 0) return problem(file, "não foi possível ler o arquivo: " + in.problem);
    // With openError at 0 the open itself did not fail, so the problem text stands alone.
    return problem(file, in.problem);
  }
  const struct stat& status = in.status;
  const std::string tooBig = "grande demais (o máximo é " + std::to_string(kMaxConfigFile_bytes) + " bytes)";
  std::string text;
  std::array<char, kReadChunk_bytes> chunk;
  for (;;) {
    const ssize_t got = ::read(in.fd.get(), chunk.data(), chunk.size());
    // A signal interrupted the read before any data came; trying again loses nothing.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return systemProblem(file, errno);
    if (got == 0) break;
    // A file still growing past the limit is refused too.
    if (text.size() + static_cast<std::size_t>(got) > kMaxConfigFile_bytes) return problem(file, tooBig);
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
  // Left in place, the mark would come before the '[' of a first line such as "[placa]", which
  // would then be refused as lacking '='.
  if (std::string_view(text).starts_with(kUtf8Bom)) text.erase(0, kUtf8Bom.size());
  // Mode 0640 sets the flag, 0600 does not.
  return ConfigFileContents{std::move(text), (status.st_mode & (S_IRGRP | S_IROTH)) != 0};
}

}  // namespace board::driver
