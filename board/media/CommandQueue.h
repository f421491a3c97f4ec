// SPDX-License-Identifier: BSD-3-Clause
// Many writers, one reader (the media thread). The reader swaps the whole batch out under
// the lock, so a frame pays one short lock and, once both buffers have grown, no allocation.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "media/EngineCommand.h"

namespace board::media {

class CommandQueue {
 public:
  explicit CommandQueue(std::size_t expectedPerFrame);

  void push(EngineCommand&& command);
  // `batch` must be empty; it receives everything pushed so far, oldest first.
  void takeAll(std::vector<EngineCommand>& batch);

 private:
  std::mutex mutex_;
  std::vector<EngineCommand> pending_;
};

}  // namespace board::media
