// SPDX-License-Identifier: BSD-3-Clause
// What the SIP thread heard of a call, on its way to the media thread: each RTP payload as it
// came, with what places it in time (its SSRC and timestamp, RFC 3550) and its law, and nothing
// decided yet. One writer (the SIP thread) and one reader (the media thread), fixed slots, so a
// packet costs neither a lock nor an allocation; a payload longer than a slot takes several, each
// stamped where its part begins. When the reader falls this far behind, what comes is dropped.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "audio/AudioFormat.h"
#include "sip/settings/SipSettings.h"

namespace board::sip {

struct Arrival {
  std::uint32_t ssrc = 0;
  std::uint32_t timestamp = 0;
  Codec codec = Codec::Pcma;
  bool afresh = false;  // what came before belongs to another stream: start over from this one
  std::uint16_t length = 0;
  std::uint16_t packet_samples = 0;                    // the whole packet's, of which this may be a part
  std::array<std::uint8_t, kFrame_samples> payload{};  // G.711: a byte a sample

  std::span<const std::uint8_t> bytes() const { return std::span(payload).first(length); }
};

class ArrivalQueue {
 public:
  static constexpr std::size_t kSlots = 48;  // about a second of 20 ms packets

  // SIP thread. False when the payload, or part of it, found no room.
  bool push(std::uint32_t ssrc, std::uint32_t timestamp, Codec codec, std::span<const std::uint8_t> payload,
            bool afresh = false);
  // Media thread: each arrival in turn, oldest first.
  template <typename Take>
  void drain(Take&& take) {
    const std::size_t end = written_.load(std::memory_order_acquire);
    std::size_t at = read_.load(std::memory_order_relaxed);
    for (; at != end; ++at) take(slots_[at % kSlots]);
    read_.store(at, std::memory_order_release);
  }
  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  std::array<Arrival, kSlots> slots_{};
  std::atomic<std::size_t> written_{0};
  std::atomic<std::size_t> read_{0};
  std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace board::sip
