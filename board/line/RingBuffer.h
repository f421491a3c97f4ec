// Single-producer single-consumer sample queue without locks: the media thread pushes,
// the sound device's callback (which must never block or wait on a lock) pops.
#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

#include "audio/AudioFormat.h"

namespace board::line {

class RingBuffer {
public:
    // The capacity is rounded up to a power of two.
    explicit RingBuffer(std::size_t minimumCapacity_samples);

    // Producer side. Returns how many samples fitted; the rest are dropped by the caller.
    std::size_t push(std::span<const Sample> samples);
    // Consumer side. Returns how many samples were taken into the front of `out`.
    std::size_t pop(std::span<Sample> out);

    std::size_t capacity() const { return storage_.size(); }
    // Producer side: free space, exact or (while the consumer runs) too small.
    std::size_t room() const;
    // Exact from either side when the other is idle, a lower or upper bound while it runs.
    std::size_t size() const;

private:
    std::vector<Sample> storage_;
    std::size_t mask_;
    // Free-running counters: their difference is the fill level, unsigned wrap-around included.
    alignas(64) std::atomic<std::size_t> written_{0};
    alignas(64) std::atomic<std::size_t> read_{0};
};

}  // namespace board::line
