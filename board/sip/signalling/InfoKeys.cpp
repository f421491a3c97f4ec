// SPDX-License-Identifier: BSD-3-Clause
#include "sip/signalling/InfoKeys.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "audio/DtmfDigits.h"
#include "sip/Libre.h"

namespace board::sip {
namespace {

bool sameText(std::string_view text, const char* name) {
  const struct pl pl = {text.data(), text.size()};
  return pl_strcasecmp(&pl, name) == 0;
}

std::string_view trimmed(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

constexpr int kFlash = 16;  // RFC 4733's hook flash, which some gateways send the same way

// A key as the bodies write it: its symbol ("5", "*", "a"), or its RFC 4733 number ("10" for '*').
InfoKey keyOf(std::string_view text) {
  text = trimmed(text);
  if (text.size() == 1)
    if (const auto value = dtmfValueOf(text.front())) return {InfoBody::Key, *value};
  int number = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return {InfoBody::Malformed};
  if (number == kFlash) return {InfoBody::NotAKey};
  if (number >= 0 && number < static_cast<int>(kDtmfSymbols.size())) return {InfoBody::Key, number};
  return {InfoBody::Malformed};
}

// "Signal=5" among the lines of an application/dtmf-relay body; Duration and the rest are not
// needed: the press is reported when it starts.
InfoKey relayKeyOf(std::string_view body) {
  while (!body.empty()) {
    const auto end = body.find('\n');
    const auto line = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (sameText(trimmed(line.substr(0, equals)), "Signal")) return keyOf(line.substr(equals + 1));
  }
  return {InfoBody::Malformed};
}

struct BodyReader {
  const char* subtype;
  InfoKey (*read)(std::string_view body);
};

constexpr std::array<BodyReader, 2> kReaders{{{"dtmf-relay", relayKeyOf}, {"dtmf", keyOf}}};

}  // namespace

InfoKey readInfoKey(std::string_view type, std::string_view subtype, std::string_view body) {
  if (type.empty() && trimmed(body).empty()) return {InfoBody::NotAKey};
  if (sameText(type, "application"))
    for (const auto& reader : kReaders)
      if (sameText(subtype, reader.subtype)) return reader.read(body);
  return {InfoBody::Unsupported};
}

const char* keyWayName(KeyWay way) { return way == KeyWay::Rfc4733 ? "RFC 4733" : "SIP INFO"; }

bool KeyPairing::isNewPress(int value, KeyWay way, std::uint64_t now_ms) {
  while (!unpaired_.empty() && now_ms - unpaired_.front().at_ms > kPairing_ms) unpaired_.pop_front();
  const auto other = std::find_if(unpaired_.begin(), unpaired_.end(),
                                  [&](const Unpaired& u) { return u.value == value && u.way != way; });
  if (other != unpaired_.end()) {
    unpaired_.erase(other);
    return false;
  }
  if (unpaired_.size() == kMostUnpaired) unpaired_.pop_front();
  unpaired_.push_back({value, way, now_ms});
  return true;
}

}  // namespace board::sip
