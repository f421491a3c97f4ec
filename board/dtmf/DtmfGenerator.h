// SPDX-License-Identifier: BSD-3-Clause
// DTMF key tones (ITU-T Q.23) for the far-end telephone: keys are queued as text and come
// out as tone / pause cadences in whatever block size the caller pulls.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "audio/AudioFormat.h"
#include "dtmf/DtmfGeneratorSettings.h"

namespace board::dtmf {

class SpandspDtmfSender;

class DtmfGenerator {
 public:
  explicit DtmfGenerator(const DtmfGeneratorSettings& settings = {});
  ~DtmfGenerator();
  DtmfGenerator(DtmfGenerator&&) noexcept;
  DtmfGenerator& operator=(DtmfGenerator&&) noexcept;

  // Appends keys ('0'-'9', '*', '#', 'A'-'D', lower case too); false and nothing queued
  // when the text holds anything else.
  bool queue(std::string_view digits);
  // Fills all of out; returns how many leading samples belong to the keys (tones and the
  // pauses after them). The rest is silence.
  std::size_t generate(std::span<Sample> out);
  bool busy() const;

 private:
  bool feedSender();

  std::unique_ptr<SpandspDtmfSender> sender_;
  std::string waiting_;  // keys beyond what spandsp's queue holds
  std::size_t perKey_samples_;
  std::size_t owed_samples_ = 0;  // still to come from the keys handed to spandsp
};

}  // namespace board::dtmf
