// SPDX-License-Identifier: BSD-3-Clause
#include "sip/ReorderBuffer.h"

#include <algorithm>

namespace board::sip {

namespace {

// RFC 3550's sequence numbers wrap: how far `a` is after `b`, negative when before.
int distance(std::uint16_t a, std::uint16_t b) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b)); }

}  // namespace

void ReorderBuffer::clear() {
  for (auto& slot : slots_) slot.used = false;
  held_ = 0;
  started_ = false;
  lateInARow_ = 0;
}

bool ReorderBuffer::put(std::uint32_t ssrc, std::uint16_t sequence, std::span<const std::uint8_t> payload) {
  if (payload.size() > kPayload_bytes) return false;
  if (ssrcSeen_ && ssrc != ssrc_) clear();
  ssrc_ = ssrc;
  ssrcSeen_ = true;
  if (started_ && distance(sequence, played_) <= 0) {
    if (++lateInARow_ < kLateInARow) return false;
    clear();
  }
  lateInARow_ = 0;
  Slot* free = nullptr;
  for (auto& slot : slots_) {
    if (slot.used && slot.sequence == sequence) return false;
    if (!slot.used && !free) free = &slot;
  }
  if (!free) {
    // Only when next() was not called after the last put: the oldest held is given up.
    auto oldest = std::min_element(slots_.begin(), slots_.end(),
                                   [](const Slot& a, const Slot& b) { return distance(a.sequence, b.sequence) < 0; });
    free = &*oldest;
    --held_;
  }
  free->sequence = sequence;
  free->length = static_cast<std::uint16_t>(payload.size());
  free->used = true;
  std::copy(payload.begin(), payload.end(), free->payload.begin());
  ++held_;
  return true;
}

std::span<const std::uint8_t> ReorderBuffer::next() {
  if (held_ <= kHeld_frames) return {};
  Slot* first = nullptr;
  for (auto& slot : slots_)
    if (slot.used && (!first || distance(slot.sequence, first->sequence) < 0)) first = &slot;
  first->used = false;
  --held_;
  missedBefore_ = started_ ? static_cast<std::size_t>(std::max(0, distance(first->sequence, played_) - 1)) : 0;
  started_ = true;
  played_ = first->sequence;
  return {first->payload.data(), first->length};
}

}  // namespace board::sip
