#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Installs what is missing (deps-program.txt and deps.txt), builds, and runs the whole test suite.
#   tools/run-tests.sh          the normal build (build/)
#   tools/run-tests.sh --asan   the same suite under AddressSanitizer and UBSan (build-asan/)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=default
[ "${1:-}" = "--asan" ] && preset=asan
tools/install-deps.sh
cmake --preset "$preset" -DKTX_WERROR=ON
cmake --build --preset "$preset" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --preset "$preset" -j "$(nproc)"
