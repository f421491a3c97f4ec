#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# ktx-preview --wav writes what the board would say: the phrase files and pauses in turn, at 8 kHz mono;
# its exit code tells a spoken value (0), a refused one (1), bad usage (2) and failed audio (3).
set -euo pipefail
preview=$1
stocksigs=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$preview" dinheiro 1234,56 --wav "$out/fala.wav" --sinais "$stocksigs" > "$out/report.txt"
grep -qx 'mil duzentos e trinta e quatro reais, e cinquenta e seis centavos' "$out/report.txt"
expected=1200 # the pause before the cents, 150 ms
for f in mil duzentos e trinta e quatro reais e cinquenta e seis centavos; do
  expected=$((expected + $(soxi -s "$stocksigs/$f.wav")))
done
[ "$(soxi -r "$out/fala.wav")" = 8000 ] && [ "$(soxi -c "$out/fala.wav")" = 1 ]
got=$(soxi -s "$out/fala.wav")
[ "$got" = "$expected" ] || { echo "rendered $got samples, expected $expected"; exit 1; }

# Runs the preview and checks its exit code.
expect_exit() {
  local code=$1; shift
  local got=0
  "$preview" "$@" > "$out/stdout.txt" 2> "$out/stderr.txt" || got=$?
  [ "$got" = "$code" ] || { echo "ktx-preview $*: exit $got, expected $code"; cat "$out/stdout.txt" "$out/stderr.txt"; exit 1; }
}

# A refused value renders nothing and says why.
expect_exit 1 data 1234,56 --wav "$out/nada.wav" --sinais "$stocksigs"
grep -q '^rejeitado: ' "$out/stdout.txt"
[ ! -e "$out/nada.wav" ]
expect_exit 1 cardinal $'1\xff2'
grep -qx 'rejeitado: texto com bytes inválidos na posição 2' "$out/stdout.txt"

# The words are printed, then the audio fails: a phrase file missing, or the file not writable.
mkdir "$out/vazia"
expect_exit 3 cardinal 5 --wav "$out/cinco.wav" --sinais "$out/vazia"
grep -qx 'cinco' "$out/stdout.txt"
[ -s "$out/stderr.txt" ]
expect_exit 3 cardinal 5 --wav "$out/nao/existe/cinco.wav" --sinais "$stocksigs"
grep -qx 'cinco' "$out/stdout.txt"

# Bad usage, the stock-signal folder without the audio among it.
expect_exit 2 cardinal 5 --sinais "$stocksigs"
grep -q -- '--sinais' "$out/stderr.txt"
expect_exit 0 cardinal 5
echo "1 passed, 0 failed"
