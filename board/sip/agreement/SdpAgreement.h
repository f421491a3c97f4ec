// SPDX-License-Identifier: BSD-3-Clause
// What one call's audio agrees in SDP (the offer/answer model, RFC 3264) and the SRTP keys the
// SDP carries (SDES, RFC 4568): the law, its payload type and the key events' (RFC 4733), where
// to send, the direction, the packet length and the keys, from the far end's offer (the board
// answers) or from the answer to the board's own. Over libre's SDP media, decoded there before;
// our side of it, the answer libre encodes, is written there too. No socket and no SIP: the call
// makes the SRTP contexts and tells the audio what was agreed. SIP thread only.
#pragma once

#include <optional>
#include <vector>

#include "sip/Libre.h"
#include "sip/agreement/Ptime.h"
#include "sip/security/SrtpKeys.h"
#include "sip/settings/SipSettings.h"
#include "sip/signalling/SipRefusal.h"

namespace board::sip {

inline constexpr char kEventPayloadType[] = "101";  // ours for telephone-event, where we offer

// What the board can do for a call.
struct AgreementTerms {
  std::vector<Codec> codecs;  // in our order of preference
  int rtpFamily = AF_INET;    // our RTP socket's: the far end's media must be of it
  SrtpPolicy srtp = SrtpPolicy::Optional;
  bool keysMayTravel = false;  // the SDP crossed TLS, or srtp_sem_tls lets keys go in clear
};

struct AgreedMedia {
  Codec codec = Codec::Pcma;
  int audioPayloadType = -1;
  int eventPayloadType = -1;              // none: keys come in the audio, or by INFO
  struct sa remote {};                    // the SDP's RTP address
  enum sdp_dir direction = SDP_SENDRECV;  // ours: what we send and receive
  int ptime_ms = kDefaultPtime_ms;        // how long each packet we send lasts, and say we want
};

// What an offer does to the SRTP keys.
struct SrtpStep {
  enum class Kind {
    Unchanged,  // plain as before, or the same keys again (a refresh)
    Start,      // new keys: the far end's for what comes in, ours (in the answer) for what goes out
    Stop,       // the offer, or the answer to ours, dropped SRTP: the audio goes plain from here on
    Theirs,     // the answer to our re-offer brought another key of the far end's: only what comes in changes
  };
  Kind kind = Kind::Unchanged;
  SdesCrypto theirs;
  SdesCrypto ours;
};

// Sets in our media all the board can do (each law of ours, key events, our packet length), as an
// offer of ours says it and as an offer of the far end's is read against: every offer is read
// against all we can do, not only what the last one agreed. An errno value when libre cannot.
int offerAll(struct sdp_media* media, const std::vector<Codec>& codecs);

// An offer decoded into `media` after offerAll: what it agrees and does to the keys (`farKey`
// the far end's key now, if any), our answer written into `media`; or the refusal.
std::optional<Refusal> agreeOffer(struct sdp_media* media, const AgreementTerms& terms,
                                  const std::optional<SdesCrypto>& farKey, AgreedMedia& agreed, SrtpStep& keys);

// The answer to our offer, decoded into `media`: the answerer's first law of ours, and what it
// does to the keys of an encrypted call (`farKey` the far end's key now; none: our offer, a late
// one, went plain and the answer's keys are not read).
std::optional<Refusal> agreeAnswer(struct sdp_media* media, const AgreementTerms& terms,
                                   const std::optional<SdesCrypto>& farKey, AgreedMedia& agreed, SrtpStep& keys);

}  // namespace board::sip
