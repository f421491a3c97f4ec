// SPDX-License-Identifier: BSD-3-Clause
#include "sip/SipExtensions.h"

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
  // One header may list several tags.
  std::string_view list(hdr->val.p, hdr->val.l);
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string_view tag = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    const auto first = tag.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    tag = tag.substr(first, tag.find_last_not_of(" \t") - first + 1);
    bool taken = false;
    for (auto known : kTaken) taken = taken || tag == known;
    if (taken) continue;
    gathering->any = true;
    // Named back only when it is a token: nothing else of the caller's goes into our header.
    if (isToken(tag)) gathering->unsupported += (gathering->unsupported.empty() ? "" : ", ") + std::string(tag);
  }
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
