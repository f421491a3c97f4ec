// SPDX-License-Identifier: BSD-3-Clause
#include "sip/SipCallAudio.h"

#include <sys/socket.h>
#include <unistd.h>

#include "sip/Libre.h"

namespace board::sip {

namespace {
constexpr std::size_t kSrtpTag_bytes = 10;  // the longest tag of the suites taken
constexpr std::size_t kPacket_bytes = RTP_HEADER_SIZE + kFrameSamples + kSrtpTag_bytes;

// Encrypts a packet of the stream's first sequence number and throws it away, so that libre makes
// its state for our SSRC here and the media thread never allocates for it.
void openSrtpStream(struct srtp* srtp, rtp_header header) {
  struct mbuf* probe = mbuf_alloc(kPacket_bytes);
  if (!probe) return;
  if (rtp_hdr_encode(probe, &header) == 0 && mbuf_fill(probe, 0, kFrameSamples) == 0) {
    probe->pos = 0;
    (void)srtp_encrypt(srtp, probe);
  }
  mem_deref(probe);
}

}  // namespace

SipCallAudio::SipCallAudio(int socket, Codec codec, std::uint8_t payloadType, struct srtp* encrypt)
    : socket_(socket),
      codec_(codec),
      payloadType_(payloadType),
      packet_(mbuf_alloc(kPacket_bytes)),
      encrypt_(encrypt),
      sequence_(static_cast<std::uint16_t>(rand_u16())),
      timestamp_samples_(rand_u32()),
      ssrc_(rand_u32()),
      incoming_(kIncoming_samples) {
  if (encrypt_) {
    rtp_header first{};
    first.ver = RTP_VERSION;
    first.pt = payloadType_;
    first.seq = sequence_;
    first.ts = timestamp_samples_;
    first.ssrc = ssrc_;
    openSrtpStream(encrypt_, first);
  }
}

SipCallAudio::~SipCallAudio() {
  mem_deref(encrypt_);
  mem_deref(packet_);
  if (socket_ >= 0) ::close(socket_);
}

void SipCallAudio::send(std::span<const Sample> frame) {
  framesServed_.fetch_add(1, std::memory_order_relaxed);
  if (!packet_ || socket_ < 0) return;
  rtp_header header{};
  header.ver = RTP_VERSION;
  header.pt = payloadType_;
  header.seq = sequence_++;
  header.ts = timestamp_samples_;
  header.ssrc = ssrc_;
  timestamp_samples_ += static_cast<std::uint32_t>(frame.size());
  encodeG711(codec_, frame, payload_);
  mbuf_rewind(packet_);
  if (rtp_hdr_encode(packet_, &header) != 0 || mbuf_write_mem(packet_, payload_.data(), frame.size()) != 0) return;
  packet_->pos = 0;
  if (encrypt_ && srtp_encrypt(encrypt_, packet_) != 0) return;
  // A full socket buffer drops the frame: the media thread never waits for the network.
  (void)::send(socket_, packet_->buf, packet_->end, MSG_DONTWAIT);
}

bool SipCallAudio::receive(std::span<Sample> frame) {
  const std::size_t gathered = incoming_.size();
  if (!playing_ && gathered >= kPrefill_frames * frame.size()) playing_ = true;
  if (!playing_) return false;
  if (gathered < frame.size()) {
    playing_ = false;  // ran dry: gather again before playing out
    return false;
  }
  incoming_.pop(frame);
  return true;
}

void SipCallAudio::deliver(std::span<const std::uint8_t> payload) {
  while (!payload.empty()) {
    const std::size_t n = std::min(payload.size(), decoded_.size());
    decodeG711(codec_, payload.first(n), decoded_);
    incoming_.push(std::span<const Sample>(decoded_.data(), n));
    payload = payload.subspan(n);
  }
}

std::uint64_t SipCallAudio::framesSinceHeard() const {
  return framesServed_.load(std::memory_order_relaxed) - heardAtFrame_.load(std::memory_order_relaxed);
}

}  // namespace board::sip
