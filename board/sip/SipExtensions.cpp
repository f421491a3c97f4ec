// SPDX-License-Identifier: BSD-3-Clause
#include "sip/SipExtensions.h"

#include <array>
#include <string_view>

namespace board::sip {

namespace {

constexpr std::array<std::string_view, 1> kTaken = {"timer"};  // RFC 4028

struct Gathering {
  std::string unsupported;
};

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
    // Tags go back as they came, so only what the message holds: no CR or LF can be in them.
    if (!taken) gathering->unsupported += (gathering->unsupported.empty() ? "" : ", ") + std::string(tag);
  }
  return false;
}

}  // namespace

std::string unsupportedRequired(const struct sip_msg* msg) {
  Gathering gathering;
  (void)sip_msg_hdr_apply(msg, true, SIP_HDR_REQUIRE, takeRequired, &gathering);
  return gathering.unsupported;
}

}  // namespace board::sip
