// SPDX-License-Identifier: BSD-3-Clause
// One port's SIP line: idle until someone calls its address, then ringing until the operator
// answers, the caller gives up, or the operator refuses it; a SIP line cannot be seized without
// a call. The driver calls it from the host's thread; it does its work on the SIP stack's thread
// and waits for it there, while the call's own events (BYE, CANCEL, keys) come on that thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "line/EnginePort.h"
#include "line/Line.h"
#include "line/RingingPort.h"
#include "media/MediaEngine.h"
#include "sip/signalling/SipCall.h"
#include "sip/signalling/SipStack.h"

namespace board::sip {

// What every SIP line of a board shares; all of it outlives the lines.
struct SipLineContext {
  SipStack& stack;
  media::MediaEngine& engine;
  std::function<void(int port)> ringDetected;  // media thread
  const SipSettings& settings;
  // Calls that ended wait here until libre is done with them (SIP thread).
  std::function<void(std::unique_ptr<SipCall>)> bury;
};

class SipLine final : public line::Line {
 public:
  SipLine(int port, SipLineContext& context);
  ~SipLine() override;

  line::HookState state() const override { return state_.load(); }
  std::shared_ptr<line::CallSession> session() const override;
  std::shared_ptr<line::CallSession> goOffHook(line::CallOutputs outputs, std::string& why) override;
  bool goOnHook() override;

  // --- SIP thread ---
  // An INVITE for this port; a refusal is the caller's to send.
  std::optional<Refusal> offer(struct sipsess_sock* sock, const struct sip_msg* invite);
  // A call whose far end has sent no RTP for `limit_frames` has vanished: it ends; one on hold
  // waits. SRTP packets that failed authentication since the last check are traced.
  void endIfSilent(std::uint64_t limit_frames);
  // The call's session timer (RFC 4028): refreshed when that is ours to do, ended with BYE when
  // its refresher let it expire.
  void keepSession(struct sip* sip);
  // A call that has rung `limit_frames` unanswered is refused with 480, as a CANCEL would end it.
  void endIfUnanswered(long limit_frames);
  // An UPDATE for this port's call; false when it is another's.
  bool takeUpdate(struct sip* sip, const struct sip_msg* update);
  // A re-INVITE that crosses this port's call's own (see SipCall::refuseCrossedOffer).
  bool refuseCrossedOffer(struct sip* sip, const struct sip_msg* reinvite) {
    return call_ && call_->refuseCrossedOffer(sip, reinvite);
  }
  // The board is stopping: a ringing call is turned away, an answered one hung up.
  void endForStop();
  // The TCP or TLS connection this port's call came on, -1 for none.
  int connection() const { return call_ ? call_->connection() : -1; }

 private:
  void endCall(const std::string& why);  // SIP thread
  void note(const std::string& what) const;
  void traceSrtpRejections();

  const int port_;
  SipLineContext& context_;
  line::EnginePort enginePort_;
  std::atomic<line::HookState> state_{line::HookState::OnHook};
  mutable std::mutex sessionMutex_;
  std::shared_ptr<line::CallSession> session_;
  std::unique_ptr<SipCall> call_;  // SIP thread, as the two below
  std::shared_ptr<line::RingingPort> ringing_;
  std::uint64_t srtpRejectedTraced_ = 0;
};

}  // namespace board::sip
