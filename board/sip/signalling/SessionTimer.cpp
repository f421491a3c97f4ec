// SPDX-License-Identifier: BSD-3-Clause
#include "sip/signalling/SessionTimer.h"

#include <algorithm>
#include <array>
#include <utility>

#include "sip/Libre.h"

namespace board::sip {

namespace {

constexpr std::array<std::pair<const char*, Refresher>, 2> kRefresherNames = {
    {{"uac", Refresher::Caller}, {"uas", Refresher::Board}}};

constexpr std::size_t kLongestInterval_chars = 9;  // the digits an int holds

std::string_view nameOf(Refresher refresher) {
  for (const auto& [name, r] : kRefresherNames)
    if (r == refresher) return name;
  return "uac";
}

}  // namespace

std::optional<SessionExpires> parseSessionExpires(std::string_view value) {
  // delta-seconds, then the parameters, each from ';' (RFC 4028 4), as libre reads them.
  struct pl lead, number, gap, parameters;
  if (re_regex(value.data(), value.size(), "[ \t]*[0-9]+[ \t]*[^]*", &lead, &number, &gap, &parameters) != 0 ||
      lead.p != value.data() || number.l > kLongestInterval_chars || (parameters.l > 0 && parameters.p[0] != ';'))
    return std::nullopt;
  SessionExpires out;
  out.interval_s = static_cast<int>(pl_u32(&number));
  if (out.interval_s <= 0) return std::nullopt;
  struct pl who;
  if (msg_param_decode(&parameters, "refresher", &who) == 0)
    for (const auto& [name, r] : kRefresherNames)
      if (pl_strcasecmp(&who, name) == 0) out.refresher = r;
  return out;
}

SessionVerdict agreeSession(const SessionAsk& ask, int floor_s, SessionAgreement& agreed) {
  if (!ask.expires) return SessionVerdict::None;
  if (ask.expires->interval_s < floor_s) return SessionVerdict::TooSmall;
  agreed.interval_s = ask.expires->interval_s;
  agreed.callerSupportsTimer = ask.callerSupportsTimer;
  // A caller that does not know the extension (a proxy asked for it) cannot be the refresher.
  agreed.refresher = !ask.callerSupportsTimer ? Refresher::Board : ask.expires->refresher.value_or(Refresher::Caller);
  return SessionVerdict::Agreed;
}

std::string sessionHeaders(const SessionAgreement& agreed) {
  return "Session-Expires: " + std::to_string(agreed.interval_s) +
         ";refresher=" + std::string(nameOf(agreed.refresher)) + "\r\n" +
         (agreed.callerSupportsTimer ? "Require: timer\r\n" : "") + "Supported: timer\r\n";
}

int refreshDue_s(int interval_s) { return interval_s / 2; }

int expiresAfter_s(int interval_s) { return interval_s - std::min(32, interval_s / 3); }

}  // namespace board::sip
