// SPDX-License-Identifier: BSD-3-Clause
#include "sip/OfferedConnection.h"

#include <optional>
#include <string>

namespace board::sip {

namespace {

// c=<nettype> <addrtype> <address>, RFC 4566 5.7; a multicast TTL or count after a slash aside.
std::optional<struct sa> connectionOf(std::string_view line) {
  int family = AF_UNSPEC;
  if (line.starts_with("c=IN IP4 "))
    family = AF_INET;
  else if (line.starts_with("c=IN IP6 "))
    family = AF_INET6;
  else
    return std::nullopt;
  std::string_view address = line.substr(std::string_view("c=IN IP4 ").size());
  address = address.substr(0, address.find_first_of("/ "));
  struct sa out;
  sa_init(&out, family);
  struct sa parsed;
  const std::string text(address);
  if (sa_set_str(&parsed, text.c_str(), 0) == 0 && sa_af(&parsed) == family) out = parsed;
  return out;
}

}  // namespace

struct sa offeredConnection(std::string_view sdp) {
  struct sa session;
  sa_init(&session, AF_UNSPEC);
  bool inAudio = false;
  bool seenMedia = false;
  for (std::size_t at = 0; at < sdp.size();) {
    auto end = sdp.find('\n', at);
    if (end == std::string_view::npos) end = sdp.size();
    std::string_view line = sdp.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    at = end + 1;
    if (line.starts_with("m=")) {
      if (inAudio) break;  // the first audio stream is the call's
      seenMedia = true;
      inAudio = line.starts_with("m=audio ");
      continue;
    }
    const auto connection = connectionOf(line);
    if (!connection) continue;
    if (inAudio) return *connection;
    if (!seenMedia) session = *connection;
  }
  return session;
}

}  // namespace board::sip
