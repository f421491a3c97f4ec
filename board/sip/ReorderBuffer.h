// SPDX-License-Identifier: BSD-3-Clause
// A call's received audio put back in the order it was sent (RFC 3550 sequence numbers): one
// frame is held back, so neighbours swapped on the way come out in order, at 20 ms of delay.
// Fixed slots, so a packet costs no allocation. A new SSRC starts afresh (the far end moved its
// media or restarted), and so do packets that keep coming from behind what was played (the far
// end restarted its numbering); one stray late packet or a duplicate is dropped. SIP thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace board::sip {

class ReorderBuffer {
 public:
  static constexpr std::size_t kHeld_frames = 1;
  static constexpr std::size_t kPayload_bytes = 960;  // 120 ms of G.711; a longer payload is dropped
  static constexpr int kLateInARow = 3;               // this many from behind in a row: a new numbering

  // Takes a packet's payload; false when it was dropped (late, duplicate, too long).
  bool put(std::uint32_t ssrc, std::uint16_t sequence, std::span<const std::uint8_t> payload);
  // The next payload due, in order; empty when none is. Valid until the next put().
  std::span<const std::uint8_t> next();
  // How many packets the sequence skipped before the payload next() gave last: lost on the way,
  // or a stall (a large count); 0 for the first after a start afresh.
  std::size_t missedBefore() const { return missedBefore_; }
  // Drops what is held: what comes next starts afresh.
  void clear();

  std::size_t held() const { return held_; }

 private:
  struct Slot {
    std::uint16_t sequence = 0;
    std::uint16_t length = 0;
    bool used = false;
    std::array<std::uint8_t, kPayload_bytes> payload{};
  };

  std::array<Slot, kHeld_frames + 1> slots_{};
  std::size_t held_ = 0;
  bool started_ = false;  // something was played since the last start afresh
  std::uint16_t played_ = 0;
  std::uint32_t ssrc_ = 0;
  bool ssrcSeen_ = false;
  int lateInARow_ = 0;
  std::size_t missedBefore_ = 0;
};

}  // namespace board::sip
