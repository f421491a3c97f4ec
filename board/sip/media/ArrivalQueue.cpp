// SPDX-License-Identifier: BSD-3-Clause
#include "sip/media/ArrivalQueue.h"

#include <algorithm>

namespace board::sip {

bool ArrivalQueue::push(std::uint32_t ssrc, std::uint32_t timestamp, Codec codec, std::span<const std::uint8_t> payload,
                        bool afresh) {
  std::size_t at = written_.load(std::memory_order_relaxed);
  const std::size_t read = read_.load(std::memory_order_acquire);
  const std::size_t needed = std::max<std::size_t>(1, (payload.size() + kFrame_samples - 1) / kFrame_samples);
  if (at - read + needed > kSlots) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  const auto whole = static_cast<std::uint16_t>(std::min<std::size_t>(payload.size(), UINT16_MAX));
  // An empty payload still carries `afresh`.
  do {
    Arrival& slot = slots_[at % kSlots];
    const std::size_t n = std::min(payload.size(), slot.payload.size());
    slot.ssrc = ssrc;
    slot.timestamp = timestamp;
    slot.codec = codec;
    slot.afresh = afresh;
    slot.length = static_cast<std::uint16_t>(n);
    slot.packet_samples = whole;
    std::copy_n(payload.begin(), n, slot.payload.begin());
    payload = payload.subspan(n);
    timestamp += static_cast<std::uint32_t>(n);
    afresh = false;
    ++at;
  } while (!payload.empty());
  written_.store(at, std::memory_order_release);
  return true;
}

}  // namespace board::sip
