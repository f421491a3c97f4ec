// SPDX-License-Identifier: BSD-3-Clause
#include "audioio/RingBuffer.h"

#include <algorithm>
#include <bit>

namespace board::audioio {

// Moves samples between one pushing and one popping thread through two counters that only grow;
// masking a counter gives its slot. A push copies samples in, then publishes written; a pop copies
// them out, then publishes read, which hands the slots back. Each side first trusts its last view
// of the other's counter and reloads it only when that shows too little. A peek delays the
// hand-back until the consumer's next peek or pop.
RingBuffer::RingBuffer(std::size_t minimumCapacity_samples)
    : storage_(std::bit_ceil(std::max<std::size_t>(minimumCapacity_samples, 2))) {
  producer_.samples = storage_.data();
  // The mask works as a remainder because the size is a power of two: a minimum of 1000 gives 1024
  // slots and mask 1023.
  producer_.mask = storage_.size() - 1;
  consumer_.samples = storage_.data();
  consumer_.mask = storage_.size() - 1;
}

std::size_t RingBuffer::copyIn(std::size_t written, std::span<const Sample> samples) {
  const std::size_t start = written & producer_.mask;
  // With 8 slots, written at 14 and 5 samples, start is 6: 2 go to the end and 3 to the front.
  const std::size_t firstPart = std::min(samples.size(), producer_.mask + 1 - start);
  std::copy_n(samples.begin(), firstPart, producer_.samples + start);
  std::copy_n(samples.begin() + firstPart, samples.size() - firstPart, producer_.samples);
  // Stored after the copies with release, so a consumer that sees the new count also sees the
  // samples.
  producer_.written.store(written + samples.size(), std::memory_order_release);
  return samples.size();
}

std::size_t RingBuffer::copyOut(std::size_t read, std::span<Sample> out) {
  const std::size_t start = read & consumer_.mask;
  const std::size_t firstPart = std::min(out.size(), consumer_.mask + 1 - start);
  std::copy_n(consumer_.samples + start, firstPart, out.begin());
  std::copy_n(consumer_.samples, out.size() - firstPart, out.begin() + firstPart);
  consumer_.read.store(read + out.size(), std::memory_order_release);
  return out.size();
}

bool RingBuffer::hasRoomFor(std::size_t samples) {
  const std::size_t written = producer_.written.load(std::memory_order_relaxed);
  // A stale readSeen can only understate the room, so a yes needs no reload.
  if (producer_.mask + 1 - (written - producer_.readSeen) >= samples) return true;
  producer_.readSeen = consumer_.read.load(std::memory_order_acquire);
  return producer_.mask + 1 - (written - producer_.readSeen) >= samples;
}

std::size_t RingBuffer::push(std::span<const Sample> samples) {
  // Called for its refresh of readSeen; the count below then takes what fits.
  hasRoomFor(samples.size());
  const std::size_t written = producer_.written.load(std::memory_order_relaxed);
  const std::size_t count = std::min(samples.size(), producer_.mask + 1 - (written - producer_.readSeen));
  return copyIn(written, samples.first(count));
}

std::size_t RingBuffer::takePeeked() {
  std::size_t read = consumer_.read.load(std::memory_order_relaxed);
  if (consumer_.peeked == 0) return read;
  read += consumer_.peeked;
  consumer_.peeked = 0;
  consumer_.read.store(read, std::memory_order_release);
  return read;
}

std::span<const Sample> RingBuffer::peekExactly(std::span<Sample> scratch) {
  const std::size_t read = takePeeked();
  if (consumer_.writtenSeen - read < scratch.size()) {
    consumer_.writtenSeen = producer_.written.load(std::memory_order_acquire);
    if (consumer_.writtenSeen - read < scratch.size()) return {};
  }
  // Only noted here: read stays put, so the producer cannot overwrite the span.
  consumer_.peeked = scratch.size();
  const std::size_t start = read & consumer_.mask;
  if (start + scratch.size() <= consumer_.mask + 1) return {consumer_.samples + start, scratch.size()};
  const std::size_t firstPart = consumer_.mask + 1 - start;
  std::copy_n(consumer_.samples + start, firstPart, scratch.begin());
  std::copy_n(consumer_.samples, scratch.size() - firstPart, scratch.begin() + firstPart);
  return scratch;
}

bool RingBuffer::hasQueued(std::size_t samples) {
  const std::size_t read = consumer_.read.load(std::memory_order_relaxed) + consumer_.peeked;
  if (consumer_.writtenSeen - read >= samples) return true;
  consumer_.writtenSeen = producer_.written.load(std::memory_order_acquire);
  return consumer_.writtenSeen - read >= samples;
}

bool RingBuffer::popExactly(std::span<Sample> out) {
  // An earlier peek's samples are given up even if this pop then returns false.
  const std::size_t read = takePeeked();
  if (consumer_.writtenSeen - read < out.size()) {
    consumer_.writtenSeen = producer_.written.load(std::memory_order_acquire);
    if (consumer_.writtenSeen - read < out.size()) return false;
  }
  copyOut(read, out);
  return true;
}

std::size_t RingBuffer::pop(std::span<Sample> out) {
  const std::size_t read = takePeeked();
  if (consumer_.writtenSeen - read < out.size())
    consumer_.writtenSeen = producer_.written.load(std::memory_order_acquire);
  return copyOut(read, out.first(std::min(out.size(), consumer_.writtenSeen - read)));
}

std::size_t RingBuffer::size() const {
  // Read is loaded first: written, loaded later, cannot be behind it, so the difference never
  // wraps below zero.
  const std::size_t read = consumer_.read.load(std::memory_order_acquire);
  const std::size_t written = producer_.written.load(std::memory_order_acquire);
  return written - read;
}

}  // namespace board::audioio
