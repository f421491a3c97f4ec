#include "sip/SipRegistration.h"

#include <string.h>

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
  std::string text = std::to_string(msg->scode) + " " + trace::peerText(std::string_view(msg->reason.p, msg->reason.l), 60);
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

}  // namespace

SipRegistration::SipRegistration(const RegistrationSettings& settings, std::string user, FirstAnswer firstAnswer)
    : settings_(settings), user_(std::move(user)), firstAnswer_(std::move(firstAnswer)) {}

SipRegistration::~SipRegistration() {
  if (state_ == State::Registered) trace::info("registro: " + user_ + " deixa o registrador " + settings_.registrar);
  client_.reset();
}

bool SipRegistration::start(struct sip* sip, std::string& why) {
  struct pl text;
  pl_set_str(&text, settings_.registrar.c_str());
  struct uri registrar;
  if (uri_decode(&registrar, &text) != 0 || !pl_isset(&registrar.host)) {
    why = "[sip] registrador " + settings_.registrar + ": não é um endereço SIP";
    return false;
  }
  const std::string host(registrar.host.p, registrar.host.l);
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
  if (!err)
    err = sipreg_register(client_.out(), sip, settings_.registrar.c_str(), aor.c_str(), nullptr, aor.c_str(),
                          static_cast<std::uint32_t>(settings_.expires_s), user_.c_str(), nullptr, 0, 0, giveCredentials,
                          credentials, true, onResponse, this, nullptr, nullptr);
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
    if (state_ != State::Registered)
      trace::info("registro: " + user_ + " registrado em " + settings_.registrar + " (renovado antes de " +
                  std::to_string(settings_.expires_s) + " s)");
    state_ = State::Registered;
    lastFailure_.clear();
    if (first && firstAnswer_) firstAnswer_(std::nullopt);
    return;
  }
  const std::string what = msg ? "o registrador " + settings_.registrar + " recusou o registro de " + user_ + ": " +
                                     answerText(msg)
                               : "o registro de " + user_ + " em " + settings_.registrar + " falhou: " + errnoText(err);
  if (state_ == State::Registered)
    trace::error("registro: " + user_ + " perdeu o registro: " + what + "; nova tentativa com espera crescente");
  else if (what != lastFailure_)
    trace::error("registro: " + what);
  state_ = State::Failed;
  lastFailure_ = what;
  if (first && firstAnswer_) firstAnswer_(what);
}

}  // namespace board::sip
