#!/usr/bin/env bash
# Installs what is missing, builds, and opens the program.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)" --target playlist ktx-farend ktx-preview
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Sem tela gráfica: abrindo o programa num X virtual (Xvfb)." >&2
  exec xvfb-run -a build/bin/playlist
fi
exec build/bin/playlist
