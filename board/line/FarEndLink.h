// The far end of one simulated line: the telephone of whoever calls the port. The board, the
// media thread and the far-end server's thread all use it; every member is safe across them.
// Ring cadence is the caller's business: the link only carries the ring signal, on or off.
#pragma once

#include <atomic>
#include <span>

#include "audio/AudioFormat.h"
#include "line/RingBuffer.h"

namespace board::line {

// How the line looks from the far end.
enum class LineView { Idle, Ringing, Connected, Seized };

class FarEndLink {
 public:
  static constexpr std::size_t kAudioBuffer_samples = 8 * kSampleRate_hz;  // 8 s each way

  FarEndLink() : incoming_(kAudioBuffer_samples), outgoing_(kAudioBuffer_samples) {}

  // --- the far end (one producer thread) ---
  void ring(bool signalOn) {
    if (signalOn) callerPresent_.store(true);
    ringSignal_.store(signalOn && view() != LineView::Connected);
  }
  void callerHangsUp() {
    ringSignal_.store(false);
    callerPresent_.store(false);
  }
  // The caller's voice and key tones; returns what fitted.
  std::size_t sendToBoard(std::span<const Sample> samples) { return incoming_.push(samples); }
  void listen(bool on) { listening_.store(on); }
  std::size_t takeFromBoard(std::span<Sample> out) { return outgoing_.pop(out); }
  LineView view() const { return view_.load(); }

  // --- the board ---
  bool ringSignal() const { return ringSignal_.load(); }
  bool callerPresent() const { return callerPresent_.load(); }
  void setView(LineView v) {
    view_.store(v);
    if (v == LineView::Connected || v == LineView::Seized) ringSignal_.store(false);
  }

  // --- the media thread (one consumer of incoming, one producer of outgoing) ---
  std::size_t receive(std::span<Sample> out) { return incoming_.pop(out); }
  void send(std::span<const Sample> frame) {
    if (listening_.load(std::memory_order_relaxed)) outgoing_.push(frame);
  }

 private:
  std::atomic<bool> ringSignal_{false};
  std::atomic<bool> callerPresent_{false};
  std::atomic<bool> listening_{false};
  std::atomic<LineView> view_{LineView::Idle};
  RingBuffer incoming_;
  RingBuffer outgoing_;
};

}  // namespace board::line
