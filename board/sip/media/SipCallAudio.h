// SPDX-License-Identifier: BSD-3-Clause
// A call's audio on a SIP line. The media thread packs its 20 ms frames into RTP packets of the
// length the far end asked for (10 to 40 ms: half a frame, one, or gathered over two; RFC 3550:
// continuous sequence numbers and timestamps, one SSRC) on the call's RTP socket, so the media
// clock paces it; silence goes as silence, so the call never goes quiet on the wire while the
// far end wants our audio. Where and how it goes (address, law, SRTP key, whether the
// far end wants it at all) is handed over by the SIP thread whenever a re-INVITE, a hold or the
// first packets change it, and taken up at the next frame: a hold sends nothing and lets the
// timestamp run on with the clock, so the stream resumes where the clock is.
// The SIP thread hands in each payload as it came, checked (its source, its SRTP) and nothing
// more; the media thread puts it in order, decodes and plays it out (ReceiveBuffer), so a call's
// received audio goes one way through one stage.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "line/LineAudio.h"
#include "sip/Libre.h"
#include "sip/agreement/Ptime.h"
#include "sip/media/ArrivalQueue.h"
#include "sip/media/G711.h"
#include "sip/media/ReceiveBuffer.h"
#include "sip/media/RtpSendBatch.h"

namespace board::sip {

// Where and how the media thread sends, as the SIP thread last agreed it.
inline constexpr std::size_t kMaxPacket_samples = samplesForMs(kLongestPtime_ms);

struct SendPath {
  struct sa destination {};  // unset: nowhere yet
  Codec codec = Codec::Pcma;
  std::uint8_t payloadType = 8;
  bool wanted = false;                          // the far end takes our audio (it did not put us on hold)
  std::size_t packet_samples = kFrame_samples;  // a=ptime's, 80 to kMaxPacket_samples
  // The socket is connected to `destination`: packets go without an address, and the kernel
  // keeps the route instead of looking it up for each.
  bool connected = false;

  bool sends() const { return wanted && sa_isset(&destination, SA_ALL); }
};

class SipCallAudio final : public line::LineAudio {
 public:
  // SIP thread. `socket` is a duplicate of the call's RTP socket, which this closes; `ssrc` is
  // the one the call's RTCP reports under. Nothing is sent until sendAs().
  SipCallAudio(int socket, std::uint32_t ssrc, Codec receiveCodec, std::string callTag = {});
  ~SipCallAudio() override;
  SipCallAudio(const SipCallAudio&) = delete;
  SipCallAudio& operator=(const SipCallAudio&) = delete;

  // --- media thread ---
  void sendFrame(std::span<const Sample> frame) override;
  bool receiveFrame(std::span<Sample> frame) override;
  std::span<const Sample> heardFrame(std::span<Sample> scratch) override;
  // Its media thread's send batch, if it has one.
  void servedBy(const media::FrameWorks& works) override { batch_ = works.find<RtpSendBatch>(); }
  bool keysInBand() const override { return !keysOutOfBand_.load(std::memory_order_relaxed); }
  std::string callTag() const override { return callTag_; }

  // --- SIP thread ---
  // From the next frame on, frames go as `path` says, encrypted with the key last changed to;
  // sequence, timestamp and SSRC run on.
  void sendAs(const SendPath& path);
  // `encrypt` is our SRTP key's context (RFC 3711), which this takes over (null: plain RTP);
  // it applies from the next sendAs on. Every reference to a context stays in here, so that
  // libre's counts are touched on the SIP thread alone, or when the audio goes.
  void changeKey(struct srtp* encrypt);
  void receiveAs(Codec codec) { receiveCodec_ = codec; }
  // A packet's payload as it came; false when the media thread has fallen too far behind to take it.
  bool deliver(std::uint32_t ssrc, std::uint32_t timestamp, std::span<const std::uint8_t> payload);
  // What comes next is another stream (the media moved): it plays on after what waits.
  void receiveAfresh() { (void)arrivals_.push(0, 0, receiveCodec_, {}, true); }
  void keysComeOutOfBand() { keysOutOfBand_.store(true, std::memory_order_relaxed); }
  // The far end showed it is there (RTP, or RTCP).
  void heard() { heardAtFrame_.store(framesServed_.load(std::memory_order_relaxed), std::memory_order_relaxed); }
  // Frames served since the far end was last heard.
  std::uint64_t framesSinceHeard() const;
  // Frames served since the call was answered: the call's own clock.
  std::uint64_t framesServed() const { return framesServed_.load(std::memory_order_relaxed); }

  Codec codec() const { return receiveCodec_; }
  // What waits to be played, the frame playing now included: the delay the caller's audio has
  // between arriving and being heard, in samples. Media thread.
  std::size_t queued_samples() const { return receive_.queued_samples(); }

  // What went out so far, for the RTCP sender report: G.711, a byte a sample.
  // The counts run modulo 2^32, as RTCP's do: subtract them as std::uint32_t.
  struct Sent {
    std::uint32_t packets = 0;
    std::uint32_t lastTimestamp = 0;
    std::uint32_t samples = 0;
    std::uint32_t payload_bytes() const { return samples; }
  };
  Sent sent() const;

 private:
  struct Handed {
    SendPath path;
    struct srtp* encrypt;    // a reference of its own, or null
    Handed* next = nullptr;  // on the retired list
    ~Handed() { mem_deref(encrypt); }
  };
  void retire(Handed* handed);  // media thread
  // Media thread: `samples` as one packet stamped `timestamp`, as the current path says.
  void sendPacket(std::uint32_t timestamp, std::span<const Sample> samples);
  void freeRetired();  // SIP thread

  const int socket_;
  const std::uint32_t ssrc_;
  const std::string callTag_;
  // Media thread's own.
  Handed* current_ = nullptr;
  std::uint16_t sequence_;
  std::uint32_t timestamp_samples_;
  std::array<Sample, kMaxPacket_samples> gathered_{};  // a packet's samples while it fills
  std::size_t gathered_samples_ = 0;
  std::uint32_t gatheredFrom_samples_ = 0;  // the timestamp of the first of them
  // Where a packet is built when no batch's slot takes it.
  std::array<std::uint8_t, RtpSendBatch::kSlot_bytes> packet_{};
  // Our socket in the table of the ring we last sent through, given back when the audio goes.
  RtpSendBatch::Registration registration_;
  RtpSendBatch* batch_ = nullptr;  // the media thread's that serves the call; null: none

  // SIP to media: the next path; media to SIP: the paths it is done with, freed where they were
  // made.
  std::atomic<Handed*> pending_{nullptr};
  std::atomic<Handed*> retired_{nullptr};
  std::atomic<std::uint16_t> nextSequence_;
  LibreRef<struct srtp> key_;  // SIP thread's: the context of the paths handed from now on

  Codec receiveCodec_;  // SIP thread's
  ArrivalQueue arrivals_;
  ReceiveBuffer receive_;  // media thread's
  std::atomic<std::uint64_t> framesServed_{0};
  std::atomic<std::uint64_t> heardAtFrame_{0};
  std::atomic<bool> keysOutOfBand_{false};
  // Media to SIP: the packets sent (high half) and their samples (low half) in one word, so that
  // a report never pairs one packet's count with another's octets; a report whose timestamp is
  // a frame off says no harm.
  std::atomic<std::uint64_t> sentCounts_{0};
  std::atomic<std::uint32_t> lastTimestampSent_{0};
};

}  // namespace board::sip
