// SPDX-License-Identifier: BSD-3-Clause
#include "media/CommandQueue.h"

namespace board::media {

CommandQueue::CommandQueue(std::size_t expectedPerFrame) { pending_.reserve(expectedPerFrame); }

void CommandQueue::push(EngineCommand&& command) {
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(command));
}

void CommandQueue::takeAll(std::vector<EngineCommand>& batch) {
  std::lock_guard lock(mutex_);
  // The caller's emptied buffer becomes the next pending_, keeping its capacity; commands left in
  // it would be queued again.
  pending_.swap(batch);
}

}  // namespace board::media
