// SPDX-License-Identifier: BSD-3-Clause
// A call's audio on a SIP line. The media thread packs its 20 ms frames into RTP packets of the
// length the far end asked for (10 to 40 ms: half a frame, one, or gathered over two; RFC 3550:
// continuous sequence numbers and timestamps, one SSRC) on the call's RTP socket, so the media
// clock paces it; silence goes as silence, so the call never goes quiet on the wire while the
// far end wants our audio. Where and how it goes (address, law, SRTP key, whether the
// far end wants it at all) is handed over by the SIP thread whenever a re-INVITE, a hold or the
// first packets change it, and taken up at the next frame: a hold sends nothing and lets the
// timestamp run on with the clock, so the stream resumes where the clock is.
// The SIP thread hands in what arrived, already in order and decoded; the media thread takes it
// back whole frames at a time once a little has gathered (more when the far end's packets are
// long, so that one arriving late does not run it dry), which absorbs the network's jitter.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "audioio/RingBuffer.h"
#include "line/LineAudio.h"
#include "sip/G711.h"
#include "sip/Libre.h"
#include "sip/LossConcealment.h"
#include "sip/PlayoutControl.h"
#include "sip/Ptime.h"
#include "sip/RtpSendBatch.h"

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
  static constexpr std::size_t kIncoming_samples = kSampleRate_hz;  // 1 s; beyond it, audio is dropped
  // More packets missing than this is a stall or a restart, not a loss: nothing is made up for it.
  static constexpr std::size_t kMostPacketsConcealed = 3;
  // A frame this quiet (about -40 dBm0) may be dropped or have silence put before it.
  static constexpr double kQuietFrameMeanSquare = 25'600.0;

  // SIP thread. `socket` is a duplicate of the call's RTP socket, which this closes; `ssrc` is
  // the one the call's RTCP reports under. Nothing is sent until sendAs().
  SipCallAudio(int socket, std::uint32_t ssrc, Codec receiveCodec, std::string callTag = {});
  ~SipCallAudio() override;
  SipCallAudio(const SipCallAudio&) = delete;
  SipCallAudio& operator=(const SipCallAudio&) = delete;

  // --- media thread ---
  void send(std::span<const Sample> frame) override;
  bool receive(std::span<Sample> frame) override;
  // Read where it lies in the incoming ring; the producer's counter is looked at only when what
  // was last seen of it shows too little.
  std::span<const Sample> receiveInPlace(std::span<Sample> scratch) override;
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
  // A packet's payload, after `missedBefore` packets that never came.
  void deliver(std::span<const std::uint8_t> payload, std::size_t missedBefore = 0);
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
  std::size_t queued_samples() const { return incoming_.size(); }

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

  // SIP to media: the next path; media to SIP: the paths it is done with, freed where they were
  // made.
  std::atomic<Handed*> pending_{nullptr};
  std::atomic<Handed*> retired_{nullptr};
  std::atomic<std::uint16_t> nextSequence_;
  LibreRef<struct srtp> key_;  // SIP thread's: the context of the paths handed from now on

  Codec receiveCodec_;  // SIP thread's
  audioio::RingBuffer incoming_;
  std::array<Sample, kFrame_samples> decoded_{};  // SIP thread's scratch
  LossConcealment concealment_;                   // SIP thread's
  PlayoutControl playout_;                        // media thread's
  std::atomic<std::uint64_t> framesServed_{0};
  std::atomic<std::uint64_t> heardAtFrame_{0};
  std::atomic<bool> keysOutOfBand_{false};
  // Media to SIP: the packets sent (high half) and their samples (low half) in one word, so that
  // a report never pairs one packet's count with another's octets; a report whose timestamp is
  // a frame off says no harm.
  std::atomic<std::uint64_t> sentCounts_{0};
  std::atomic<std::uint32_t> lastTimestampSent_{0};
  // SIP to media: what to gather before playing out, raised by the far end's longest packet.
  std::atomic<std::size_t> prefill_samples_{PlayoutControl::kLeastTarget_frames * kFrame_samples};
};

}  // namespace board::sip
