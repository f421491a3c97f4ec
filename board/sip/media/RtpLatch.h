// SPDX-License-Identifier: BSD-3-Clause
// Where a call takes the far end's RTP from, and so where its own goes (symmetric RTP, RFC 4961),
// in the way of the strict RTP of well-known PBXs. The SDP's address and port are taken at once.
// Any other source (a phone behind NAT through a PBX that does not relay media, a phone with
// several addresses, the caller's own address on another port) is taken only after it sent
// kProbationPackets in sequence (one SSRC, each sequence number one more), while no source is
// latched, or the latched one has been silent kSilence_ms; the SDP's address takes the latch
// back from a learnt source at its first packet, so that whoever sent first does not keep it. A re-INVITE or UPDATE
// that moves the media retires the old SDP address and the source latched: they never take the latch again in this
// call. A hold (no address in the SDP) moves nothing, and while a call is held its silence
// opens no learning: the far end is quiet on purpose. Each latch says why, for the trace. SRTP
// calls hand over only packets that authenticated. SIP thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sip/Libre.h"

namespace board::sip {

class RtpLatch {
 public:
  static constexpr int kProbationPackets = 4;
  static constexpr std::int64_t kSilence_ms = 5000;

  // Off: only the SDP's address and port count, and nothing latches.
  explicit RtpLatch(bool symmetric) : symmetric_(symmetric) {}

  // The address the SDP names, first or after an offer; true when it moved the media (the old
  // address and the source latched are then retired).
  bool expect(const struct sa& sdp);
  // Whether the call is on hold, so that the far end's silence is no sign it moved.
  void hold(bool held) { held_ = held; }
  // Whether a packet from `src` could be taken: worth decrypting, on an SRTP call.
  bool mayCarry(const struct sa& src, std::int64_t now_ms) const;
  // A packet (authenticated, on an SRTP call): whether it is taken. When it latched the call
  // somewhere new, changed() is true until the next packet and why() says it.
  bool take(const struct sa& src, std::uint32_t ssrc, std::uint16_t sequence, std::int64_t now_ms);

  // The SDP's address or the source latched: a packet of theirs that fails is worth counting.
  bool known(const struct sa& src) const;
  // Where the call's RTP was found to come from; null until then.
  const struct sa* latched() const { return latched_ ? &*latched_ : nullptr; }
  bool changed() const { return changed_; }
  const std::string& why() const { return why_; }

 private:
  struct Learner {
    struct sa source {};
    std::uint32_t ssrc = 0;
    std::uint16_t sequence = 0;
    int inSequence = 0;
    std::int64_t last_ms = 0;
  };

  bool retired(const struct sa& src) const;
  // One more packet of `src` in its probation; true once it has passed.
  bool learn(const struct sa& src, std::uint32_t ssrc, std::uint16_t sequence, std::int64_t now_ms);
  bool latchOn(const struct sa& src, std::int64_t now_ms, std::string why);
  bool learning(std::int64_t now_ms) const;

  const bool symmetric_;
  bool held_ = false;
  std::optional<struct sa> sdp_;  // the last address an SDP named, holds aside
  std::optional<struct sa> latched_;
  std::int64_t heard_ms_ = 0;  // the latched source's last packet
  std::array<Learner, 4> learners_{};
  std::vector<struct sa> retired_;
  bool changed_ = false;
  std::string why_;
};

}  // namespace board::sip
