// SPDX-License-Identifier: BSD-3-Clause
#include "prompts/PromptFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cerrno>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "prompts/PromptErrors.h"
#include "prompts/TelephoneConversion.h"
#include "system/CheckedOpen.h"
#include "system/SystemErrors.h"

namespace board::prompts {
namespace {

namespace fs = std::filesystem;

// Decoding a block at a time keeps a lying header from asking for a huge buffer up front, and the
// whole file as floats from ever being in memory at once.
constexpr sf_count_t kReadBlock_frames = 4096;

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

PcmOrError fail(PromptFault fault, const fs::path& path, std::string_view detail = {}) {
  return PcmOrError::failure(promptErrorText(fault, path, detail));
}

}  // namespace

PcmOrError loadPrompt(const fs::path& path) {
  // Opening a FIFO or a device would block or read forever; what was opened is what is checked.
  const system::CheckedFile in = system::openCheckedFile(path, {.flags = O_RDONLY, .max_bytes = kMaxSoundFile_bytes});
  if (!in) {
    if (in.openError == ENOENT) return fail(PromptFault::Missing, path);
    if (in.openError == 0 && !S_ISREG(in.status.st_mode)) return fail(PromptFault::NotARegularFile, path, in.problem);
    return fail(PromptFault::Unreadable, path, in.problem);
  }
  if (in.status.st_size == 0) return fail(PromptFault::Empty, path);

  SF_INFO info{};
  // libsndfile reads through the descriptor checked above and leaves closing it to us.
  SndfileHandle file(sf_open_fd(in.fd.get(), SFM_READ, &info, SF_FALSE));
  if (!file) return fail(PromptFault::Unreadable, path, system::systemErrorOf(sf_strerror(nullptr)));
  if (info.channels <= 0 || info.samplerate <= 0) {
    return fail(PromptFault::Unreadable, path, "cabeçalho inválido");
  }
  if (info.samplerate < kMinPromptRate_hz || info.samplerate > kMaxPromptRate_hz) {
    return fail(PromptFault::RateOutOfRange, path, std::to_string(info.samplerate));
  }
  // The header's length is checked first, and what is read after it too: a header may lie.
  const sf_count_t maxFrames = static_cast<sf_count_t>(info.samplerate) * kMaxPromptLength_s;
  if (info.frames > maxFrames) return fail(PromptFault::TooLong, path);

  TelephoneConverter converter;
  std::string reason;
  if (!converter.begin(info.samplerate, info.channels, reason)) {
    return fail(PromptFault::RateConversion, path, reason);
  }
  const auto channels = static_cast<std::size_t>(info.channels);
  std::vector<float> block(static_cast<std::size_t>(kReadBlock_frames) * channels);
  sf_count_t framesRead = 0;
  for (sf_count_t got; (got = sf_readf_float(file.get(), block.data(), kReadBlock_frames)) > 0;) {
    framesRead += got;
    if (framesRead > maxFrames) return fail(PromptFault::TooLong, path);
    if (!converter.add(std::span<const float>(block.data(), static_cast<std::size_t>(got) * channels), reason)) {
      return fail(PromptFault::RateConversion, path, reason);
    }
  }
  if (framesRead == 0) return fail(PromptFault::Empty, path);
  if (!converter.finish(reason)) return fail(PromptFault::RateConversion, path, reason);
  return PcmOrError::success(std::make_shared<const Pcm>(converter.take()));
}

}  // namespace board::prompts
