// SPDX-License-Identifier: BSD-3-Clause
// Turns decoded audio (float, any rate, any channel count) into the board's one format:
// 8 kHz 16-bit linear mono (ITU-T G.711 narrow-band rate), one block at a time, so that the
// memory a file costs is its result's and a block's, never the whole file's as decoded. Rate
// conversion is libsamplerate's band-limited sinc converter, so a 44.1/48 kHz recording loses
// nothing below 4 kHz and aliases nothing into it.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/AudioFormat.h"

struct SRC_STATE_tag;  // libsamplerate's converter, kept out of this header

namespace board::prompts {

class TelephoneConverter {
 public:
  TelephoneConverter();
  ~TelephoneConverter();
  TelephoneConverter(const TelephoneConverter&) = delete;
  TelephoneConverter& operator=(const TelephoneConverter&) = delete;

  // False, with the reason in `why`, when the rate cannot be converted.
  bool begin(int sourceRate_hz, int channelCount, std::string& why);
  // Interleaved frames: channels are averaged; a trailing partial frame is dropped.
  bool add(std::span<const float> interleaved, std::string& why);
  // Flushes what the converter still holds.
  bool finish(std::string& why);

  // What came out so far. Full scale is 1.0; values beyond it are clipped, non-finite ones silent.
  Pcm take() { return std::move(pcm_); }

 private:
  struct SrcCloser {
    void operator()(SRC_STATE_tag* state) const;
  };

  bool convert(std::span<const float> mono, bool last, std::string& why);
  void append(std::span<const float> mono);

  std::unique_ptr<SRC_STATE_tag, SrcCloser> src_;
  double ratio_ = 1.0;
  int channels_ = 1;
  std::vector<float> mono_;
  std::vector<float> converted_;
  Pcm pcm_;
};

}  // namespace board::prompts
