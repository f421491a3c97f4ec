#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# tools/window-over-vnc.sh, as tools/run-program.sh runs it without a display: it prints where a
# VNC viewer connects, serves VNC there on loopback only, and asks for a password (no security
# type "None" among those it offers).
# Usage: window_over_vnc.sh WINDOW-OVER-VNC.sh
set -euo pipefail
script=$1
command -v x11vnc >/dev/null && command -v xvfb-run >/dev/null || { echo "x11vnc or xvfb-run (tools/deps-program.txt) missing: skipped"; exit 77; }
out=$(mktemp -d)
group=""
cleanup() {
  [ -n "$group" ] && kill -TERM -- "-$group" 2>/dev/null
  rm -rf "$out"
}
trap cleanup EXIT
fail() {
  echo "FAIL $*"
  sed 's/^/  /' "$out/err"
  echo "0 passed, 1 failed"
  exit 1
}

# The window's program is a stand-in that waits: what is checked is the way to the display.
setsid xvfb-run -a "$script" sleep 120 2>"$out/err" &
group=$!
port=""
for _ in $(seq 1 200); do
  port=$(sed -n 's/.*vncviewer localhost::\([0-9]*\) .*(senha: [0-9a-f]\{8\}).*/\1/p' "$out/err" | head -n 1)
  [ -n "$port" ] && break
  kill -0 "$group" 2>/dev/null || fail "the script ended before it printed where to connect"
  sleep 0.1
done
[ -n "$port" ] || fail "no 'vncviewer localhost::PORT (senha: ...)' line"
grep -q "ssh -L $port:localhost:$port" "$out/err" || fail "no way in from another computer"

listening=$(ss -ltnH "sport = :$port" | awk '{ print $4 }')
[ -n "$listening" ] || fail "nothing listens on $port"
while read -r address; do
  case "$address" in 127.0.0.1:"$port" | "[::1]:$port") ;; *) fail "VNC listens on $address, not on loopback only" ;; esac
done <<<"$listening"

exec 3<>"/dev/tcp/127.0.0.1/$port"
read -r -t 10 greeting <&3 || fail "no RFB greeting"
[[ "$greeting" == "RFB 003."* ]] || fail "greeting '$greeting'"
printf 'RFB 003.008\n' >&3
read -r -t 10 -N 1 count <&3 || fail "no security types"
count=$(printf '%d' "'$count")
types=$(head -c "$count" <&3 | od -An -tu1)
exec 3>&-
[ "$count" -gt 0 ] || fail "the server refused the handshake"
for type in $types; do [ "$type" != 1 ] || fail "VNC offers no password (security type None)"; done
echo "1 passed, 0 failed"
