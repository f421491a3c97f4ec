// SPDX-License-Identifier: BSD-3-Clause
// A call's received audio between the network and the media thread: the one stage that puts
// packets back in the order they were sent, waits for the late, makes up the lost and decodes,
// each 20 ms frame on the media thread. Payloads are placed on a timeline by their RTP
// timestamps (RFC 3550), still in G.711, and decoded only as they are played, so a packet that
// came out of order takes its place as long as its time has not been played. How long the audio
// waits is decided in one place, PlayoutControl; this holds what it decides on.
//   - A hole in the waiting audio (a packet lost on the way) is made up when its time comes
//     (spandsp's concealment, ITU-T G.711 Appendix I) and the real audio after it blended back.
//   - When nothing waits, the gap before a packet that comes has gone by as dry frames (a stall,
//     an outage, the far end's own silence) and is not played again; only what is left of it, a
//     loss just before, is made up, so the delay stays where it was.
//   - A gap too long to be a loss while audio waits is the far end jumping its timestamps: the
//     audio after it is played on without a pause.
//   - A new SSRC, a change of law, or packets that keep coming from before what was played (the
//     far end restarted its numbering) start afresh; one stray late packet is dropped.
// Media thread only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "audio/AudioFormat.h"
#include "sip/media/ArrivalQueue.h"
#include "sip/media/LossConcealment.h"
#include "sip/media/PlayoutControl.h"

namespace board::sip {

class ReceiveBuffer {
 public:
  static constexpr std::size_t kSpan_samples = 8192;  // about a second; audio beyond it is dropped
  static constexpr std::size_t kMostConcealed_samples = 3 * kFrame_samples;
  static constexpr int kLateInARow = 3;  // this many from behind in a row: a new numbering
  // A frame this quiet (about -40 dBm0) may be dropped or have silence put before it.
  static constexpr double kQuietFrameMeanSquare = 25'600.0;

  // Places an arrival on the timeline; false when it was dropped (late, or beyond the span).
  bool take(const Arrival& arrival);
  // The frame due now, in `scratch`; empty while nothing is to be heard (gathering, or dry).
  std::span<const Sample> play(std::span<Sample> scratch);
  // What waits, from the frame due next to the end of what came (holes included): the delay the
  // caller's audio has between arriving and being heard.
  std::size_t queued_samples() const { return started_ ? edge_ - cursor_ : 0; }

 private:
  // The stream `arrival` belongs to goes on after what waits (dropped when its law is not this one's).
  void startAt(const Arrival& arrival);
  void place(std::uint32_t at, std::span<const std::uint8_t> bytes);
  void decodeDue(std::span<Sample> frame);   // holes left as zero
  void concealDue(std::span<Sample> frame);  // holes made up, the real audio after them blended in
  void forgetDue();                          // the due frame, played or skipped
  // The presence bits of [at, at + samples), a word and the mask of its bits in that span at a time.
  template <typename Words, typename Each>
  static void forEachWord(Words& words, std::uint32_t at, std::size_t samples, Each&& each) {
    for (std::size_t slot = slotOf(at); samples > 0;) {
      const std::size_t bit = slot % 64;
      const std::size_t n = std::min(samples, 64 - bit);
      const std::uint64_t mask = (n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1) << bit;
      each(words[slot / 64], mask);
      samples -= n;
      slot = (slot + n) % kSpan_samples;
    }
  }
  bool allPresent(std::uint32_t at, std::size_t samples) const;
  bool present(std::uint32_t at) const { return present_[slotOf(at) / 64] >> (slotOf(at) % 64) & 1U; }
  static std::size_t slotOf(std::uint32_t at) { return at % kSpan_samples; }

  std::array<std::uint8_t, kSpan_samples> timeline_{};
  std::array<std::uint64_t, kSpan_samples / 64> present_{};
  bool started_ = false;
  std::uint32_t ssrc_ = 0;
  Codec codec_ = Codec::Pcma;
  // Timeline positions: an RTP timestamp plus shift_, which grows by each gap let go by.
  std::uint32_t shift_ = 0;
  std::uint32_t cursor_ = 0;  // the next sample to play
  std::uint32_t edge_ = 0;    // one past the latest sample that came
  int lateInARow_ = 0;
  std::uint32_t idle_samples_ = 0;
  bool dueWhole_ = false;  // the frame decoded last had no hole  // dry frames played since a packet last came
  std::size_t longestPacket_samples_ = 0;
  PlayoutControl playout_;
  LossConcealment concealment_;
};

}  // namespace board::sip
