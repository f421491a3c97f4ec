// SPDX-License-Identifier: BSD-3-Clause
// Work a line kind leaves to the end of each group of ports its media thread serves (the whole
// tick, when it serves them all at once), such as one system call that sends what the group's
// ports queued. Each media thread runs its own hooks; the engine and
// the ports never learn what they do. Media thread only.
#pragma once

namespace board::media {

using FrameEndHook = void (*)(void* context);

// From now on `hook` runs after every group this thread serves, and once after its last. False, and
// nothing registered, on a thread that is no media thread (nothing would run it) or whose hooks
// are all taken.
bool runAtFrameEnd(FrameEndHook hook, void* context);

// MediaThread's: this thread serves frames and runs the hooks at each group's end.
void servesFrames();
void endFrame();

}  // namespace board::media
