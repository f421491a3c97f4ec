// SPDX-License-Identifier: BSD-3-Clause
#include "sip/media/RtcpReports.h"

#include <ctime>

namespace board::sip {

namespace {

constexpr std::uint32_t kNtpFromUnix_s = 2'208'988'800U;  // 1900 to 1970
constexpr std::size_t kReport_bytes = 256;                // SR, one block and a short CNAME fit

struct Block {
  RtcpReception::Block counted;
  std::uint32_t lsr = 0;
  std::uint32_t dlsr = 0;
};

struct Blocks {
  std::array<Block, RtcpReports::kMostSources> each{};
  std::uint32_t count = 0;
};

// RFC 3550 6.4.1's report blocks, after libre's header and sender information.
int encodeBlocks(struct mbuf* mb, void* arg) {
  const auto* blocks = static_cast<const Blocks*>(arg);
  int err = 0;
  for (std::uint32_t i = 0; i < blocks->count; ++i) {
    const Block& b = blocks->each[i];
    const auto lost24 = static_cast<std::uint32_t>(b.counted.cumulativeLost) & 0xffffffU;
    err |= mbuf_write_u32(mb, htonl(b.counted.ssrc));
    err |= mbuf_write_u32(mb, htonl(static_cast<std::uint32_t>(b.counted.fractionLost) << 24 | lost24));
    err |= mbuf_write_u32(mb, htonl(b.counted.highestSequence));
    err |= mbuf_write_u32(mb, htonl(b.counted.jitter_samples));
    err |= mbuf_write_u32(mb, htonl(b.lsr));
    err |= mbuf_write_u32(mb, htonl(b.dlsr));
  }
  return err;
}

struct SdesArgs {
  std::uint32_t ssrc;
  const char* cname;
};

int encodeCname(struct mbuf* mb, void* arg) {
  const auto* args = static_cast<const SdesArgs*>(arg);
  return rtcp_sdes_encode(mb, args->ssrc, 1, RTCP_SDES_CNAME, args->cname);
}

}  // namespace

RtcpReports::~RtcpReports() { tmr_cancel(&timer_); }

RtcpReports::Ntp RtcpReports::ntpNow() {
  struct timespec now {};
  (void)clock_gettime(CLOCK_REALTIME, &now);
  return {static_cast<std::uint32_t>(now.tv_sec) + kNtpFromUnix_s,
          static_cast<std::uint32_t>((static_cast<std::uint64_t>(now.tv_nsec) << 32) / 1'000'000'000U)};
}

void RtcpReports::start(struct udp_sock* socket, const struct sa& peer, std::function<Sent()> sent) {
  socket_ = socket;
  peer_ = peer;
  sent_ = std::move(sent);
  if (running_) return;
  running_ = true;
  tmr_start(&timer_, kInterval_ms, onTimer, this);
}

void RtcpReports::stop(bool bye) {
  tmr_cancel(&timer_);
  if (running_ && bye) {
    if (struct mbuf* mb = mbuf_alloc(kReport_bytes)) {
      if (encodeBye(mb) == 0) send(mb);
      mem_deref(mb);
    }
  }
  running_ = false;
}

void RtcpReports::heardSenderReport(std::uint32_t ssrc, Ntp sentAt, std::uint64_t now_ms) {
  heard_ = HeardReport{ssrc, sentAt.seconds << 16 | sentAt.fraction >> 16, now_ms};
}

void RtcpReports::countReceived(std::uint32_t ssrc, std::uint16_t sequence, std::uint32_t timestamp_samples,
                                std::uint32_t arrival_samples) {
  Source* source = &sources_[0];
  for (Source& s : sources_) {
    if (s.lastCounted != 0 && s.reception.ssrc() == ssrc) {
      source = &s;
      break;
    }
    if (s.lastCounted < source->lastCounted) source = &s;  // the one heard from longest ago, or none yet
  }
  source->lastCounted = ++counted_;
  source->reception.count(ssrc, sequence, timestamp_samples, arrival_samples);
}

int RtcpReports::encode(struct mbuf* mb, const Sent& sent, Ntp now, std::uint64_t now_ms) {
  Blocks blocks;
  for (Source& s : sources_) {
    const std::optional<RtcpReception::Block> counted = s.reception.report();
    if (!counted) continue;
    Block& b = blocks.each[blocks.count++];
    b.counted = *counted;
    // LSR and DLSR (RFC 3550 6.4.1): when that source's last report came, for its round trip.
    if (heard_ && heard_->ssrc == counted->ssrc) {
      b.lsr = heard_->middle;
      b.dlsr = static_cast<std::uint32_t>((now_ms - heard_->at_ms) * 65536 / 1000);
    }
  }
  // A sender report once anything went out (libre's always said SR; RFC 3550 6.4 lets a call
  // that never sent say RR).
  int err = sent.packets > 0 ? rtcp_encode(mb, RTCP_SR, blocks.count, ssrc_, now.seconds, now.fraction,
                                           sent.lastTimestamp_samples, sent.packets, sent.octets, encodeBlocks, &blocks)
                             : rtcp_encode(mb, RTCP_RR, blocks.count, ssrc_, encodeBlocks, &blocks);
  SdesArgs sdes{ssrc_, cname_.c_str()};
  err |= rtcp_encode(mb, RTCP_SDES, 1, encodeCname, &sdes);
  return err;
}

int RtcpReports::encodeBye(struct mbuf* mb) const {
  // A compound packet starts with a report (RFC 3550 6.1): an empty RR, then the CNAME and BYE.
  SdesArgs sdes{ssrc_, cname_.c_str()};
  int err = rtcp_encode(mb, RTCP_RR, 0, ssrc_, static_cast<int (*)(struct mbuf*, void*)>(nullptr), nullptr);
  err |= rtcp_encode(mb, RTCP_SDES, 1, encodeCname, &sdes);
  err |= rtcp_encode(mb, RTCP_BYE, 1, &ssrc_, static_cast<const char*>(nullptr));
  return err;
}

void RtcpReports::send(struct mbuf* mb) {
  mb->pos = 0;
  if (socket_) (void)udp_send(socket_, &peer_, mb);
}

void RtcpReports::onTimer(void* arg) {
  auto* self = static_cast<RtcpReports*>(arg);
  tmr_start(&self->timer_, kInterval_ms, onTimer, self);
  struct mbuf* mb = mbuf_alloc(kReport_bytes);
  if (!mb) return;
  const Sent sent = self->sent_ ? self->sent_() : Sent{};
  if (self->encode(mb, sent, ntpNow(), tmr_jiffies()) == 0) self->send(mb);
  mem_deref(mb);
}

}  // namespace board::sip
