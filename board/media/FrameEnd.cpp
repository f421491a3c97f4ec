// SPDX-License-Identifier: BSD-3-Clause
#include "media/FrameEnd.h"

#include <array>
#include <cstddef>

namespace board::media {

namespace {

// Keeps a small table of callbacks per thread, in thread_local storage, so no lock is needed;
// servesFrames must come before the first registration, and endFrame then calls the hooks in the
// order they were registered.
struct Registered {
  FrameEndHook hook;
  void* context;
};

constexpr std::size_t kMaxHooks = 4;  // one per line kind that batches is plenty

thread_local bool tServesFrames = false;
thread_local std::array<Registered, kMaxHooks> tHooks{};
thread_local std::size_t tHookCount = 0;

}  // namespace

bool runAtFrameEnd(FrameEndHook hook, void* context) {
  if (!tServesFrames || tHookCount == kMaxHooks) return false;
  tHooks[tHookCount++] = {hook, context};
  return true;
}

void servesFrames() { tServesFrames = true; }

void endFrame() {
  // Hooks stay registered after they run.
  for (std::size_t i = 0; i < tHookCount; ++i) tHooks[i].hook(tHooks[i].context);
}

}  // namespace board::media
