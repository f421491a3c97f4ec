// SPDX-License-Identifier: BSD-3-Clause
#include "sip/media/RtpLatch.h"

#include <algorithm>

namespace board::sip {

namespace {

constexpr std::size_t kMostRetired = 8;

std::string text(const struct sa& address) {
  char printed[64] = "";
  (void)re_snprintf(printed, sizeof printed, "%J", &address);
  return printed;
}

bool same(const struct sa& a, const struct sa& b) { return sa_cmp(&a, &b, SA_ALL); }

}  // namespace

bool RtpLatch::expect(const struct sa& sdp) {
  // A hold names no address (c=0.0.0.0) or no port: the media stays where it was.
  if (!sa_isset(&sdp, SA_ALL) || sa_is_any(&sdp)) return false;
  if (!sdp_) {
    sdp_ = sdp;
    return false;
  }
  if (same(*sdp_, sdp)) return false;
  // Packets of the old place still on the way must not take the call back there.
  retired_.push_back(*sdp_);
  if (latched_) retired_.push_back(*latched_);
  std::erase_if(retired_, [&](const struct sa& r) { return same(r, sdp); });
  if (retired_.size() > kMostRetired)
    retired_.erase(retired_.begin(), retired_.begin() + static_cast<long>(retired_.size() - kMostRetired));
  sdp_ = sdp;
  latched_.reset();
  learners_ = {};
  return true;
}

bool RtpLatch::retired(const struct sa& src) const {
  return std::any_of(retired_.begin(), retired_.end(), [&](const struct sa& r) { return same(r, src); });
}

bool RtpLatch::known(const struct sa& src) const {
  return (sdp_ && same(src, *sdp_)) || (latched_ && same(src, *latched_));
}

bool RtpLatch::learning(std::int64_t now_ms) const {
  return !latched_ || (!held_ && now_ms - heard_ms_ >= kSilence_ms);
}

bool RtpLatch::mayCarry(const struct sa& src, std::int64_t now_ms) const {
  const bool fromSdp = sdp_ && same(src, *sdp_);
  if (!symmetric_) return fromSdp;
  if (latched_ && same(src, *latched_)) return true;
  return !retired(src) && (fromSdp || learning(now_ms));
}

bool RtpLatch::learn(const struct sa& src, std::uint32_t ssrc, std::uint16_t sequence, std::int64_t now_ms) {
  auto* learner = std::find_if(learners_.begin(), learners_.end(),
                               [&](const Learner& l) { return l.inSequence > 0 && same(l.source, src); });
  if (learner == learners_.end()) {
    // A new source takes the place of the one heard from longest ago.
    learner = std::min_element(learners_.begin(), learners_.end(),
                               [](const Learner& a, const Learner& b) { return a.last_ms < b.last_ms; });
    *learner = {src, ssrc, sequence, 1, now_ms};
    return learner->inSequence >= kProbationPackets;
  }
  const bool next = learner->ssrc == ssrc && static_cast<std::uint16_t>(learner->sequence + 1) == sequence;
  learner->inSequence = next ? learner->inSequence + 1 : 1;
  learner->ssrc = ssrc;
  learner->sequence = sequence;
  learner->last_ms = now_ms;
  return learner->inSequence >= kProbationPackets;
}

bool RtpLatch::latchOn(const struct sa& src, std::int64_t now_ms, std::string why) {
  latched_ = src;
  heard_ms_ = now_ms;
  learners_ = {};
  changed_ = true;
  why_ = std::move(why);
  return true;
}

bool RtpLatch::take(const struct sa& src, std::uint32_t ssrc, std::uint16_t sequence, std::int64_t now_ms) {
  changed_ = false;
  const bool fromSdp = sdp_ && same(src, *sdp_);
  if (!symmetric_) return fromSdp;
  if (latched_ && same(src, *latched_)) {
    heard_ms_ = now_ms;
    return true;
  }
  if (retired(src)) return false;
  // Texts only for a latch that happens: a stranger's flood builds none.
  const auto probation = [] { return std::to_string(kProbationPackets) + " pacotes em sequência"; };
  if (!latched_) {
    if (fromSdp) return latchOn(src, now_ms, "o RTP vem de " + text(src) + ", o endereço do SDP");
    if (!learn(src, ssrc, sequence, now_ms)) return false;
    return latchOn(src, now_ms,
                   "o RTP vem de " + text(src) + ", não de " + (sdp_ ? text(*sdp_) : std::string("?")) +
                       " como diz o SDP: aceito depois de " + probation() + "; o áudio vai para lá");
  }
  // The address the signalling names outranks one learnt: whoever sent first is not kept.
  if (fromSdp)
    return latchOn(
        src, now_ms,
        "o RTP vem de " + text(src) + ", o endereço do SDP: o áudio passa de " + text(*latched_) + " para lá");
  if (!learning(now_ms) || !learn(src, ssrc, sequence, now_ms)) return false;
  return latchOn(src, now_ms,
                 "o RTP vem agora de " + text(src) + ", depois de " + std::to_string((now_ms - heard_ms_) / 1000) +
                     " s sem nada de " + text(*latched_) + ": aceito depois de " + probation() +
                     "; o áudio vai para lá");
}

}  // namespace board::sip
