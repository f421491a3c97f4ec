// SPDX-License-Identifier: BSD-3-Clause
#include "sip/signalling/SipLines.h"

#include "line/CallTraceLine.h"
#include "sip/media/G711.h"
#include "sip/media/RtpSendBatch.h"
#include "sip/registration/SipRegistration.h"
#include "sip/security/CallerFilter.h"
#include "sip/security/SipTls.h"
#include "sip/signalling/AllowHeader.h"
#include "sip/signalling/CallTrace.h"
#include "sip/signalling/ListeningAddresses.h"
#include "sip/signalling/SessionTimer.h"
#include "sip/signalling/SipExtensions.h"
#include "trace/BoardTrace.h"

namespace board::sip {

namespace {
constexpr char kUserAgent[] = "kantorix4";
constexpr int kSessionTable_size = 256;
constexpr char kRefusalKind[] = "chamada recusada";
// Descriptors no connection may take: the window, the trace, the media threads, and for each
// port a call's RTP and RTCP sockets, its send socket and the media's copy, and its recording.
constexpr int kProgramDescriptors = 128;
constexpr int kDescriptorsPerPort = 5;

ConnectionLimits connectionLimits(const SipSettings& settings, int portCount) {
  return {settings.connections, settings.connectionsPerSource, settings.connectionIdle_s * 1000,
          kProgramDescriptors + kDescriptorsPerPort * portCount};
}

bool isInvite(const struct sip_msg* msg) { return pl_strcmp(&msg->met, "INVITE") == 0; }
bool isAck(const struct sip_msg* msg) { return pl_strcmp(&msg->met, "ACK") == 0; }

// What a refusal says besides its code: a 488 why in a Warning (RFC 3261 20.43), so the
// caller's side can tell its user; a 420 what it lacks (RFC 3261 8.2.2.3); a 422 its minimum
// (RFC 4028 6).
std::string refusalHeaders(const struct sip_msg* msg, const SipAnswer& answer) {
  if (answer.code == 488)
    return "Warning: " + std::to_string(answer.warning) + " " + kUserAgent + " \"" + answer.why + "\"\r\n";
  if (answer.code == 420) {
    const std::string tags = unsupportedRequired(msg);
    return tags.empty() ? std::string() : "Unsupported: " + tags + "\r\n";
  }
  if (answer.code == 422) return "Min-SE: " + std::to_string(kMinSessionInterval_s) + "\r\n";
  return {};
}

// Said here, once a start, since the media threads may not write to the trace.
void chooseRtpSend(RtpIo how) {
  std::string why;
  if (how == RtpIo::Uring && !RtpSendBatch::ringsAvailable(why))
    trace::info("sip: io_uring indisponível (" + why + "); o RTP sai com um sendto por pacote");
  RtpSendBatch::choose(how);
}
}  // namespace

SipLines::SipLines(int portCount, SipSettings settings, line::LinePorts ports)
    : settings_(std::move(settings)),
      context_{stack_, ports.engine, std::move(ports.ringDetected), settings_,
               [this](std::unique_ptr<SipCall> call) {
                 buried_.push_back(std::move(call));
                 tmr_start(&buriedTimer_, 0, onBuriedTimer, this);
               }},
      registrations_(settings_.registration),
      inboundAuth_(settings_.inboundAuth),
      connections_(connectionLimits(settings_, portCount)) {
  prepareG711();
  // Each media thread sends its calls' packets in one batch a group: its own, made there.
  ports.engine.addFrameWork(&RtpSendBatch::make);
  lines_.reserve(static_cast<std::size_t>(portCount));
  for (int p = 1; p <= portCount; ++p) {
    lines_.push_back(std::make_unique<SipLine>(p, context_));
    portOfUser_.emplace(settings_.userFor(p), p);
  }
}

SipLines::~SipLines() { stop(); }

bool SipLines::start(std::string& why) {
  if (started_) return true;
  stack_.receiveRtpInBatches(settings_.rtpIo == RtpIo::Uring);
  started_ = stack_.start([this](std::string& reason) { return setUp(reason); }, [this] { tearDown(); }, why);
  if (started_ && settings_.registration.enabled() && !registrations_.waitFirstAnswers(why)) {
    // A program that quits meanwhile waits for no registrar to answer its goodbyes: no call is
    // up yet, and the stack is closed at once.
    if (registrations_.interrupted()) {
      stack_.stop({});
      started_ = false;
    } else {
      stop();
    }
  }
  return started_;
}

void SipLines::stop() {
  if (!started_) return;
  stack_.stop([this] { windDown(); });
  started_ = false;
}

bool SipLines::listenOn(enum sip_transp transport, const char* name, std::uint16_t port, std::string& why,
                        struct tls* tls) {
  std::vector<struct sa> addresses;
  if (!listeningAddresses(settings_.address, port, addresses, why)) return false;
  struct sa configured;
  const bool every = sa_set_str(&configured, settings_.address.c_str(), 0) == 0 && sa_is_any(&configured);
  std::string listened;
  for (const auto& address : addresses) {
    const int err = tls ? sip_transp_add(sip_, transport, &address, tls) : sip_transp_add(sip_, transport, &address);
    const std::string where = std::string(name) + " em " + addressText(address);
    if (!err) {
      listened += (listened.empty() ? "" : ", ") + addressText(address);
      continue;
    }
    // An address still being set up (IPv6's duplicate detection) is not one to fail the start for.
    if (every && err == EADDRNOTAVAIL) {
      trace::info("sip: " + where + " fica de fora: " + errnoText(err));
      continue;
    }
    why = std::string(tls ? "[sip] tls_porta " : "[sip] porta ") + std::to_string(port) + " (" + where +
          "): " + errnoText(err);
    return false;
  }
  if (every) trace::info("sip: " + std::string(name) + " escuta em " + listened);
  return true;
}

bool SipLines::makeResolver(std::string& why) {
  const auto registrar = registrarTarget(settings_.registration.registrar);
  struct sa address;
  if (!settings_.registration.enabled() || !registrar || sa_set_str(&address, registrar->host.c_str(), 0) == 0)
    return true;
  struct sa servers[8];
  std::uint32_t count = 8;
  char domain[128] = "";
  int err = dns_srv_get(domain, sizeof domain, servers, &count);
  if (!err && count == 0) err = ENOENT;
  if (!err) err = dnsc_alloc(dns_.out(), nullptr, servers, count);
  if (err)
    why = "[sip] registrador " + settings_.registration.registrar +
          ": o nome não pode ser resolvido, sem servidor DNS: " + errnoText(err);
  return !err;
}

bool SipLines::setUp(std::string& why) {
  chooseRtpSend(settings_.rtpIo);
  tmr_init(&callsCheck_);
  tmr_init(&buriedTimer_);
  tmr_init(&stopGrace_);
  if (!makeResolver(why)) return false;
  if (int err = sip_alloc(&sip_, dns_.get(), 32, 32, 32, kUserAgent, onStopped, this)) {
    why = "a pilha SIP não iniciou: " + errnoText(err);
    return false;
  }
  if (settings_.inboundAuth.user.empty() != settings_.inboundAuth.password.empty()) {
    why = settings_.inboundAuth.user.empty() ? "[sip] senha_entrada pede também usuario_entrada"
                                             : "[sip] usuario_entrada pede também senha_entrada";
    return false;
  }
  callers_ = callerFilterFor(settings_);
  connections_.install();
  // Before the sessions' listener, so that no request of a stranger reaches a call.
  if (int err = sip_listen(screen_.out(), sip_, true, onScreen, this)) {
    why = "a pilha SIP não iniciou: " + errnoText(err);
    return false;
  }
  if (settings_.udp && !listenOn(SIP_TRANSP_UDP, "udp", settings_.port, why)) return false;
  if (settings_.tcp && !listenOn(SIP_TRANSP_TCP, "tcp", settings_.port, why)) return false;
  if (settings_.tls.enabled() && !makeServerTls(settings_.tls, tls_, why)) return false;
  const auto registrar = registrarTarget(settings_.registration.registrar);
  if (settings_.registration.enabled() && registrar && registrar->tcp && !settings_.tcp) {
    why = "[sip] registrador " + settings_.registration.registrar + " pede tcp em 'transporte'";
    return false;
  }
  const bool registersOverTls = settings_.registration.enabled() && registrar && registrar->tls;
  if (registersOverTls && !verifyRegistrar(settings_.tls, registrar->host, tls_, why)) return false;
  // libre opens TLS connections with a TLS transport's context: without tls_porta, one of its own
  // on a port the system picks, which no caller is told of.
  if ((settings_.tls.enabled() || registersOverTls) &&
      !listenOn(SIP_TRANSP_TLS, "tls", settings_.tls.enabled() ? settings_.tls.port : 0, why, tls_.get()))
    return false;
  if (int err = sipsess_listen(sessions_.out(), sip_, kSessionTable_size, onConnect, this)) {
    why = "a pilha SIP não iniciou: " + errnoText(err);
    return false;
  }
  if (int err = sip_listen(requests_.out(), sip_, true, onRequest, this)) {
    why = "a pilha SIP não iniciou: " + errnoText(err);
    return false;
  }
  tmr_start(&callsCheck_, kCallsCheck_ms, onCallsCheck, this);
  if (settings_.registration.enabled()) {
    std::vector<std::string> users;
    for (int p = 1; p <= portCount(); ++p) users.push_back(settings_.userFor(p));
    if (!registrations_.start(sip_, users, why)) return false;
  }
  return true;
}

void SipLines::windDown() {
  stopping_ = true;
  tmr_cancel(&callsCheck_);
  for (auto& l : lines_) l->endForStop();
  buried_.clear();
  registrations_.clear();
  // What comes while the BYEs are answered gets 503 from takeRequest; libre lets that listener go
  // itself when the stack is freed.
  sessions_.reset();
  // Closing gently lets the BYEs just sent be answered: libre hands the stack back through
  // onStopped once they are, or the grace period ends the wait.
  closing_ = true;
  sip_close(sip_, false);
  tmr_start(
      &stopGrace_, kStopGrace_ms, [](void*) { SipStack::quit(); }, nullptr);
}

void SipLines::onStopped(void* arg) {
  static_cast<SipLines*>(arg)->closed_ = true;
  SipStack::quit();
}

void SipLines::tearDown() {
  tmr_cancel(&callsCheck_);
  tmr_cancel(&buriedTimer_);
  tmr_cancel(&stopGrace_);
  for (auto& l : lines_) l->endForStop();
  buried_.clear();
  registrations_.clear();
  requests_.reset();
  screen_.reset();
  sessions_.reset();
  if (!sip_) return;
  // Ours again once closed; a gentle close that is still waiting is forced to end now.
  if (!closing_ || !closed_) sip_close(sip_, true);
  if (!closing_ || closed_) mem_deref(sip_);
  sip_ = nullptr;
  tls_.reset();
  dns_.reset();
  connections_.uninstall();
}

void SipLines::onConnect(const struct sip_msg* msg, void* arg) { static_cast<SipLines*>(arg)->takeInvite(msg); }

bool SipLines::onRequest(const struct sip_msg* msg, void* arg) { return static_cast<SipLines*>(arg)->takeRequest(msg); }

bool SipLines::onScreen(const struct sip_msg* msg, void* arg) { return static_cast<SipLines*>(arg)->screen(msg); }

void SipLines::refuse(const struct sip_msg* msg, Refusal refusal) {
  const auto answer = answerFor(refusal);
  if (isInvite(msg) || refusal == Refusal::NotAllowed)
    trace::refusal(kRefusalKind, sourceAddress(msg),
                   line::callLinePrefix(callTag(msg)) + "de " + callerText(msg) + " para " + calledUser(msg) +
                       " recusada: " + std::to_string(answer.code) + " " + answer.reason + " (" + answer.why + ")");
  if (isAck(msg)) return;
  const std::string headers = refusalHeaders(msg, answer);
  // A request that starts no call gets no transaction kept for it (RFC 3261 8.2.7 allows a
  // stateless answer): a flood of them costs no memory and no retransmission timers, and a
  // retransmission of the request just gets the answer again.
  (void)sip_replyf(sip_, msg, answer.code, answer.reason, "%sContent-Length: 0\r\n\r\n", headers.c_str());
}

void SipLines::challenge(const struct sip_msg* msg, bool stale) {
  trace::refusal("autenticação pedida", sourceAddress(msg),
                 line::callLinePrefix(callTag(msg)) + "de " + callerText(msg) + " para " + calledUser(msg) +
                     ": 401, autenticação pedida" + (stale ? " de novo (nonce vencido)" : ""));
  const std::string header = inboundAuth_.challenge(msg, std::chrono::system_clock::now(), stale);
  (void)sip_replyf(sip_, msg, 401, "Unauthorized", "%sContent-Length: 0\r\n\r\n", header.c_str());
}

bool SipLines::screen(const struct sip_msg* msg) {
  // Inside a dialog (a To tag), a request may come straight from the phone past a PBX that does
  // not stay on the path, to end its call: libre's sessions answer 481 to any that matches none.
  // Only a re-INVITE that crosses the call's own goes no further: libre's session would take it.
  if (pl_isset(&msg->to.tag)) {
    if (isInvite(msg))
      for (auto& l : lines_)
        if (l->refuseCrossedOffer(sip_, msg)) return true;
    return false;
  }
  if (!callers_.allows(&msg->src.u.sa)) {
    refuse(msg, Refusal::NotAllowed);
    return true;
  }
  if (!isInvite(msg) || !inboundAuth_.enabled() || stopping_) return false;
  switch (inboundAuth_.check(msg, std::chrono::system_clock::now())) {
    case InboundAuth::Verdict::Pass:
      return false;
    case InboundAuth::Verdict::Challenge:
      challenge(msg, false);
      return true;
    case InboundAuth::Verdict::StaleNonce:
      challenge(msg, true);
      return true;
    case InboundAuth::Verdict::WrongUser:
    case InboundAuth::Verdict::WrongResponse:
      refuse(msg, Refusal::WrongCredentials);
      return true;
    case InboundAuth::Verdict::LockedOut:
      trace::refusal("autenticação bloqueada", sourceAddress(msg),
                     "sip: " + std::to_string(AuthAttempts::kLockFailures) + " autenticações erradas de " +
                         sourceAddress(msg) + ": seus INVITEs são recusados por " +
                         std::to_string(AuthAttempts::kLock_s) + " s");
      refuse(msg, Refusal::WrongCredentials);
      return true;
    case InboundAuth::Verdict::Throttled:
      refuse(msg, Refusal::TooManyAuthFailures);
      return true;
  }
  return false;
}

void SipLines::takeInvite(const struct sip_msg* msg) {
  if (stopping_) return refuse(msg, Refusal::Stopping);
  const auto found = portOfUser_.find(std::string(msg->uri.user.p, msg->uri.user.l));
  if (found == portOfUser_.end()) return refuse(msg, Refusal::UnknownUser);
  (void)sip_reply(sip_, msg, 100, "Trying");
  if (auto refusal = lines_[static_cast<std::size_t>(found->second - 1)]->offer(sessions_.get(), msg))
    refuse(msg, *refusal);
}

bool SipLines::takeRequest(const struct sip_msg* msg) {
  if (stopping_) {
    if (pl_strcmp(&msg->met, "ACK") != 0) refuse(msg, Refusal::Stopping);
    return true;
  }
  // An UPDATE belongs to its call's dialog, as a BYE does: the call answers it, wherever it came from.
  if (pl_strcmp(&msg->met, "UPDATE") == 0) {
    for (auto& l : lines_)
      if (l->takeUpdate(sip_, msg)) return true;
  }
  // A stranger's request that claims a dialog no call has is not served either.
  if (!callers_.allows(&msg->src.u.sa)) {
    refuse(msg, Refusal::NotAllowed);
    return true;
  }
  if (pl_strcmp(&msg->met, "OPTIONS") == 0) {
    (void)sip_replyf(sip_, msg, 200, "OK", "%sAccept: application/sdp\r\nContent-Length: 0\r\n\r\n", kAllowHeader);
    return true;
  }
  // What nothing else took, answered here as libre would, without its line on stderr for each.
  if (isAck(msg)) return true;
  if (pl_strcmp(&msg->met, "CANCEL") == 0)
    (void)sip_reply(sip_, msg, 481, "Transaction Does Not Exist");
  else if (pl_strcmp(&msg->met, "UPDATE") == 0 || pl_strcmp(&msg->met, "INFO") == 0)
    (void)sip_reply(sip_, msg, 481, "Call/Transaction Does Not Exist");
  else
    (void)sip_replyf(sip_, msg, 501, "Not Implemented", "%sContent-Length: 0\r\n\r\n", kAllowHeader);
  return true;
}

void SipLines::checkCalls() {
  const auto limit_frames = static_cast<std::uint64_t>(settings_.rtpTimeout_s) * 1000 / kFrame_ms;
  const long ringLimit_frames = static_cast<long>(settings_.ringTimeout_s) * 1000 / kFrame_ms;
  std::vector<int> connectionsInUse;
  for (auto& l : lines_) {
    l->keepSession(sip_);
    l->endIfSilent(limit_frames);
    l->endIfUnanswered(ringLimit_frames);
    if (l->connection() >= 0) connectionsInUse.push_back(l->connection());
  }
  connections_.check(connectionsInUse);
  if (inboundAuth_.enabled())
    for (const auto& ended : inboundAuth_.endedLocks(std::chrono::system_clock::now()))
      trace::refusal("autenticação bloqueada", ended.source,
                     "sip: fim da recusa de " + ended.source + " por autenticações erradas; " +
                         std::to_string(ended.refused) + " INVITEs recusados sem conferir nesse tempo");
  trace::flushLimited();
}

void SipLines::onCallsCheck(void* arg) {
  auto* self = static_cast<SipLines*>(arg);
  self->checkCalls();
  tmr_start(&self->callsCheck_, kCallsCheck_ms, onCallsCheck, self);
}

void SipLines::onBuriedTimer(void* arg) { static_cast<SipLines*>(arg)->buried_.clear(); }

}  // namespace board::sip

#include "sip/signalling/MakeSipLines.h"

namespace board::sip {

std::unique_ptr<line::LineSet> makeSipLines(int portCount, SipSettings settings, line::LinePorts ports) {
  return std::make_unique<SipLines>(portCount, std::move(settings), std::move(ports));
}

}  // namespace board::sip
