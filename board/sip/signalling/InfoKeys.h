// SPDX-License-Identifier: BSD-3-Clause
// Keys that gateways and PBXs send in a call as SIP INFO requests (RFC 6086), in the two bodies
// they use: application/dtmf-relay ("Signal=5" and "Duration=160" on lines of their own) and
// application/dtmf (the key alone); and the one press a key makes when a gateway sends it both as
// an RFC 4733 event and as INFO. Pure: no libre, no clock of its own.
// Called from the SIP thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace board::sip {

// What an INFO request's answer should say of its body.
enum class InfoBody {
  Key,          // a key: 200
  NotAKey,      // no body (a keep-alive) or a flash: 200, nothing reported
  Malformed,    // one of the key bodies without a key in it: 400
  Unsupported,  // any other content type: 415 with kInfoAccept
};

struct InfoKey {
  InfoBody body;
  int value = -1;  // 0-15, as board::dtmfValueOf, for InfoBody::Key
};

inline constexpr char kInfoAccept[] = "Accept: application/dtmf-relay, application/dtmf\r\n";

// `type` and `subtype` of the Content-Type, empty when the request has none.
InfoKey readInfoKey(std::string_view type, std::string_view subtype, std::string_view body);

enum class KeyWay { Rfc4733, SipInfo };

// Names the way in the trace.
const char* keyWayName(KeyWay way);

// A key heard one way answers the same key heard the other way within kPairing_ms: the second is
// the same press, whichever came first. A key heard twice the same way is two presses.
class KeyPairing {
 public:
  static constexpr std::uint64_t kPairing_ms = 1000;

  // True when this is a new press, to be reported.
  bool isNewPress(int value, KeyWay way, std::uint64_t now_ms);

 private:
  struct Unpaired {
    int value;
    KeyWay way;
    std::uint64_t at_ms;
  };
  // The most keys a second that a caller sends, with room to spare.
  static constexpr std::size_t kMostUnpaired = 32;
  std::deque<Unpaired> unpaired_;
};

}  // namespace board::sip
