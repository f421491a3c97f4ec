// SPDX-License-Identifier: BSD-3-Clause
// What a prompt load gives back: the clip, or a Portuguese text saying which file failed and why.
// Errors are values here so that a bad file on disk can never unwind through the media path.
#pragma once

#include <string>
#include <utility>

#include "audio/AudioFormat.h"

namespace board::prompts {

struct PcmOrError {
  PcmPtr pcm;
  std::string error;

  static PcmOrError success(PcmPtr clip) { return {std::move(clip), {}}; }
  static PcmOrError failure(std::string text) { return {nullptr, std::move(text)}; }

  explicit operator bool() const { return pcm != nullptr; }
};

}  // namespace board::prompts
