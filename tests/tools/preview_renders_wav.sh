#!/usr/bin/env bash
# ktx-preview --wav writes what the board would say: the phrase files back to back, at 8 kHz mono.
set -euo pipefail
preview=$1
stocksigs=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$preview" dinheiro 1234,56 --wav "$out/fala.wav" --sinais "$stocksigs" > "$out/report.txt"
grep -qx 'mil duzentos e trinta e quatro reais e cinquenta e seis centavos' "$out/report.txt"
expected=0
for f in mil duzentos e trinta e quatro reais e cinquenta e seis centavos; do
  expected=$((expected + $(soxi -s "$stocksigs/$f.wav")))
done
[ "$(soxi -r "$out/fala.wav")" = 8000 ] && [ "$(soxi -c "$out/fala.wav")" = 1 ]
got=$(soxi -s "$out/fala.wav")
[ "$got" = "$expected" ] || { echo "rendered $got samples, expected $expected"; exit 1; }
# A rejected value renders nothing and says why.
if "$preview" data 1234,56 --wav "$out/nada.wav" --sinais "$stocksigs" > "$out/rejected.txt"; then exit 1; fi
grep -q '^rejeitado: ' "$out/rejected.txt"
[ ! -e "$out/nada.wav" ]
echo "1 passed, 0 failed"
