// SPDX-License-Identifier: BSD-3-Clause
#include "sip/signalling/SipExtensions.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace board::sip {

namespace {

constexpr std::array<std::string_view, 1> kTaken = {"timer"};  // RFC 4028

struct Gathering {
  std::string unsupported;
  bool any = false;
};

// RFC 3261 25.1 "token": all an option tag may be, so all that goes back in a header.
bool isToken(std::string_view tag) {
  constexpr std::string_view kMarks = "-.!%*_+`'~";
  return !tag.empty() && std::all_of(tag.begin(), tag.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kMarks.find(c) != std::string_view::npos;
  });
}

bool takeRequired(const struct sip_hdr* hdr, const struct sip_msg*, void* arg) {
  auto* gathering = static_cast<Gathering*>(arg);
  // libre gives each tag of a list its own value, blanks dropped.
  const std::string_view tag(hdr->val.p, hdr->val.l);
  if (tag.empty() || std::find(kTaken.begin(), kTaken.end(), tag) != kTaken.end()) return false;
  gathering->any = true;
  // Named back only when it is a token: nothing else of the caller's goes into our header.
  if (isToken(tag)) gathering->unsupported += (gathering->unsupported.empty() ? "" : ", ") + std::string(tag);
  return false;
}

}  // namespace

bool requiresUnsupported(const struct sip_msg* msg) {
  Gathering gathering;
  (void)sip_msg_hdr_apply(msg, true, SIP_HDR_REQUIRE, takeRequired, &gathering);
  return gathering.any;
}

std::string unsupportedRequired(const struct sip_msg* msg) {
  Gathering gathering;
  (void)sip_msg_hdr_apply(msg, true, SIP_HDR_REQUIRE, takeRequired, &gathering);
  return gathering.unsupported;
}

}  // namespace board::sip
