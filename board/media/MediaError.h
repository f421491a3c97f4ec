// SPDX-License-Identifier: BSD-3-Clause
// Refused engine calls: a code for the board to map, and a text for whoever reads it.
#pragma once

#include <stdexcept>
#include <string_view>

namespace board::media {

enum class MediaErrc {
  BadPortCount,
  PortOutOfRange,
  MissingPortIo,
  MissingClip,
  DigitOutOfRange,
  BadTerminationDigits,
  StopFromMediaThread,
  MissingClock,
  WorkAfterStart,
};

std::string_view mediaErrorText(MediaErrc code);

class MediaError : public std::invalid_argument {
 public:
  explicit MediaError(MediaErrc code);
  MediaErrc code() const { return code_; }

 private:
  MediaErrc code_;
};

}  // namespace board::media
