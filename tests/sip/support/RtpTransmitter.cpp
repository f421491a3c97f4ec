// SPDX-License-Identifier: BSD-3-Clause
#include "RtpTransmitter.h"

#include <stdexcept>
#include <string>

namespace ktx::sip_test {
namespace {

struct MbufRelease {
  void operator()(::mbuf* mb) const { mem_deref(mb); }
};

void ignoreDatagram(const ::sa* /*src*/, ::mbuf* /*mb*/, void* /*arg*/) {}

}  // namespace

RtpTransmitter::RtpTransmitter(struct rtp_sock* socket) : socket_(socket), nextTimestamp_samples_(rand_u32()) {
  tmr_init(&timer_);
}

RtpTransmitter::~RtpTransmitter() {
  abort("the call ended before its RTP was sent");
  mem_deref(otherSocket_);
}

void RtpTransmitter::setDestination(const ::sa& peer) {
  peer_ = peer;
  havePeer_ = true;
}

std::shared_future<void> RtpTransmitter::queue(Burst burst) {
  if (!havePeer_) throw std::logic_error("no RTP destination before the call is answered");
  if (burst.fromOtherSocket && openOtherSocket() != 0) throw std::runtime_error("cannot open a second RTP socket");
  Pending pending{std::move(burst), nextTimestamp_samples_, 0, {}};
  nextTimestamp_samples_ += pending.burst.duration_samples;
  auto sent = pending.sent.get_future().share();
  queue_.push_back(std::move(pending));
  if (queue_.size() == 1) pump();
  return sent;
}

void RtpTransmitter::abort(const char* why) {
  tmr_cancel(&timer_);
  for (auto& pending : queue_) pending.sent.set_exception(std::make_exception_ptr(std::runtime_error(why)));
  queue_.clear();
}

void RtpTransmitter::onTimer(void* arg) { static_cast<RtpTransmitter*>(arg)->pump(); }

void RtpTransmitter::pump() {
  constexpr auto kPacket = std::chrono::milliseconds(kPacket_ms);
  while (!queue_.empty()) {
    Pending& head = queue_.front();
    if (head.next < head.burst.packets.size()) {
      if (head.burst.paced) {
        const auto now = Clock::now();
        if (now < nextDue_) {
          const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextDue_ - now);
          tmr_start(&timer_, static_cast<std::uint64_t>(wait.count()), &RtpTransmitter::onTimer, this);
          return;
        }
        // A late timer keeps the cadence; a stream that paused starts a new one.
        nextDue_ = (now - nextDue_ > kPacket ? now : nextDue_) + kPacket;
      }
      if (const int err = send(head)) {
        head.sent.set_exception(std::make_exception_ptr(std::runtime_error("RTP send failed: " + std::to_string(err))));
        queue_.pop_front();
        continue;
      }
      ++head.next;
      continue;
    }
    head.sent.set_value();
    queue_.pop_front();
  }
}

int RtpTransmitter::send(const Pending& pending) {
  const Packet& packet = pending.burst.packets[pending.next];
  std::unique_ptr<::mbuf, MbufRelease> mb(mbuf_alloc(RTP_HEADER_SIZE + packet.payload.size()));
  if (!mb) return ENOMEM;
  mb->pos = RTP_HEADER_SIZE;
  if (const int err = mbuf_write_mem(mb.get(), packet.payload.data(), packet.payload.size())) return err;
  mb->pos = RTP_HEADER_SIZE;
  const bool marker = packet.marker || !sentAny_;
  const std::uint32_t timestamp = pending.timestamp_samples + packet.timestampOffset_samples;
  sentAny_ = true;
  if (loseMultiplesOf_ > 0 && !pending.burst.fromOtherSocket) {
    mb->pos = 0;
    if (const int err = rtp_encode(socket_, false, marker, packet.payloadType, timestamp, mb.get())) return err;
    const auto sequence = static_cast<std::uint16_t>(mb->buf[2] << 8 | mb->buf[3]);
    if (sequence % loseMultiplesOf_ == 0) return 0;
    mb->pos = 0;
    return udp_send(static_cast<::udp_sock*>(rtp_sock(socket_)), &peer_, mb.get());
  }
  if (!pending.burst.fromOtherSocket)
    return rtp_send(socket_, &peer_, false, marker, packet.payloadType, timestamp, mb.get());
  // The header the call's own socket would have written next, sent from another port.
  mb->pos = 0;
  if (const int err = rtp_encode(socket_, false, marker, packet.payloadType, timestamp, mb.get())) return err;
  mb->pos = 0;
  return udp_send(otherSocket_, &peer_, mb.get());
}

int RtpTransmitter::openOtherSocket() {
  if (otherSocket_) return 0;
  ::sa local{};
  if (const int err = sa_set_str(&local, "127.0.0.1", 0)) return err;
  return udp_listen(&otherSocket_, &local, &ignoreDatagram, nullptr);
}

}  // namespace ktx::sip_test
