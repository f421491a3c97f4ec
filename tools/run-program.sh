#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Installs what building and running need and is missing (deps-program.txt: no test tool, no
# server), builds the program and its tools into build/ (no tests, no benchmarks), and opens it.
# Without a display the window opens in a virtual X server shown over VNC to this computer only
# (tools/window-over-vnc.sh prints how to connect).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh program
cmake --preset default -DKTX_BUILD_TESTS=OFF -DKTX_BUILD_BENCH=OFF
cmake --build --preset default -j "$(nproc)" --target playlist ktx-farend ktx-preview
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ] &&
  [[ " $* " != *" -platform "* ]]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" tools/window-over-vnc.sh build/bin/playlist -platform xcb "$@"
fi
exec build/bin/playlist "$@"
