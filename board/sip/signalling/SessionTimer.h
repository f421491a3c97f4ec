// SPDX-License-Identifier: BSD-3-Clause
// Session timers (RFC 4028) as the side that answers the call: what an INVITE's Session-Expires
// asks, what the board agrees (the interval and who refreshes), the headers that say so, and how
// long a call may go unrefreshed before it is taken as gone. A call whose far end vanished
// without a BYE, and that sends no RTP to show it (a hold), is ended this way. Plain data: the
// call keeps the clock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace board::sip {

inline constexpr int kMinSessionInterval_s = 90;  // RFC 4028 4: no Min-SE may be lower

enum class Refresher { Caller, Board };  // "uac", "uas": the call is always the caller's

struct SessionExpires {
  int interval_s = 0;
  std::optional<Refresher> refresher;  // none: the answerer chooses
};

// A Session-Expires value, "1800;refresher=uac"; none when it is no such thing.
std::optional<SessionExpires> parseSessionExpires(std::string_view value);

// What a request asks of the session timer.
struct SessionAsk {
  std::optional<SessionExpires> expires;  // none: no timer asked for
  bool callerSupportsTimer = false;       // "Supported: timer": it can refresh, and read our answer
};

struct SessionAgreement {
  int interval_s = 0;
  Refresher refresher = Refresher::Caller;
  bool callerSupportsTimer = false;
};

enum class SessionVerdict {
  None,      // no timer: the call runs until a BYE or the RTP timeout
  TooSmall,  // 422, with our Min-SE
  Agreed,
};

// The board asks for no timer of its own and takes the interval asked for; the refresher asked
// for, or the caller when it can refresh, or the board when it cannot (RFC 4028 9).
SessionVerdict agreeSession(const SessionAsk& ask, int floor_s, SessionAgreement& agreed);

// What a 2xx carries to say what was agreed (RFC 4028 9).
std::string sessionHeaders(const SessionAgreement& agreed);

// When the refresher refreshes (half the interval), and when the other side gives the session
// up: the interval less a third of it or 32 s, whichever is less (RFC 4028 10).
int refreshDue_s(int interval_s);
int expiresAfter_s(int interval_s);

}  // namespace board::sip
