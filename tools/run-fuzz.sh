#!/usr/bin/env bash
# Fuzzes the speech grammar: configures a clang build in build-fuzz/, builds only speech_fuzzer and
# runs it for SECONDS. Exits non-zero when the fuzzer finds a crash (the input lands in
# build-fuzz/speech-crashes/).
#   KTX_FUZZ_SOURCE_DIR  another top-level project to configure (default: this repository)
#   KTX_FUZZ_BUILD_DIR   another build folder (default: build-fuzz/ in this repository)
set -euo pipefail

if [[ $# -ne 1 || ! $1 =~ ^[0-9]+$ ]]; then
  echo "uso: $0 SEGUNDOS" >&2
  exit 2
fi
seconds=$1

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source_dir=${KTX_FUZZ_SOURCE_DIR:-$repo}
build_dir=${KTX_FUZZ_BUILD_DIR:-$repo/build-fuzz}

cmake -S "$source_dir" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DKTX_BUILD_BENCH=OFF -DKTX_BUILD_TESTS=ON -DKTX_STOCKSIGS=OFF
cmake --build "$build_dir" --target speech_fuzzer

fuzzer=$(find "$build_dir" -type f -name speech_fuzzer -perm -u+x | head -n 1)
if [[ -z $fuzzer ]]; then
  echo "speech_fuzzer não foi gerado (o compilador é clang?)" >&2
  exit 1
fi

corpus=$build_dir/speech-corpus
crashes=$build_dir/speech-crashes
mkdir -p "$corpus" "$crashes"
exec "$fuzzer" -max_total_time="$seconds" -dict="$repo/tests/fuzz/speech.dict" \
  -artifact_prefix="$crashes/" -print_final_stats=1 "$corpus"
