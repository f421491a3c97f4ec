// SPDX-License-Identifier: BSD-3-Clause
// The texts a prompt load can fail with, shown to the operator as they are.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace board::prompts {

enum class PromptFault {
  Missing,
  NotARegularFile,
  Empty,
  Unreadable,
  RateConversion,
  RateOutOfRange,
  TooLong,
  InvalidStem,
  NoFolder,
  NotRead,
};

// `detail` fills the cause where the text has one (libsndfile's or libsamplerate's reason).
std::string promptErrorText(PromptFault fault, const std::filesystem::path& path, std::string_view detail = {});

}  // namespace board::prompts
