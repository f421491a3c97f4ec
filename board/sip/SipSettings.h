// How the board's SIP lines listen and what they offer, as the configuration's [sip] section
// sets it. Plain data: the SIP stack is not needed to read or check it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace board::sip {

enum class Codec { Pcma, Pcmu };

struct SipSettings {
  std::string address = "127.0.0.1";  // another address is the user's explicit choice
  std::uint16_t port = 5060;
  bool udp = true;
  bool tcp = true;
  // User part of each port's address; a port past the list is "portaN".
  std::vector<std::string> users;
  std::vector<Codec> codecs = {Codec::Pcma, Codec::Pcmu};  // in order of preference
  std::uint16_t rtpFirstPort = 10000;
  std::uint16_t rtpLastPort = 20000;
  // A call whose far end sends no RTP for this long has vanished and is ended.
  int rtpTimeout_s = 30;

  std::string userFor(int portNumber) const {
    const auto i = static_cast<std::size_t>(portNumber - 1);
    return i < users.size() ? users[i] : "porta" + std::to_string(portNumber);
  }
};

}  // namespace board::sip
