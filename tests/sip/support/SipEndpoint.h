// SPDX-License-Identifier: BSD-3-Clause
// The libre side of a caller agent: its SIP stack on 127.0.0.1 (UDP, TCP and TLS, ephemeral
// ports), the calls placed through it and its OPTIONS requests. Libre thread only.
#pragma once

#include <cstdint>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "CallOptions.h"
#include "CallRecord.h"
#include "CallSession.h"
#include "Libre.h"

namespace ktx::sip_test {

class SipEndpoint {
 public:
  SipEndpoint();
  ~SipEndpoint();
  SipEndpoint(const SipEndpoint&) = delete;
  SipEndpoint& operator=(const SipEndpoint&) = delete;

  // uri with ";transport=tcp" or ";transport=tls" added when asked and uri names no transport.
  static std::string requestUri(const std::string& uri, Transport transport);

  const ::sa& localAddress() const { return local_; }
  ::sipsess_sock* sessionSocket() const { return sessions_.get(); }

  CallSession* startCall(const std::string& uri, const CallOptions& options, std::shared_ptr<CallRecord> record);
  void endCall(CallSession* call);
  // The INVITE's final response for a call let go by CANCEL goes to its record.
  void watchCancelled(const std::string& callId, std::shared_ptr<CallRecord> record);
  // Ready with the final status, or 0 when the request failed without one.
  void sendOptions(const std::string& uri, Transport transport, std::shared_ptr<std::promise<int>> status);

 private:
  struct OptionsRequest {
    SipEndpoint* endpoint;
    LibrePtr<::sip_dialog> dialog;
    std::shared_ptr<std::promise<int>> status;
  };
  static void onTrace(bool sent, ::sip_transp transport, const ::sa* src, const ::sa* dst, const std::uint8_t* packet,
                      std::size_t length, void* arg);
  static void onOptionsResponse(int err, const ::sip_msg* msg, void* arg);
  void onReceived(const std::uint8_t* packet, std::size_t length);

  ::sa local_{};
  LibrePtr<::tls> tls_;
  LibrePtr<::sip> sip_;
  LibrePtr<::sipsess_sock> sessions_;
  std::list<std::unique_ptr<CallSession>> calls_;
  std::map<std::string, std::shared_ptr<CallRecord>> cancelled_;
  std::list<OptionsRequest> options_;
};

}  // namespace ktx::sip_test
