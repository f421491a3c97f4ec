// SPDX-License-Identifier: BSD-3-Clause
#include "sip/signalling/CallTrace.h"

#include "trace/TraceText.h"

namespace board::sip {

namespace {

std::string text(const struct pl& p) { return p.p ? std::string(p.p, p.l) : std::string(); }

}  // namespace

std::string sourceAddress(const struct sip_msg* msg) {
  char address[64] = {};
  if (re_snprintf(address, sizeof address, "%j", &msg->src) < 0) return "?";
  return address;
}

std::string sourceText(const struct sip_msg* msg) {
  char address[80] = {};
  if (re_snprintf(address, sizeof address, "%J", &msg->src) < 0) return "?";
  return std::string(address) + "/" + sip_transp_name(msg->tp);
}

std::string callTag(const struct sip_msg* msg) {
  std::string id = text(msg->callid);
  if (id.size() > kShortCallId_chars) id.resize(kShortCallId_chars);
  return "[" + trace::peerText(id, 4 * kShortCallId_chars) + " " + sourceText(msg) + "]";
}

std::string callerText(const struct sip_msg* msg) {
  const std::string uri = "<" + trace::peerText(text(msg->from.auri)) + ">";
  if (!pl_isset(&msg->from.dname)) return uri;
  return "\"" + trace::peerText(text(msg->from.dname), 60) + "\" " + uri;
}

std::string calledUser(const struct sip_msg* msg) { return trace::peerText(text(msg->uri.user), 64); }

}  // namespace board::sip
