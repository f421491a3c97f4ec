// SPDX-License-Identifier: BSD-3-Clause
// The board's SIP lines: one SIP user agent, on the SIP stack's thread, that answers for every
// port's address (sip:<user>@<address>:<port>) over UDP and TCP, and TLS on a port of its own
// when configured, and registers each address with a registrar when one is set. It turns away
// what no port can take (404 unknown user, 486 busy, 488 no common codec or no SRTP keys, 503
// while stopping), answers OPTIONS, hands each UPDATE to the call it belongs to, and ends calls
// whose RTP has stopped or that nobody answers. Requests from sources it does not serve get 403,
// and INVITEs must pass digest authentication when it is asked for. What starts no call is
// answered statelessly, so a flood of it keeps nothing; TCP and TLS connections pass the
// ConnectionGuard. A port costs the media thread nothing until a call comes.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "line/LineSet.h"
#include "sip/Libre.h"
#include "sip/registration/SipRegistrations.h"
#include "sip/security/AddressFilter.h"
#include "sip/security/ConnectionGuard.h"
#include "sip/security/InboundAuth.h"
#include "sip/settings/SipSettings.h"
#include "sip/signalling/SipLine.h"
#include "sip/signalling/SipStack.h"

namespace board::sip {

class SipLines final : public line::LineSet {
 public:
  static constexpr int kCallsCheck_ms = 1000;
  static constexpr int kStopGrace_ms = 1000;  // for the BYEs of a stop to be answered

  SipLines(int portCount, SipSettings settings, line::LinePorts ports);
  ~SipLines() override;

  bool start(std::string& why) override;
  void stop() override;
  int portCount() const override { return static_cast<int>(lines_.size()); }
  line::Line& line(int port) override { return *lines_[static_cast<std::size_t>(port - 1)]; }

 private:
  bool setUp(std::string& why);  // SIP thread, as the ones below
  bool makeResolver(std::string& why);
  void tearDown();
  void windDown();
  bool listenOn(enum sip_transp transport, const char* name, std::uint16_t port, std::string& why,
                struct tls* tls = nullptr);
  void takeInvite(const struct sip_msg* msg);
  bool takeRequest(const struct sip_msg* msg);
  void refuse(const struct sip_msg* msg, Refusal refusal);
  bool screen(const struct sip_msg* msg);
  void challenge(const struct sip_msg* msg, bool stale);
  // Each second: what each call sent goes to its RTCP, a silent or unanswered one ends.
  void checkCalls();

  static void onConnect(const struct sip_msg* msg, void* arg);
  static bool onRequest(const struct sip_msg* msg, void* arg);
  static bool onScreen(const struct sip_msg* msg, void* arg);
  static void onCallsCheck(void* arg);
  static void onBuriedTimer(void* arg);
  static void onStopped(void* arg);

  const SipSettings settings_;
  SipStack stack_;
  SipLineContext context_;
  std::vector<std::unique_ptr<SipLine>> lines_;
  std::unordered_map<std::string, int> portOfUser_;
  bool started_ = false;
  SipRegistrations registrations_;  // made and cleared on the SIP thread, waited for on the host's
  InboundAuth inboundAuth_;         // SIP thread, once started

  // SIP thread.
  LibreRef<struct dnsc> dns_;  // only for a registrar named, not given by address
  struct sip* sip_ = nullptr;
  LibreRef<struct tls> tls_;
  LibreRef<struct sipsess_sock> sessions_;
  LibreRef<struct sip_lsnr> screen_;  // first of the listeners: strangers go no further
  LibreRef<struct sip_lsnr> requests_;
  AddressFilter callers_;
  ConnectionGuard connections_;
  struct tmr callsCheck_ {};
  struct tmr buriedTimer_ {};
  struct tmr stopGrace_ {};
  std::vector<std::unique_ptr<SipCall>> buried_;
  bool stopping_ = false;
  bool closing_ = false;  // sip_ handed to libre to close
  bool closed_ = false;   // and handed back
};

}  // namespace board::sip
