#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Starts the real program offscreen with the driver preloaded and checks one short session: the two
# version lines at start, a successful "Inicia Kantorix" with the expected stock signals, and the
# board speaking from them into the call's recording.
# Usage: drive_playlist.sh PLAYLIST DRIVER.so EXPECTED_STOCKSIGS_FOLDER
set -euo pipefail
program=$1
driver=$2
stocksigs=$(realpath -m "$3")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/run" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen

# A sanitized program needs its runtime loaded ahead of anything preloaded.
preload=$driver
asan=$(ldd "$program" | awk '/libasan/ { print $3 }')
[ -n "$asan" ] && preload="$asan:$driver"

fail() {
  echo "drive_playlist: $*"
  echo "--- stdout"; cat "$work/out" || true
  echo "--- stderr"; cat "$work/err" || true
  echo "0 passed, 1 failed"
  exit 1
}

code=0
timeout 60 env LD_PRELOAD="$preload" "$program" >"$work/out" 2>"$work/err" || code=$?
[ "$code" = 0 ] || fail "the program ended with $code"

log="$work/out"
line() { grep -Eq "^[0-9]+> [0-9]+:[0-9]+:[0-9]+:[0-9]+ -> $1\$" "$log" || fail "no log line: $1"; }
line 'Versão DLL -> Kantorix4 Driver .+'
line 'Versão OCX -> Kantorix4 Componente .+'
line 'Kantorix iniciada com sucesso'
line 'Atendeu com sucesso'
line 'Desligou com sucesso'
line 'Kantorix finalizada com sucesso'
! grep -Eq -- '-> (Erro|ATENÇÃO)' "$log" || fail "a command failed"
grep -qxF "Caminho do StockSigs: $stocksigs" "$log" || fail "not the stock signals in $stocksigs"

# "vinte e um" came out of those stock signals into the call's recording.
recordings=("$XDG_STATE_HOME"/kantorix4/gravacoes/porta1-*.wav)
[ -f "${recordings[0]}" ] || fail "the call was not recorded"
spoken=$(sox "${recordings[0]}" -n stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }')
awk -v rms="$spoken" 'BEGIN { exit !(rms > 0.01) }' || fail "the recording is silent (RMS $spoken)"
echo "1 passed, 0 failed"
