// SPDX-License-Identifier: BSD-3-Clause
#include "sip/signalling/SipRefusal.h"

namespace board::sip {

namespace {

struct Row {
  Refusal refusal;
  SipAnswer answer;
};

constexpr Row kAnswers[] = {
    {Refusal::UnknownUser, {404, "Not Found", "nenhuma porta tem esse usuário"}},
    {Refusal::Busy, {486, "Busy Here", "a porta está ocupada"}},
    {Refusal::NoCommonCodec, {488, "Not Acceptable Here", "a oferta não tem PCMA nem PCMU"}},
    {Refusal::NoOffer, {488, "Not Acceptable Here", "o INVITE não traz uma oferta SDP legível"}},
    {Refusal::NoSrtpKeys, {488, "Not Acceptable Here", "a oferta não traz chaves SRTP que a placa aceite"}},
    {Refusal::SrtpKeysInClear, {488, "Not Acceptable Here", "chaves SRTP (SDES) só são aceitas em SIP sobre TLS"}},
    {Refusal::Stopping, {503, "Service Unavailable", "a placa está parando"}},
    {Refusal::NoMediaPort, {503, "Service Unavailable", "não há porta RTP livre"}},
    {Refusal::NoDescriptors, {503, "Service Unavailable", "o processo não tem descritores livres"}},
    {Refusal::RejectedByOperator, {486, "Busy Here", "a placa recusou a chamada"}},
    {Refusal::NotAllowed, {403, "Forbidden", "a origem não está entre as permitidas"}},
    {Refusal::WrongCredentials, {403, "Forbidden", "a autenticação falhou"}},
    {Refusal::TooManyAuthFailures,
     {403, "Forbidden", "autenticações erradas demais desta origem: recusada sem conferir, por um tempo"}},
    {Refusal::NoAnswer, {480, "Temporarily Unavailable", "ninguém atendeu"}},
    {Refusal::NoIpv4MediaAddress,
     {488, "Not Acceptable Here", "a oferta pede o áudio em IPv4 e a placa não tem endereço IPv4", 301}},
    {Refusal::NoIpv6MediaAddress,
     {488, "Not Acceptable Here", "a oferta pede o áudio em IPv6 e a placa não tem endereço IPv6", 301}},
    {Refusal::UnsupportedExtension, {420, "Bad Extension", "o INVITE exige uma extensão que a placa não tem"}},
    {Refusal::SessionIntervalTooSmall,
     {422, "Session Interval Too Small", "o Session-Expires pedido é menor que o mínimo da placa"}},
    {Refusal::Malformed, {400, "Bad Request", "o INVITE não tem tag no From, Call-ID ou um Contact legível"}},
};

}  // namespace

SipAnswer answerFor(Refusal refusal) {
  for (const auto& row : kAnswers)
    if (row.refusal == refusal) return row.answer;
  return {500, "Server Internal Error", "erro interno da placa"};
}

}  // namespace board::sip
