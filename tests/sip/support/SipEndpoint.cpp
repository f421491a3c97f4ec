// SPDX-License-Identifier: BSD-3-Clause
#include "SipEndpoint.h"

#include <algorithm>
#include <stdexcept>

namespace ktx::sip_test {
namespace {

// Owns the libre SIP stack with its transports and session socket, and what runs on them: calls,
// OPTIONS requests and a watch for cancelled INVITEs. Calls are held in a list until endCall() or
// the destructor. OPTIONS responses come back through onOptionsResponse(), while onTrace() looks
// at raw incoming packets to find the final response of a call whose session is already gone.
constexpr std::uint32_t kHashBuckets = 256;
constexpr const char* kFromUri = "sip:caller@127.0.0.1";

}  // namespace

std::string SipEndpoint::requestUri(const std::string& uri, Transport transport) {
  // A transport named in the URI wins over the argument, so one with ";transport=udp" stays as it
  // is even when Tcp is asked for.
  if (uri.find(";transport=") != std::string::npos) return uri;
  if (transport == Transport::Tcp) return uri + ";transport=tcp";
  if (transport == Transport::Tls) return uri + ";transport=tls";
  return uri;
}

SipEndpoint::SipEndpoint() {
  checkLibre(sa_set_str(&local_, "127.0.0.1", 0), "local address");
  ::sip* stack = nullptr;
  checkLibre(sip_alloc(&stack, nullptr, kHashBuckets, kHashBuckets, kHashBuckets, "ktx-sip-test-caller", nullptr, this),
             "SIP stack");
  // Owned at once, so a check that throws further down still frees the stack.
  sip_.reset(stack);
  // UDP first: a URI without a transport parameter goes over UDP.
  checkLibre(sip_transp_add(stack, SIP_TRANSP_UDP, &local_), "SIP over UDP");
  checkLibre(sip_transp_add(stack, SIP_TRANSP_TCP, &local_), "SIP over TCP");
  // A client's TLS: it checks no certificate, as the test's peer presents one made for the test.
  ::tls* tls = nullptr;
  checkLibre(tls_alloc(&tls, TLS_METHOD_SSLV23, nullptr, nullptr), "TLS context");
  tls_.reset(tls);
  checkLibre(sip_transp_add(stack, SIP_TRANSP_TLS, &local_, tls), "SIP over TLS");
  sip_set_trace_handler(stack, &SipEndpoint::onTrace);
  ::sipsess_sock* sessions = nullptr;
  // No connect handler: libre turns incoming calls away with 486.
  checkLibre(sipsess_listen(&sessions, stack, static_cast<int>(kHashBuckets), nullptr, nullptr), "SIP sessions");
  sessions_.reset(sessions);
}

SipEndpoint::~SipEndpoint() {
  // Calls go first, while the stack and session socket they were made on still exist.
  calls_.clear();
  cancelled_.clear();
  // Ends the transactions still open; their handlers run now, the OPTIONS ones among them.
  sip_close(sip_.get(), true);
  sessions_.reset();
  sip_.reset();
  tls_.reset();
}

CallSession* SipEndpoint::startCall(const std::string& uri, const CallOptions& options,
                                    std::shared_ptr<CallRecord> record) {
  calls_.push_back(std::make_unique<CallSession>(*this, uri, options, std::move(record)));
  return calls_.back().get();
}

void SipEndpoint::endCall(CallSession* call) {
  // The pointer is compared but not dereferenced, so one that is no longer held removes nothing.
  calls_.remove_if([call](const std::unique_ptr<CallSession>& held) { return held.get() == call; });
}

void SipEndpoint::watchCancelled(const std::string& callId, std::shared_ptr<CallRecord> record) {
  cancelled_[callId] = std::move(record);
}

void SipEndpoint::onTrace(bool sent, ::sip_transp /*transport*/, const ::sa* /*src*/, const ::sa* /*dst*/,
                          const std::uint8_t* packet, std::size_t length, void* arg) {
  auto* self = static_cast<SipEndpoint*>(arg);
  // The trace handler sees traffic in both directions; packets are decoded a second time only
  // while a cancelled call is being watched.
  if (!sent && !self->cancelled_.empty()) self->onReceived(packet, length);
}

void SipEndpoint::onReceived(const std::uint8_t* packet, std::size_t length) {
  const LibrePtr<::mbuf> mb(mbuf_alloc(length));
  if (!mb || mbuf_write_mem(mb.get(), packet, length) != 0) return;
  // Decoding starts at the position, which the write left at the end.
  mb->pos = 0;
  ::sip_msg* decoded = nullptr;
  if (sip_msg_decode(&decoded, mb.get()) != 0) return;
  const LibrePtr<::sip_msg> msg(decoded);
  // The 200 to the CANCEL carries the same Call-ID but CSeq method CANCEL, and a 180 is not final;
  // a 487 to the INVITE passes.
  if (msg->req || msg->scode < 200 || pl_strcmp(&msg->cseq.met, "INVITE") != 0) return;
  const auto found = cancelled_.find(std::string(msg->callid.p, msg->callid.l));
  if (found == cancelled_.end()) return;
  found->second->addStatus(msg->scode);
  found->second->setClosed(false);
  // Once erased, a retransmitted final response is not recorded again.
  cancelled_.erase(found);
}

void SipEndpoint::sendOptions(const std::string& uri, Transport transport, std::shared_ptr<std::promise<int>> status) {
  const std::string to = requestUri(uri, transport);
  ::sip_dialog* dialog = nullptr;
  checkLibre(sip_dialog_alloc(&dialog, to.c_str(), to.c_str(), nullptr, kFromUri, nullptr, 0), "OPTIONS dialog");
  options_.push_back({this, LibrePtr<::sip_dialog>(dialog), std::move(status)});
  // This address is the handler's argument. It holds while other requests come and go because list
  // elements do not move.
  OptionsRequest* request = &options_.back();
  const int err = sip_drequestf(nullptr, sip_.get(), true, "OPTIONS", dialog, 0, nullptr, nullptr,
                                &SipEndpoint::onOptionsResponse, request, "Content-Length: 0\r\n\r\n");
  if (err) {
    // No handler will run for this request, so its entry is dropped before checkLibre() throws.
    options_.pop_back();
    checkLibre(err, "OPTIONS");
  }
}

void SipEndpoint::onOptionsResponse(int err, const ::sip_msg* msg, void* arg) {
  auto* request = static_cast<OptionsRequest*>(arg);
  // Provisional responses leave the request open for the final one.
  if (!err && msg && msg->scode < 200) return;
  request->status->set_value(!err && msg ? msg->scode : 0);
  // Destroys the request and its dialog, so the promise has to be set before this.
  request->endpoint->options_.remove_if([request](const OptionsRequest& held) { return &held == request; });
}

}  // namespace ktx::sip_test
