#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Fuzzes what the board reads from outside: the speech grammar, the far-end protocol (lines and
# base64 audio), the configuration reader and what the SIP lines read of a request. Configures a
# clang build in build-fuzz/, builds the fuzzers and runs each for SECONDS. Exits non-zero when a
# fuzzer finds a crash (the input lands in build-fuzz/<name>-crashes/).
#   KTX_FUZZ_SOURCE_DIR  another top-level project to configure (default: this repository)
#   KTX_FUZZ_BUILD_DIR   another build folder (default: build-fuzz/ in this repository)
#   KTX_FUZZ_TARGETS     the fuzzers to run (default: "speech farend config sip")
set -euo pipefail

if [[ $# -ne 1 || ! $1 =~ ^[0-9]+$ ]]; then
  echo "uso: $0 SEGUNDOS" >&2
  exit 2
fi
seconds=$1

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source_dir=${KTX_FUZZ_SOURCE_DIR:-$repo}
build_dir=${KTX_FUZZ_BUILD_DIR:-$repo/build-fuzz}
read -r -a targets <<<"${KTX_FUZZ_TARGETS:-speech farend config sip}"

cmake -S "$source_dir" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DKTX_BUILD_BENCH=OFF -DKTX_BUILD_TESTS=ON -DKTX_STOCKSIGS=OFF
cmake --build "$build_dir" --target "${targets[@]/%/_fuzzer}"

failed=0
for target in "${targets[@]}"; do
  name=${target}_fuzzer
  fuzzer=$(find "$build_dir" -type f -name "$name" -perm -u+x | head -n 1)
  if [[ -z $fuzzer ]]; then
    echo "$name não foi gerado (o compilador é clang?)" >&2
    exit 1
  fi
  corpus=$build_dir/$target-corpus
  crashes=$build_dir/$target-crashes
  mkdir -p "$corpus" "$crashes"
  dict=()
  [[ -f $repo/tests/fuzz/$target.dict ]] && dict=("-dict=$repo/tests/fuzz/$target.dict")
  echo "== $name: $seconds s"
  if "$fuzzer" -max_total_time="$seconds" "${dict[@]}" -artifact_prefix="$crashes/" -print_final_stats=1 "$corpus"; then
    echo "== $name: 1 passed, 0 failed"
  else
    echo "== $name: 0 passed, 1 failed (see $crashes/)"
    failed=1
  fi
done
exit "$failed"
