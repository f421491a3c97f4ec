#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Installs what is missing (deps-program.txt and deps.txt), builds, and runs the whole test suite.
#   tools/run-tests.sh          the normal build (build/)
#   tools/run-tests.sh --asan   the same suite under AddressSanitizer and UBSan (build-asan/)
#   tools/run-tests.sh --lint   the C++ layout against .clang-format, and the names in board/ against
#                               .clang-tidy (clang-tidy-14, build-lint/)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--lint" ]; then
  tools/install-deps.sh
  fmtlog=$(mktemp)
  if ! git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror 2>"$fmtlog"; then
    grep -E "(error|warning):" "$fmtlog" | head -40
    echo "lint: these files are not laid out as .clang-format says (clang-format -i fixes them)"
    exit 1
  fi
  rm -f "$fmtlog"
  echo "lint: the C++ sources follow .clang-format"
  # A compile database of clang's own: the normal build's GCC flags are unknown to clang-tidy.
  # Configuring is enough, nothing is built.
  cmake -S . -B build-lint -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DKTX_BUILD_TESTS=OFF -DKTX_BUILD_BENCH=OFF -DKTX_STOCKSIGS=OFF -DKTX_MANPAGES=OFF -DKTX_DESKTOP_ENTRY=OFF >/dev/null
  log=build-lint/clang-tidy.log
  if ! run-clang-tidy-14 -p build-lint -quiet -j "$(nproc)" "$PWD/board/" >"$log" 2>&1; then
    sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '(error|warning):' | sort -u
    echo "lint: board/ breaks .clang-tidy (all of it in $log)"
    exit 1
  fi
  echo "lint: board/ follows .clang-tidy"
  exit 0
fi
preset=default
[ "${1:-}" = "--asan" ] && preset=asan
tools/install-deps.sh
cmake --preset "$preset" -DKTX_WERROR=ON
cmake --build --preset "$preset" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --preset "$preset" -j "$(nproc)"
