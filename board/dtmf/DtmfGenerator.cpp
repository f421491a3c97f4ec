// SPDX-License-Identifier: BSD-3-Clause
#include "dtmf/DtmfGenerator.h"

#include <algorithm>
#include <cctype>

#include "audio/DtmfDigits.h"
#include "dtmf/SpandspDtmf.h"

namespace board::dtmf {

// Keys wait as text, move to the sender as it finds room, and are drawn out as samples. queue()
// hands over what it can at once; generate() hands over more only when the sender runs dry.
// owed_samples_ follows the keys handed over, so busy() stays true through their last pause.
DtmfGenerator::DtmfGenerator(const DtmfGeneratorSettings& settings)
    : sender_(std::make_unique<SpandspDtmfSender>(settings)),
      perKey_samples_(samplesForMs(settings.onTime_ms) + samplesForMs(settings.offTime_ms)) {}

// Defined here, where SpandspDtmfSender is complete, because the unique_ptr must be able to delete
// it.
DtmfGenerator::~DtmfGenerator() = default;
DtmfGenerator::DtmfGenerator(DtmfGenerator&&) noexcept = default;
DtmfGenerator& DtmfGenerator::operator=(DtmfGenerator&&) noexcept = default;

bool DtmfGenerator::queue(std::string_view digits) {
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return dtmfValueOf(c).has_value(); })) return false;
  // spandsp knows only the upper-case letters.
  for (char c : digits) waiting_.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  feedSender();
  return true;
}

bool DtmfGenerator::feedSender() {
  if (waiting_.empty()) return false;
  const auto taken = sender_->put(waiting_);
  waiting_.erase(0, taken);
  owed_samples_ += taken * perKey_samples_;
  return taken > 0;
}

std::size_t DtmfGenerator::generate(std::span<Sample> out) {
  std::size_t written = 0;
  while (written < out.size()) {
    const auto n = sender_->generate(out.subspan(written));
    written += n;
    // Clamped because the count is unsigned and would wrap if the sender gave more than was
    // reckoned.
    owed_samples_ -= std::min(owed_samples_, n);
    if (n == 0 && !feedSender()) break;
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(written), out.end(), Sample{0});
  return written;
}

bool DtmfGenerator::busy() const { return owed_samples_ > 0 || !waiting_.empty(); }

}  // namespace board::dtmf
