// SPDX-License-Identifier: BSD-3-Clause
// The program's start: build the main window (its create handler runs inside), show it, run the loop.
#pragma once

#include <memory>

class PlaylistApplication;
class TForm1;

// The main window, or nullptr after an error box when the voice library cannot be created.
std::unique_ptr<TForm1> CreateMainWindow(PlaylistApplication& app);
// The process's exit code. SIGTERM, SIGINT and SIGHUP close the window.
int RunPlaylist(PlaylistApplication& app);
