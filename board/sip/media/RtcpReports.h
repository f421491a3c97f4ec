// SPDX-License-Identifier: BSD-3-Clause
// A call's RTCP reports (RFC 3550 6.4 and 6.5): every kInterval_ms one compound packet to the far
// end's RTCP address, a sender report of what the media thread sent (or a receiver report while
// it sent nothing) with a reception block for each source the call took from the far end, and
// our CNAME; a BYE when the call ends. The call counts for them itself: the media thread's totals
// are read once a report, and the far end's packets are counted as plain arithmetic in
// RtcpReception. libre's RTCP counts a packet at a time, through a lock and a lookup, and only
// through functions it keeps out of its headers. libre still carries the packets: its RTCP
// socket, and its reading of what the far end reports. SIP thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "sip/Libre.h"
#include "sip/media/RtcpReception.h"

namespace board::sip {

class RtcpReports {
 public:
  static constexpr std::uint64_t kInterval_ms = 5000;  // libre's

  // What went out so far, modulo 2^32 as RTCP counts it.
  struct Sent {
    std::uint32_t packets = 0;
    std::uint32_t octets = 0;  // of payload
    std::uint32_t lastTimestamp_samples = 0;
  };
  // An NTP time (RFC 5905): seconds since 1900 and a binary fraction.
  struct Ntp {
    std::uint32_t seconds = 0;
    std::uint32_t fraction = 0;
  };

  RtcpReports(std::uint32_t ssrc, std::string cname) : ssrc_(ssrc), cname_(std::move(cname)) {}
  ~RtcpReports();
  RtcpReports(const RtcpReports&) = delete;
  RtcpReports& operator=(const RtcpReports&) = delete;

  // Reports go to `peer` on `socket`, the first a whole interval from the first start; a start
  // while they run only moves them. `sent` is asked at each report.
  void start(struct udp_sock* socket, const struct sa& peer, std::function<Sent()> sent);
  // No more reports; `bye` says so to the far end (RFC 3550 6.6) when they were going.
  void stop(bool bye);
  bool running() const { return running_; }

  static constexpr std::size_t kMostSources = 4;  // a far end's audio, its key events' SSRC if its own, a restart

  // One packet the call took from the far end, at `arrival_samples` on the stream's clock. Each
  // SSRC is counted on its own; one more than kMostSources takes the place of the one heard
  // from longest ago.
  void countReceived(std::uint32_t ssrc, std::uint16_t sequence, std::uint32_t timestamp_samples,
                     std::uint32_t arrival_samples);
  // A sender report of the far end's, `ssrc`'s, arrived at `now_ms`: our next block says when.
  void heardSenderReport(std::uint32_t ssrc, Ntp sentAt, std::uint64_t now_ms);

  // The compound packet of one report made at `now` (`now_ms` on libre's clock), at mb's end.
  int encode(struct mbuf* mb, const Sent& sent, Ntp now, std::uint64_t now_ms);
  int encodeBye(struct mbuf* mb) const;
  static Ntp ntpNow();

 private:
  struct HeardReport {
    std::uint32_t ssrc = 0;
    std::uint32_t middle = 0;  // the middle 32 bits of its NTP time (LSR)
    std::uint64_t at_ms = 0;
  };
  static void onTimer(void* arg);
  void send(struct mbuf* mb);

  const std::uint32_t ssrc_;
  const std::string cname_;
  struct Source {
    RtcpReception reception;
    std::uint64_t lastCounted = 0;  // by the packets counted in all
  };
  std::array<Source, kMostSources> sources_{};
  std::uint64_t counted_ = 0;
  std::optional<HeardReport> heard_;
  struct tmr timer_ {};
  struct udp_sock* socket_ = nullptr;  // libre's, the RTP socket's owner holds it
  struct sa peer_ {};
  std::function<Sent()> sent_;
  bool running_ = false;
};

}  // namespace board::sip
