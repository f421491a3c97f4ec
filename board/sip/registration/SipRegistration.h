// SPDX-License-Identifier: BSD-3-Clause
// One port's address of record kept at the registrar by libre's registration client: digest
// authentication, renewal before it expires, retries with growing waits once it is lost (libre
// backs off from 15-30 s up to half an hour), and removal when this goes. Calls do not depend
// on it: a registration lost leaves the calls that are up alone. SIP thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "sip/Libre.h"
#include "sip/settings/SipSettings.h"

namespace board::sip {

// The registrar as libre is to reach it. libre routes sip: URIs only: a sips: one goes as
// sip:...;transport=tls, which asks for TLS all the same.
struct RegistrarTarget {
  std::string route;
  std::string host;  // for the certificate's check
  bool tls = false;
  bool tcp = false;  // ;transport=tcp
};
std::optional<RegistrarTarget> registrarTarget(const std::string& registrar);

class SipRegistration {
 public:
  // Told once, at the first final answer: nothing when registered, otherwise what happened.
  using FirstAnswer = std::function<void(std::optional<std::string> failure)>;

  SipRegistration(const RegistrationSettings& settings, std::string user, FirstAnswer firstAnswer);
  // Unregisters: libre sends the REGISTER that ends the binding and sees it answered.
  ~SipRegistration();
  SipRegistration(const SipRegistration&) = delete;
  SipRegistration& operator=(const SipRegistration&) = delete;

  // Sends the first REGISTER; false, with why, when it cannot be sent.
  bool start(struct sip* sip, std::string& why);
  bool registered() const { return state_ == State::Registered; }

 private:
  enum class State { Waiting, Registered, Failed };

  static void onResponse(int err, const struct sip_msg* msg, void* arg);
  static void onKeepAlive(void* arg);
  void take(int err, const struct sip_msg* msg);
  void keepFlowOpen(const struct sip_msg* answer);
  std::string keepAliveText(bool outbound, const struct sip_msg* answer) const;

  const RegistrationSettings& settings_;
  const std::string user_;
  FirstAnswer firstAnswer_;
  LibreRef<struct sipreg> client_;
  struct sip* sip_ = nullptr;
  // Where the keep-alives go: the flow the last answer came on.
  struct sa flowPeer_ {};
  enum sip_transp flowTransport_ = SIP_TRANSP_UDP;
  struct tmr keepAlive_ {};
  State state_ = State::Waiting;
  std::string lastFailure_;
};

}  // namespace board::sip
