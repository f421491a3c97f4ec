// SPDX-License-Identifier: BSD-3-Clause
#include "sip/SipRefusal.h"

namespace board::sip {

namespace {

struct Row {
  Refusal refusal;
  SipAnswer answer;
};

constexpr Row kAnswers[] = {
    {Refusal::UnknownUser, {404, "Not Found"}},
    {Refusal::Busy, {486, "Busy Here"}},
    {Refusal::NoCommonCodec, {488, "Not Acceptable Here"}},
    {Refusal::NoOffer, {488, "Not Acceptable Here"}},
    {Refusal::NoSrtpKeys, {488, "Not Acceptable Here"}},
    {Refusal::Stopping, {503, "Service Unavailable"}},
    {Refusal::NoMediaPort, {503, "Service Unavailable"}},
    {Refusal::RejectedByOperator, {486, "Busy Here"}},
};

}  // namespace

SipAnswer answerFor(Refusal refusal) {
  for (const auto& row : kAnswers)
    if (row.refusal == refusal) return row.answer;
  return {500, "Server Internal Error"};
}

}  // namespace board::sip
