#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# --help and --version of the program and its tools: printed on standard output with exit code 0,
# with no display at all, and one version everywhere; an argument the program does not know is a
# usage error (2), with the usage text on standard error. Without a display the program says in
# Portuguese how to do without one (2); output that cannot be written is a failure (1, 3 for
# ktx-preview, whose 1 is a refused value).
# Usage: help_and_version.sh VERSION PLAYLIST KTX-FAREND KTX-PREVIEW
set -euo pipefail
version=$1
playlist=$2
farend=$3
preview=$4
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$out/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

passed=0
failed=0
fail() {
  echo "FAIL $*"
  failed=$((failed + 1))
}
# expect CODE FIRST_LINE COMMAND...: the exit code and the first line printed (stdout, then stderr).
expect() {
  local code=$1 first=$2
  shift 2
  local got=0
  timeout 20 "$@" >"$out/stdout" 2>"$out/stderr" || got=$?
  local line
  line=$(cat "$out/stdout" "$out/stderr" | head -n 1)
  if [ "$got" != "$code" ] || [ "$line" != "$first" ]; then
    fail "$*: exit $got (expected $code), first line '$line' (expected '$first')"
    sed 's/^/  /' "$out/stdout" "$out/stderr"
  else
    passed=$((passed + 1))
  fi
}

for option in --version -v; do
  expect 0 "playlist $version" "$playlist" "$option"
done
expect 0 "playlist $version" "$playlist" -platform offscreen --version
expect 0 "ktx-farend $version" "$farend" --version
expect 0 "ktx-preview $version" "$preview" --version
for option in --help -h; do
  expect 0 "uso: playlist [--help | --version] [opções do Qt]" "$playlist" "$option"
done
expect 0 "uso: ktx-preview TIPO VALOR [FORMATO] [--wav SAIDA.wav [--sinais PASTA]]" "$preview" --help
expect 0 "uso: ktx-farend [--socket CAMINHO] COMANDO PORTA ..." "$farend" ajuda
# Only the help goes to standard output.
"$playlist" --help >"$out/help" 2>"$out/help.err"
[ ! -s "$out/help.err" ] || fail "playlist --help wrote to standard error"
grep -q 'Sai com 0 quando a janela é fechada, 1 quando a biblioteca de voz' "$out/help" || fail "no exit codes in the help"

# Qt's own options are taken by Qt; anything else ends the program before its window.
expect 2 "playlist: argumento desconhecido: --nada" "$playlist" -platform offscreen --nada
grep -q '^uso: playlist' "$out/stderr" || fail "no usage text after the error"
expect 2 "playlist: argumento desconhecido: sobra" "$playlist" -platform offscreen sobra

# Every --version has the copyright line; the program's help names the files an operator looks for.
for tool in "$playlist" "$farend" "$preview"; do
  "$tool" --version | grep -qx 'Copyright (c) 2026, The Playlist developers' || fail "$tool --version: no copyright line"
done
for file in '~/.config/kantorix4/kantorix4.conf' '~/.local/state/kantorix4/placa.log' '~/.local/state/kantorix4/gravacoes/'; do
  grep -qF "$file" "$out/help" || fail "playlist --help does not name $file"
  "$farend" ajuda | grep -qF "$file" || fail "ktx-farend ajuda does not name $file"
done

# No display and no platform asked for: Qt would abort (134) with its own English words.
for arguments in "" "--nada"; do
  expect 2 "playlist: não há tela gráfica (DISPLAY e WAYLAND_DISPLAY vazias)." "$playlist" $arguments
  for way in "-platform offscreen" "xvfb-run -a playlist"; do
    grep -qF -- "$way" "$out/stderr" || fail "playlist without a display does not name $way"
  done
  # Qt's VNC platform listens on every address with no password: not a way to offer.
  ! grep -qF -- "-platform vnc" "$out/stderr" || fail "playlist without a display offers Qt's open VNC"
done

# A full disk under standard output.
if [ -w /dev/full ]; then
  for case in "1 $playlist --help" "1 $playlist --version" "1 $farend --version" "1 $farend ajuda" \
              "3 $preview --version" "3 $preview dinheiro 1"; do
    read -r code tool option value <<<"$case"
    got=0
    "$tool" $option $value >/dev/full 2>"$out/stderr" || got=$?
    if [ "$got" != "$code" ] || ! grep -q 'não foi possível escrever .*: sem espaço no dispositivo' "$out/stderr"; then
      fail "$tool $option $value >/dev/full: exit $got (expected $code), $(cat "$out/stderr")"
    else
      passed=$((passed + 1))
    fi
  done
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
