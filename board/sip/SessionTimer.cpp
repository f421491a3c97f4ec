// SPDX-License-Identifier: BSD-3-Clause
#include "sip/SessionTimer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace board::sip {

namespace {

constexpr std::array<std::pair<std::string_view, Refresher>, 2> kRefresherNames = {
    {{"uac", Refresher::Caller}, {"uas", Refresher::Board}}};

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return (x | 0x20) == (y | 0x20); });
}

std::string_view nameOf(Refresher refresher) {
  for (const auto& [name, r] : kRefresherNames)
    if (r == refresher) return name;
  return "uac";
}

}  // namespace

std::optional<SessionExpires> parseSessionExpires(std::string_view value) {
  const auto semicolon = value.find(';');
  const auto number = trimmed(value.substr(0, semicolon));
  SessionExpires out;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out.interval_s);
  if (number.empty() || ec != std::errc() || end != number.data() + number.size() || out.interval_s <= 0)
    return std::nullopt;
  for (auto rest = semicolon; rest != std::string_view::npos;) {
    const auto next = value.find(';', rest + 1);
    const auto parameter = trimmed(value.substr(rest + 1, next == std::string_view::npos ? next : next - rest - 1));
    rest = next;
    const auto equals = parameter.find('=');
    if (equals == std::string_view::npos || !equalNoCase(trimmed(parameter.substr(0, equals)), "refresher")) continue;
    const auto who = trimmed(parameter.substr(equals + 1));
    for (const auto& [name, r] : kRefresherNames)
      if (equalNoCase(who, name)) out.refresher = r;
  }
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
