/*
 * Passes samples between two threads using a power-of-two buffer and two counters that are never
 * reduced to the buffer's size. push() advances only written_ and pop() only read_; masking a
 * counter gives its slot.
 */
#include "line/RingBuffer.h"

#include <algorithm>
#include <bit>

namespace board::line {

// A request for 1000 gives 1024 slots and mask 1023.
RingBuffer::RingBuffer(std::size_t minimumCapacity_samples)
    : storage_(std::bit_ceil(std::max<std::size_t>(minimumCapacity_samples, 2))), mask_(storage_.size() - 1) {}

std::size_t RingBuffer::push(std::span<const Sample> samples) {
    const std::size_t written = written_.load(std::memory_order_relaxed);
    const std::size_t read = read_.load(std::memory_order_acquire);
    const std::size_t count = std::min(samples.size(), capacity() - (written - read));
    const std::size_t start = written & mask_;
    // The copy splits at the buffer's end. With capacity 8, written 14 and read 9, 3 slots are
    // free: two samples go to slots 6 and 7, one to slot 0.
    const std::size_t firstPart = std::min(count, capacity() - start);
    std::copy_n(samples.begin(), firstPart, storage_.begin() + start);
    std::copy_n(samples.begin() + firstPart, count - firstPart, storage_.begin());
    // Stored after the copies, so a consumer that sees the new count also sees the samples.
    written_.store(written + count, std::memory_order_release);
    return count;
}

std::size_t RingBuffer::pop(std::span<Sample> out) {
    const std::size_t read = read_.load(std::memory_order_relaxed);
    const std::size_t written = written_.load(std::memory_order_acquire);
    const std::size_t count = std::min(out.size(), written - read);
    const std::size_t start = read & mask_;
    const std::size_t firstPart = std::min(count, capacity() - start);
    std::copy_n(storage_.begin() + start, firstPart, out.begin());
    std::copy_n(storage_.begin(), count - firstPart, out.begin() + firstPart);
    // Frees the slots only once they are copied out.
    read_.store(read + count, std::memory_order_release);
    return count;
}

std::size_t RingBuffer::room() const {
    const std::size_t written = written_.load(std::memory_order_relaxed);
    const std::size_t read = read_.load(std::memory_order_acquire);
    return capacity() - (written - read);
}

std::size_t RingBuffer::size() const {
    // Loaded before written_, or a pop in between could make the difference wrap below zero.
    const std::size_t read = read_.load(std::memory_order_acquire);
    const std::size_t written = written_.load(std::memory_order_acquire);
    return written - read;
}

}  // namespace board::line
