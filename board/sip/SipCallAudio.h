// SPDX-License-Identifier: BSD-3-Clause
// A call's audio on a SIP line. The media thread sends each 20 ms frame as one RTP packet
// (RFC 3550: continuous sequence numbers and timestamps, a random SSRC) on the call's RTP socket,
// so the media clock paces it; silence goes as silence, so the call never goes quiet on the wire.
// The SIP thread hands in what arrived, already in order and decoded; the media thread takes it
// back whole frames at a time once a little has gathered, which absorbs the network's jitter.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "line/LineAudio.h"
#include "line/RingBuffer.h"
#include "sip/G711.h"

struct mbuf;
struct srtp;

namespace board::sip {

class SipCallAudio final : public line::LineAudio {
 public:
  static constexpr std::size_t kPrefill_frames = 2;  // 40 ms gathered before playing out
  static constexpr std::size_t kIncoming_samples = kSampleRate_hz;  // 1 s; beyond it, audio is dropped

  // SIP thread. `socket` is the call's RTP socket, duplicated and connected to the far end's RTP
  // address: this closes its copy. `encrypt`, when given, is our SRTP key's context (RFC 3711),
  // which this takes over: every packet sent is encrypted with it.
  SipCallAudio(int socket, Codec codec, std::uint8_t payloadType, struct srtp* encrypt = nullptr);
  ~SipCallAudio() override;
  SipCallAudio(const SipCallAudio&) = delete;
  SipCallAudio& operator=(const SipCallAudio&) = delete;

  // --- media thread ---
  void send(std::span<const Sample> frame) override;
  bool receive(std::span<Sample> frame) override;
  bool keysInBand() const override { return !keysOutOfBand_.load(std::memory_order_relaxed); }

  // --- SIP thread ---
  void deliver(std::span<const std::uint8_t> payload);
  void keysComeOutOfBand() { keysOutOfBand_.store(true, std::memory_order_relaxed); }
  // RTP of the call came in (audio or keys).
  void heard() { heardAtFrame_.store(framesServed_.load(std::memory_order_relaxed), std::memory_order_relaxed); }
  // Frames served since RTP last came in.
  std::uint64_t framesSinceHeard() const;

  Codec codec() const { return codec_; }

 private:
  const int socket_;
  const Codec codec_;
  const std::uint8_t payloadType_;
  // Media thread's own.
  struct mbuf* packet_;
  struct srtp* encrypt_;
  std::uint16_t sequence_;
  std::uint32_t timestamp_samples_;
  const std::uint32_t ssrc_;
  bool playing_ = false;
  std::array<std::uint8_t, kFrameSamples> payload_{};

  line::RingBuffer incoming_;
  std::array<Sample, kFrameSamples> decoded_{};  // SIP thread's scratch
  std::atomic<std::uint64_t> framesServed_{0};
  std::atomic<std::uint64_t> heardAtFrame_{0};
  std::atomic<bool> keysOutOfBand_{false};
};

}  // namespace board::sip
