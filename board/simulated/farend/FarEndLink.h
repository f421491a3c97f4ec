// SPDX-License-Identifier: BSD-3-Clause
// The far end of one simulated line: the telephone of whoever calls the port, and for the media
// thread the call's audio. The board, the media thread and the far-end server's thread all use
// it; every member is safe across them.
// Ring cadence is the caller's business: the link only carries the ring signal, on or off.
// The call's state changes under one lock, so a ring racing an answer cannot leave them apart;
// the media thread only reads it, through atomics.
#pragma once

#include <atomic>
#include <mutex>
#include <span>

#include "audio/AudioFormat.h"
#include "audioio/RingBuffer.h"
#include "farendprotocol/LineView.h"
#include "line/LineAudio.h"

namespace board::farend {

class FarEndLink final : public line::LineAudio {
 public:
  // Each way. The telephone sends in real time, two frames ahead, and the board takes a frame
  // every 20 ms; what the board says is taken every 10 ms by whoever listens. Half a second
  // rides out a far end or a board that stalls for 25 frames, at 8 KiB a way on every port.
  static constexpr std::size_t kAudioBuffer_samples = samplesForMs(500);

  FarEndLink() : incoming_(kAudioBuffer_samples), outgoing_(kAudioBuffer_samples) {}

  // --- the far end (the server's thread; audio from one producer) ---
  // Rings an idle line; a line in use gives the caller nothing (busy).
  void ring(bool signalOn) {
    std::lock_guard lock(state_);
    const LineView v = view_.load();
    if (v != LineView::Idle && v != LineView::Ringing) return;
    if (signalOn) {
      callerPresent_.store(true);
      view_.store(LineView::Ringing);
    }
    ringSignal_.store(signalOn && callerPresent_.load());
  }
  // The caller gives up or hangs up; a call in progress stays Connected until the board lets go.
  void callerHangsUp() {
    std::lock_guard lock(state_);
    ringSignal_.store(false);
    callerPresent_.store(false);
    if (view_.load() == LineView::Ringing) view_.store(LineView::Idle);
  }
  // The caller's voice and key tones; returns what fitted.
  std::size_t sendToBoard(std::span<const Sample> samples) { return incoming_.push(samples); }
  void listen(bool on) { listening_.store(on); }
  std::size_t takeFromBoard(std::span<Sample> out) { return outgoing_.pop(out); }
  LineView view() const { return view_.load(); }

  // --- the board ---
  bool ringSignal() const { return ringSignal_.load(); }
  bool callerPresent() const { return callerPresent_.load(); }
  // Off hook: answers the caller if one is ringing, else seizes the idle line.
  LineView goOffHook() {
    std::lock_guard lock(state_);
    ringSignal_.store(false);
    view_.store(callerPresent_.load() ? LineView::Connected : LineView::Seized);
    return view_.load();
  }
  // On hook: whatever call there was has ended for the caller too.
  void goOnHook() {
    std::lock_guard lock(state_);
    ringSignal_.store(false);
    callerPresent_.store(false);
    view_.store(LineView::Idle);
  }
  // For stand-ins of a board in tests.
  void setView(LineView v) {
    std::lock_guard lock(state_);
    view_.store(v);
    if (v == LineView::Connected || v == LineView::Seized) ringSignal_.store(false);
  }

  // --- the media thread (one consumer of incoming, one producer of outgoing) ---
  // The call's audio. Only whole frames come in: padding a short one with silence would split
  // a tone that arrives late.
  bool receiveFrame(std::span<Sample> frame) override { return incoming_.popExactly(frame); }
  std::span<const Sample> heardFrame(std::span<Sample> scratch) override { return incoming_.peekExactly(scratch); }
  void sendFrame(std::span<const Sample> frame) override {
    if (listening_.load(std::memory_order_relaxed)) outgoing_.push(frame);
  }
  // What the caller sent, however much; returns how many samples.
  std::size_t takeFromCaller(std::span<Sample> out) { return incoming_.pop(out); }

 private:
  std::mutex state_;
  std::atomic<bool> ringSignal_{false};
  std::atomic<bool> callerPresent_{false};
  std::atomic<bool> listening_{false};
  std::atomic<LineView> view_{LineView::Idle};
  audioio::RingBuffer incoming_;
  audioio::RingBuffer outgoing_;
};

}  // namespace board::farend
