// SPDX-License-Identifier: BSD-3-Clause
#include "sip/media/RtcpReception.h"

#include <algorithm>
#include <cstdlib>

namespace board::sip {

namespace {
constexpr std::uint32_t kSequenceModulo = 1U << 16;
constexpr std::uint16_t kMaxDropout = 3000;
constexpr std::uint16_t kMaxMisorder = 100;
constexpr std::int32_t kMostLost = 0x7fffff;  // what 24 signed bits hold
}  // namespace

void RtcpReception::restart(std::uint16_t sequence) {
  baseSequence_ = sequence;
  maxSequence_ = sequence;
  badSequence_ = kSequenceModulo + 1;  // matches no sequence number
  cycles_ = 0;
  received_ = 0;
  receivedPrior_ = 0;
  expectedPrior_ = 0;
}

void RtcpReception::count(std::uint32_t ssrc, std::uint16_t sequence, std::uint32_t timestamp_samples,
                          std::uint32_t arrival_samples) {
  if (!started_ || ssrc != ssrc_) {
    *this = RtcpReception{};
    started_ = true;
    ssrc_ = ssrc;
    restart(sequence);
  }
  // A.1, after probation.
  const auto ahead = static_cast<std::uint16_t>(sequence - maxSequence_);
  bool counted = true;
  if (ahead < kMaxDropout) {
    if (sequence < maxSequence_) cycles_ += kSequenceModulo;  // wrapped
    maxSequence_ = sequence;
  } else if (ahead <= kSequenceModulo - kMaxMisorder) {
    // A very large jump: the second packet in sequence after it means the sender restarted.
    if (sequence == badSequence_) {
      restart(sequence);
    } else {
      badSequence_ = (sequence + 1U) & (kSequenceModulo - 1);
      counted = false;
    }
  }  // else a duplicate or a packet out of order, counted as received
  if (counted) ++received_;
  // A.8, on every packet as libre times them; the first only sets the transit time.
  const auto transit = static_cast<std::int32_t>(arrival_samples - timestamp_samples);
  if (timed_) {
    const std::int32_t d = std::abs(transit - transit_);
    jitter_ += static_cast<std::uint32_t>(d) - ((jitter_ + 8) >> 4);
  }
  transit_ = transit;
  timed_ = true;
}

std::optional<RtcpReception::Block> RtcpReception::report() {
  if (!started_) return std::nullopt;
  // A.3.
  const std::uint32_t highest = cycles_ + maxSequence_;
  const std::uint32_t expected = highest - baseSequence_ + 1;
  const std::int32_t lost = static_cast<std::int32_t>(expected - received_);
  const std::uint32_t expectedInterval = expected - expectedPrior_;
  const std::uint32_t receivedInterval = received_ - receivedPrior_;
  expectedPrior_ = expected;
  receivedPrior_ = received_;
  const auto lostInterval = static_cast<std::int32_t>(expectedInterval - receivedInterval);
  Block block;
  block.ssrc = ssrc_;
  block.fractionLost = expectedInterval == 0 || lostInterval <= 0
                           ? 0
                           : static_cast<std::uint8_t>(std::min<std::uint64_t>(
                                 (static_cast<std::uint64_t>(lostInterval) << 8) / expectedInterval, 255));
  block.cumulativeLost = std::clamp(lost, -kMostLost, kMostLost);
  block.highestSequence = highest;
  block.jitter_samples = jitter_ >> 4;
  return block;
}

}  // namespace board::sip
