#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Installs what building and running need and is missing (deps-program.txt: no test tool, no
# server), builds the program and its tools into build/ (no tests, no benchmarks), and opens it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh program
cmake --preset default -DKTX_BUILD_TESTS=OFF -DKTX_BUILD_BENCH=OFF
cmake --build --preset default -j "$(nproc)" --target playlist ktx-farend ktx-preview
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Sem tela gráfica: abrindo o programa num X virtual (Xvfb)." >&2
  exec xvfb-run -a build/bin/playlist "$@"
fi
exec build/bin/playlist "$@"
