// SPDX-License-Identifier: BSD-3-Clause
// Single-producer single-consumer sample queue without locks: one thread pushes (the media
// thread, a far end), another pops (the sound device's callback, which must never block or wait
// on a lock, the media thread). Each side keeps its own counter and the
// other's as last seen on a cache line of its own, and reads the other side's line only when
// the last seen value shows too little: a push or a pop mostly touches one line besides the
// samples, which matters when the media thread serves thousands of them a frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

#include "audio/AudioFormat.h"

namespace board::audioio {

class RingBuffer {
 public:
  // The capacity is rounded up to a power of two.
  explicit RingBuffer(std::size_t minimumCapacity_samples);

  // Producer side. Returns how many samples fitted; the rest are dropped by the caller.
  std::size_t push(std::span<const Sample> samples);
  // Producer side: whether `samples` more would fit now.
  bool hasRoomFor(std::size_t samples);
  // Producer side: every sample ever pushed.
  std::size_t pushed() const { return producer_.written.load(std::memory_order_relaxed); }
  // Consumer side. Returns how many samples were taken into the front of `out`.
  std::size_t pop(std::span<Sample> out);
  // Consumer side: all of `out`, or nothing when fewer samples are queued.
  bool popExactly(std::span<Sample> out);
  // Consumer side: the next scratch.size() samples where they lie, or copied into `scratch`
  // where they wrap round the end; empty when fewer are queued. They stay in the buffer, out
  // of the producer's reach, until the consumer's next call takes them off, so the reader
  // reads them in place and the producer learns of it with that call's one store.
  std::span<const Sample> peekExactly(std::span<Sample> scratch);
  // Consumer side: whether `samples` more are queued beyond what the last peek showed. Like
  // the reads, it looks at the producer's counter only when the last value seen shows too
  // few, where size() reads it every time.
  bool hasQueued(std::size_t samples);
  // Consumer side: what the last peek showed stays queued, for the next read to show again.
  void keepPeeked() { consumer_.peeked = 0; }
  // Consumer side: how many are queued beyond what the last peek showed (reads the producer's counter).
  std::size_t queuedBeyondPeek() const {
    return producer_.written.load(std::memory_order_acquire) - consumer_.read.load(std::memory_order_relaxed) -
           consumer_.peeked;
  }

  std::size_t capacity() const { return storage_.size(); }
  // Exact from either side when the other is idle, a lower or upper bound while it runs.
  std::size_t size() const;

 private:
  std::size_t copyIn(std::size_t written, std::span<const Sample> samples);
  // The consumer's read index, once what the last peek showed is taken off.
  std::size_t takePeeked();
  std::size_t copyOut(std::size_t read, std::span<Sample> out);

  std::vector<Sample> storage_;
  // Free-running counters: their difference is the fill level, unsigned wrap-around included.
  // Each side has the storage's address and mask on its own line too.
  struct alignas(64) Producer {
    std::atomic<std::size_t> written{0};
    std::size_t readSeen = 0;
    Sample* samples = nullptr;
    std::size_t mask = 0;
  } producer_;
  struct alignas(64) Consumer {
    std::atomic<std::size_t> read{0};
    std::size_t writtenSeen = 0;
    std::size_t peeked = 0;  // shown by peekExactly, not yet taken off
    const Sample* samples = nullptr;
    std::size_t mask = 0;
  } consumer_;
};

}  // namespace board::audioio
