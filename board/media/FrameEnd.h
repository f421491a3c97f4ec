// SPDX-License-Identifier: BSD-3-Clause
// Work a line kind leaves to the end of its media thread's tick, such as one system call that
// sends what every port queued during it. Each media thread runs its own hooks; the engine and
// the ports never learn what they do. Media thread only.
#pragma once

namespace board::media {

using FrameEndHook = void (*)(void* context);

// From now on `hook` runs after every tick of this thread, and once after its last. False, and
// nothing registered, on a thread that is no media thread (nothing would run it) or whose hooks
// are all taken.
bool runAtFrameEnd(FrameEndHook hook, void* context);

// MediaThread's: this thread serves frames and runs the hooks at each tick's end.
void servesFrames();
void endFrame();

}  // namespace board::media
