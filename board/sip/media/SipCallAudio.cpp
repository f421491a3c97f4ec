// SPDX-License-Identifier: BSD-3-Clause
#include "sip/media/SipCallAudio.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "sip/media/RtpSendBatch.h"

namespace board::sip {

namespace {
// What SRTP adds at a packet's end: its longest tag (GCM's), or HMAC's, which writes the roll-over
// counter there before its tag.
constexpr std::size_t kSrtpRoom_bytes = 16;
constexpr std::size_t kPacket_bytes = RTP_HEADER_SIZE + kMaxPacket_samples + kSrtpRoom_bytes;
static_assert(kPacket_bytes <= RtpSendBatch::kSlot_bytes);

void putU16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 8);
  at[1] = static_cast<std::uint8_t>(v);
}

void putU32(std::uint8_t* at, std::uint32_t v) {
  putU16(at, static_cast<std::uint16_t>(v >> 16));
  putU16(at + 2, static_cast<std::uint16_t>(v));
}

// RFC 3550 5.1's fixed header: version 2, no padding, extension, CSRC or marker.
void putHeader(std::uint8_t* at, std::uint8_t payloadType, std::uint16_t sequence, std::uint32_t timestamp,
               std::uint32_t ssrc) {
  at[0] = RTP_VERSION << 6;
  at[1] = payloadType & 0x7f;
  putU16(at + 2, sequence);
  putU32(at + 4, timestamp);
  putU32(at + 8, ssrc);
}

// Encrypts a packet of the stream's next sequence number and throws it away, so that libre makes
// its state for our SSRC here and the media thread never allocates for it.
void openSrtpStream(struct srtp* srtp, rtp_header header) {
  struct mbuf* probe = mbuf_alloc(kPacket_bytes);
  if (!probe) return;
  if (rtp_hdr_encode(probe, &header) == 0 && mbuf_fill(probe, 0, kFrame_samples) == 0) {
    probe->pos = 0;
    (void)srtp_encrypt(srtp, probe);
  }
  mem_deref(probe);
}

}  // namespace

SipCallAudio::SipCallAudio(int socket, std::uint32_t ssrc, Codec receiveCodec, std::string callTag)
    : socket_(socket),
      ssrc_(ssrc),
      callTag_(std::move(callTag)),
      sequence_(static_cast<std::uint16_t>(rand_u16())),
      timestamp_samples_(rand_u32()),
      nextSequence_(sequence_),
      receiveCodec_(receiveCodec) {}

SipCallAudio::~SipCallAudio() {
  delete pending_.exchange(nullptr);
  delete current_;
  freeRetired();
  if (registration_.files) registration_.files->giveBack(registration_.index);
  if (socket_ >= 0) ::close(socket_);
}

void SipCallAudio::changeKey(struct srtp* encrypt) {
  key_.reset();
  key_.p = encrypt;
  if (!encrypt) return;
  // Not the media thread's yet: opened here, at about the sequence number it will start from.
  rtp_header next{};
  next.ver = RTP_VERSION;
  next.seq = nextSequence_.load(std::memory_order_relaxed);
  next.ssrc = ssrc_;
  openSrtpStream(encrypt, next);
}

void SipCallAudio::sendAs(const SendPath& path) {
  freeRetired();
  auto* handed = new Handed{path, static_cast<struct srtp*>(mem_ref(key_.get()))};
  // One not yet taken up is overtaken: it was never the media thread's.
  delete pending_.exchange(handed, std::memory_order_acq_rel);
}

void SipCallAudio::retire(Handed* handed) {
  handed->next = retired_.load(std::memory_order_relaxed);
  while (!retired_.compare_exchange_weak(handed->next, handed, std::memory_order_release, std::memory_order_relaxed)) {
  }
}

void SipCallAudio::freeRetired() {
  for (Handed* h = retired_.exchange(nullptr, std::memory_order_acquire); h;) {
    Handed* next = h->next;
    delete h;
    h = next;
  }
}

void SipCallAudio::sendFrame(std::span<const Sample> frame) {
  framesServed_.fetch_add(1, std::memory_order_relaxed);
  // A frame boundary: what the SIP thread agreed last is taken up whole here.
  if (pending_.load(std::memory_order_relaxed)) {
    if (Handed* fresh = pending_.exchange(nullptr, std::memory_order_acquire)) {
      // Half a packet gathered for another length or place is not sent: its time is skipped.
      if (!current_ || current_->path.packet_samples != fresh->path.packet_samples ||
          !sa_cmp(&current_->path.destination, &fresh->path.destination, SA_ALL))
        gathered_samples_ = 0;
      if (current_) retire(current_);
      current_ = fresh;
    }
  }
  const std::uint32_t timestamp = timestamp_samples_;
  timestamp_samples_ += static_cast<std::uint32_t>(frame.size());
  if (socket_ < 0 || !current_ || !current_->path.sends()) {
    gathered_samples_ = 0;  // a hold lets the timestamp run on; nothing waits to go
    return;
  }
  const std::size_t packet_samples =
      std::clamp<std::size_t>(current_->path.packet_samples, samplesForMs(kShortestPtime_ms), kMaxPacket_samples);
  for (std::size_t at = 0; at < frame.size();) {
    if (gathered_samples_ == 0) gatheredFrom_samples_ = timestamp + static_cast<std::uint32_t>(at);
    const std::size_t n = std::min(frame.size() - at, packet_samples - gathered_samples_);
    std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(at), n, gathered_.begin() + gathered_samples_);
    gathered_samples_ += n;
    at += n;
    if (gathered_samples_ < packet_samples) continue;
    sendPacket(gatheredFrom_samples_, std::span<const Sample>(gathered_.data(), packet_samples));
    gathered_samples_ = 0;
  }
}

void SipCallAudio::sendPacket(std::uint32_t timestamp, std::span<const Sample> samples) {
  const SendPath& path = current_->path;
  // Built where it goes out from: the batch's slot, or our own buffer for a sendto.
  RtpSendBatch* batch = batch_ && batch_->ready() ? batch_ : nullptr;
  const std::span<std::uint8_t> room = batch ? batch->room() : std::span<std::uint8_t>(packet_);
  if (room.size() < kPacket_bytes) return;  // no slot: dropped, as a full socket drops it
  const std::uint16_t sequence = sequence_++;
  nextSequence_.store(sequence_, std::memory_order_relaxed);
  putHeader(room.data(), path.payloadType, sequence, timestamp, ssrc_);
  encodeG711(path.codec, samples, room.subspan(RTP_HEADER_SIZE, samples.size()));
  std::size_t length = RTP_HEADER_SIZE + samples.size();
  if (current_->encrypt) {
    // libre's SRTP works on an mbuf: one laid over the packet, with room for the tag, so that it
    // never reallocates memory that is not its own.
    struct mbuf over {};
    over.buf = room.data();
    over.size = room.size();
    over.end = length;
    if (srtp_encrypt(current_->encrypt, &over) != 0 || over.end > room.size()) return;
    length = over.end;
  }
  const std::uint64_t counts = sentCounts_.load(std::memory_order_relaxed);
  const auto packets = static_cast<std::uint32_t>(counts >> 32) + 1;
  const auto sentSamples = static_cast<std::uint32_t>(counts) + static_cast<std::uint32_t>(samples.size());
  sentCounts_.store(std::uint64_t{packets} << 32 | sentSamples, std::memory_order_relaxed);
  lastTimestampSent_.store(timestamp, std::memory_order_relaxed);
  const struct sa* to = path.connected ? nullptr : &path.destination;
  // A full socket buffer drops the packet: the media thread never waits for the network.
  if (batch) {
    // Registered with the ring once, and again should another thread's serve the call.
    if (registration_.files.get() != batch->files()) {
      if (registration_.files) registration_.files->giveBack(registration_.index);
      registration_ = batch->registerSocket(socket_);
    }
    (void)batch->send(socket_, registration_.index, to, length);
    return;
  }
  if (to)
    (void)::sendto(socket_, room.data(), length, MSG_DONTWAIT, &to->u.sa, to->len);
  else
    (void)::send(socket_, room.data(), length, MSG_DONTWAIT);
}

bool SipCallAudio::receiveFrame(std::span<Sample> frame) {
  const auto heard = heardFrame(frame);
  if (heard.empty()) return false;
  if (heard.data() != frame.data()) std::copy(heard.begin(), heard.end(), frame.begin());
  return true;
}

std::span<const Sample> SipCallAudio::heardFrame(std::span<Sample> scratch) {
  arrivals_.drain([this](const Arrival& arrival) { (void)receive_.take(arrival); });
  return receive_.play(scratch);
}

bool SipCallAudio::deliver(std::uint32_t ssrc, std::uint32_t timestamp, std::span<const std::uint8_t> payload) {
  return arrivals_.push(ssrc, timestamp, receiveCodec_, payload);
}

SipCallAudio::Sent SipCallAudio::sent() const {
  const std::uint64_t counts = sentCounts_.load(std::memory_order_relaxed);
  return {static_cast<std::uint32_t>(counts >> 32), lastTimestampSent_.load(std::memory_order_relaxed),
          static_cast<std::uint32_t>(counts)};
}

std::uint64_t SipCallAudio::framesSinceHeard() const {
  return framesServed_.load(std::memory_order_relaxed) - heardAtFrame_.load(std::memory_order_relaxed);
}

}  // namespace board::sip
