// SPDX-License-Identifier: BSD-3-Clause
#include "sip/registration/SipRegistration.h"

#include <string.h>

#include "sip/registration/InstanceId.h"
#include "sip/security/SipTls.h"
#include "trace/BoardTrace.h"
#include "trace/TraceText.h"

namespace board::sip {

namespace {

struct Hint {
  std::uint16_t code;
  const char* text;
};

// What a refusal most likely means for the one who wrote the configuration.
constexpr Hint kHints[] = {
    {401, "usuário ou senha recusados"},
    {407, "usuário ou senha recusados"},
    {403, "o registrador não aceita este usuário"},
    {404, "o registrador não conhece este endereço"},
};

std::string answerText(const struct sip_msg* msg) {
  // The reason phrase is the registrar's text: escaped, as all a peer writes into the trace.
  std::string text =
      std::to_string(msg->scode) + " " + trace::peerText(std::string_view(msg->reason.p, msg->reason.l), 60);
  for (const auto& hint : kHints)
    if (hint.code == msg->scode) return text + " (" + hint.text + ")";
  return text;
}

// The digest credentials, a libre object so that libre's authentication can hold them for as
// long as it needs them: the REGISTER that ends the binding is answered after we have gone.
struct Credentials {
  char* user;
  char* password;
};

void forgetCredentials(void* arg) {
  auto* c = static_cast<Credentials*>(arg);
  if (c->password) ::explicit_bzero(c->password, ::strlen(c->password));
  mem_deref(c->password);
  mem_deref(c->user);
}

int giveCredentials(char** user, char** password, const char*, void* arg) {
  const auto* c = static_cast<const Credentials*>(arg);
  int err = str_dup(user, c->user);
  if (!err) err = str_dup(password, c->password);
  return err;
}

// RFC 5626's keep-alive: a double CRLF, which registrars take as nothing at all.
std::uint8_t kCrlfCrlf[] = {'\r', '\n', '\r', '\n'};

// Each port registers its own address of record over one flow.
constexpr int kOutboundRegId = 1;

}  // namespace

std::optional<RegistrarTarget> registrarTarget(const std::string& registrar) {
  struct pl text;
  pl_set_str(&text, registrar.c_str());
  struct uri uri;
  if (uri_decode(&uri, &text) != 0 || !pl_isset(&uri.host)) return std::nullopt;
  RegistrarTarget target;
  target.host.assign(uri.host.p, uri.host.l);
  struct pl transport;
  const bool named = msg_param_decode(&uri.params, "transport", &transport) == 0;
  if (pl_strcasecmp(&uri.scheme, "sips") == 0) {
    target.tls = true;
    target.route = "sip:" + registrar.substr(uri.scheme.l + 1) + (named ? "" : ";transport=tls");
  } else {
    target.tls = named && pl_strcasecmp(&transport, "tls") == 0;
    target.tcp = named && pl_strcasecmp(&transport, "tcp") == 0;
    target.route = registrar;
  }
  return target;
}

SipRegistration::SipRegistration(const RegistrationSettings& settings, std::string user, FirstAnswer firstAnswer)
    : settings_(settings), user_(std::move(user)), firstAnswer_(std::move(firstAnswer)) {
  tmr_init(&keepAlive_);
}

SipRegistration::~SipRegistration() {
  tmr_cancel(&keepAlive_);
  if (state_ == State::Registered) trace::info("registro: " + user_ + " deixa o registrador " + settings_.registrar);
  client_.reset();
}

bool SipRegistration::start(struct sip* sip, std::string& why) {
  sip_ = sip;
  struct pl text;
  pl_set_str(&text, settings_.registrar.c_str());
  struct uri registrar;
  const auto target = registrarTarget(settings_.registrar);
  if (!target || uri_decode(&registrar, &text) != 0) {
    why = "[sip] registrador " + settings_.registrar + ": não é um endereço SIP";
    return false;
  }
  const std::string& host = target->host;
  const std::string scheme(registrar.scheme.p, registrar.scheme.l);
  const std::string aor = scheme + ":" + user_ + "@" + (registrar.af == AF_INET6 ? "[" + host + "]" : host);

  auto* credentials = static_cast<Credentials*>(mem_zalloc(sizeof(Credentials), forgetCredentials));
  if (!credentials) {
    why = "o registro de " + user_ + " não pôde ser enviado: " + errnoText(ENOMEM);
    return false;
  }
  const std::string& authUser = settings_.authUser.empty() ? user_ : settings_.authUser;
  int err = str_dup(&credentials->user, authUser.c_str());
  if (!err) err = str_dup(&credentials->password, settings_.password.c_str());
  // Asking for RFC 5626's outbound: a registrar that takes it keeps the flow itself (libre then
  // sends its keep-alives, STUN over UDP and CRLF over TCP, and registers again when the flow
  // fails); one that does not ignores these.
  const bool outbound = settings_.keepAlive_s > 0;
  const std::string instance = outbound ? "+sip.instance=\"<" + instanceUrn(user_) + ">\"" : std::string();
  if (!err)
    err = sipreg_register(client_.out(), sip, target->route.c_str(), aor.c_str(), nullptr, aor.c_str(),
                          static_cast<std::uint32_t>(settings_.expires_s), user_.c_str(), nullptr, 0,
                          outbound ? kOutboundRegId : 0, giveCredentials, credentials, true, onResponse, this,
                          outbound ? instance.c_str() : nullptr, nullptr);
  mem_deref(credentials);  // libre's authentication holds its own reference
  if (err) {
    why = "o registro de " + user_ + " em " + settings_.registrar + " não pôde ser enviado: " + errnoText(err);
    return false;
  }
  return true;
}

void SipRegistration::onResponse(int err, const struct sip_msg* msg, void* arg) {
  static_cast<SipRegistration*>(arg)->take(err, msg);
}

void SipRegistration::take(int err, const struct sip_msg* msg) {
  const bool first = state_ == State::Waiting;
  if (!err && msg && msg->scode >= 200 && msg->scode < 300) {
    const bool outbound = sip_msg_hdr_has_value(msg, SIP_HDR_REQUIRE, "outbound");
    if (state_ != State::Registered)
      trace::info("registro: " + user_ + " registrado em " + settings_.registrar + " (renovado antes de " +
                  std::to_string(settings_.expires_s) + " s" + keepAliveText(outbound, msg) + ")");
    if (!outbound) keepFlowOpen(msg);
    state_ = State::Registered;
    lastFailure_.clear();
    if (first && firstAnswer_) firstAnswer_(std::nullopt);
    return;
  }
  const std::string certificate = takeCertificateProblem();
  const std::string what =
      msg ? "o registrador " + settings_.registrar + " recusou o registro de " + user_ + ": " + answerText(msg)
          : "o registro de " + user_ + " em " + settings_.registrar +
                " falhou: " + (certificate.empty() ? errnoText(err) : certificate);
  if (state_ == State::Registered)
    trace::error("registro: " + user_ + " perdeu o registro: " + what + "; nova tentativa com espera crescente");
  else if (what != lastFailure_)
    trace::error("registro: " + what);
  state_ = State::Failed;
  lastFailure_ = what;
  if (first && firstAnswer_) firstAnswer_(what);
}

std::string SipRegistration::keepAliveText(bool outbound, const struct sip_msg* answer) const {
  if (outbound) {
    const struct sip_hdr* timer = sip_msg_hdr(answer, SIP_HDR_FLOW_TIMER);
    return "; keep-alive do fluxo (RFC 5626)" +
           (timer ? " a cada " + std::string(timer->val.p, timer->val.l) + " s" : std::string());
  }
  return settings_.keepAlive_s > 0 ? "; keep-alive a cada " + std::to_string(settings_.keepAlive_s) + " s" : "";
}

void SipRegistration::keepFlowOpen(const struct sip_msg* answer) {
  flowPeer_ = answer->src;
  flowTransport_ = answer->tp;
  if (settings_.keepAlive_s > 0 && !tmr_isrunning(&keepAlive_))
    tmr_start(&keepAlive_, static_cast<std::uint64_t>(settings_.keepAlive_s) * 1000, onKeepAlive, this);
}

void SipRegistration::onKeepAlive(void* arg) {
  auto* self = static_cast<SipRegistration*>(arg);
  // From the socket the REGISTER left by, to where its answer came from: the NAT's mapping.
  struct mbuf packet;
  mbuf_init(&packet);
  packet.buf = kCrlfCrlf;
  packet.size = packet.end = sizeof kCrlfCrlf;
  (void)sip_send(self->sip_, nullptr, self->flowTransport_, &self->flowPeer_, &packet);
  tmr_start(&self->keepAlive_, static_cast<std::uint64_t>(self->settings_.keepAlive_s) * 1000, onKeepAlive, self);
}

}  // namespace board::sip
