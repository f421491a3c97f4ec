// SPDX-License-Identifier: BSD-3-Clause
#include "sip/signalling/SipLine.h"

#include "audio/DtmfDigits.h"
#include "line/CallTraceLine.h"
#include "sip/signalling/CallTrace.h"
#include "trace/BoardTrace.h"

namespace board::sip {

SipLine::SipLine(int port, SipLineContext& context)
    : port_(port), context_(context), enginePort_(context.engine, port) {}

SipLine::~SipLine() = default;

std::shared_ptr<line::CallSession> SipLine::session() const {
  std::lock_guard lock(sessionMutex_);
  return session_;
}

void SipLine::note(const std::string& what) const {
  line::traceCallStep(port_, call_ ? call_->traceTag() : std::string(), what);
}

std::optional<Refusal> SipLine::offer(struct sipsess_sock* sock, const struct sip_msg* invite) {
  if (call_) return Refusal::Busy;
  auto call = std::make_unique<SipCall>(
      SipCallEvents{[this](const std::string& why) { endCall(why); },
                    [this](int value, KeyWay way) {
                      note(std::string("tecla ") + dtmfSymbolOf(value).value_or('?') + " (" + keyWayName(way) + ")");
                      enginePort_.injectDigit(value);
                    },
                    [this](const std::string& what) { note(what); }},
      context_.settings);
  if (auto refusal = call->ring(sock, invite, context_.settings.userFor(port_))) return refusal;
  call_ = std::move(call);
  srtpRejectedTraced_ = 0;
  note("tocando: chamada de " + callerText(invite));
  for (const auto& path : call_->takeRingNotes()) note(path);
  // Queued before the state shows, so whoever sees the line ringing finds its rings on the way.
  ringing_ = std::make_shared<line::RingingPort>([ring = context_.ringDetected, p = port_] { ring(p); });
  enginePort_.serve(ringing_);
  state_ = line::HookState::Ringing;
  return std::nullopt;
}

std::shared_ptr<line::CallSession> SipLine::goOffHook(line::CallOutputs outputs, std::string& why) {
  std::shared_ptr<line::CallSession> answered;
  context_.stack.call([&] {
    if (!call_ || call_->answered()) {
      why = call_ ? "a chamada desta porta já foi atendida"
                  : "não há chamada para atender: uma linha SIP só é atendida quando alguém liga para ela";
      return;
    }
    auto audio = call_->answer(why);
    if (!audio) {
      endCall(why);
      return;
    }
    const auto codec = call_->codec();
    note("atendida (" + (codec ? std::string(codecInfo(*codec).rtpName) : std::string("oferta da placa no 200 OK")) +
         (call_->srtpSuite().empty() ? ", áudio aberto)" : ", SRTP " + call_->srtpSuite() + ")"));
    answered = enginePort_.makeSession(std::move(audio), std::move(outputs));
    {
      std::lock_guard lock(sessionMutex_);
      session_ = answered;
    }
    state_ = line::HookState::OffHook;
    enginePort_.serve(answered);
    ringing_.reset();
  });
  return answered;
}

bool SipLine::goOnHook() {
  bool hungUp = false;
  context_.stack.call([&] {
    if (!call_) return;
    const bool ringing = !call_->answered();
    call_->reject();  // only a call still ringing is refused; an answered one gets BYE below
    endCall(ringing ? "a placa recusou a chamada" : "a placa desligou");
    hungUp = true;
  });
  return hungUp;
}

void SipLine::traceSrtpRejections() {
  const auto rejected = call_->srtpRejected();
  if (rejected == srtpRejectedTraced_) return;
  trace::limited("SRTP rejeitado", call_->traceTag(),
                 line::callLinePrefix(call_->traceTag(), port_) + std::to_string(rejected - srtpRejectedTraced_) +
                     " pacotes SRTP rejeitados: chave diferente?");
  srtpRejectedTraced_ = rejected;
}

void SipLine::endIfSilent(std::uint64_t limit_frames) {
  if (!call_ || !call_->answered()) return;
  traceSrtpRejections();
  // A call on hold need send nothing: it waits.
  if (call_->onHold() || call_->audio()->framesSinceHeard() <= limit_frames) return;
  const auto rejected = call_->srtpRejected();
  endCall((rejected ? "nenhum RTP válido chegou em " : "nenhum RTP chegou em ") +
          std::to_string(context_.settings.rtpTimeout_s) + " s" +
          (rejected ? " (" + std::to_string(rejected) + " pacotes SRTP rejeitados: chave diferente?)" : std::string()));
}

void SipLine::keepSession(struct sip* sip) {
  if (!call_ || !call_->answered()) return;
  if (auto why = call_->keepSession(sip)) endCall(*why);
}

void SipLine::endIfUnanswered(long limit_frames) {
  if (!call_ || call_->answered() || !ringing_ || ringing_->framesRung() < limit_frames) return;
  call_->reject(Refusal::NoAnswer);
  endCall("ninguém atendeu em " + std::to_string(context_.settings.ringTimeout_s) + " s (480 ao chamador)");
}

bool SipLine::takeUpdate(struct sip* sip, const struct sip_msg* update) {
  return call_ && call_->takeUpdate(sip, update);
}

void SipLine::endForStop() {
  if (!call_) return;
  call_->reject();
  endCall("a placa parou");
}

void SipLine::endCall(const std::string& why) {
  if (!call_) return;
  note("terminada: " + why);
  enginePort_.release();
  {
    std::lock_guard lock(sessionMutex_);
    session_.reset();
  }
  state_ = line::HookState::OnHook;
  ringing_.reset();
  context_.bury(std::move(call_));
}

}  // namespace board::sip
