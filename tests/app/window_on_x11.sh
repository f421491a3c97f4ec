#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Opens the real program in a real X server (Xvfb) and checks where its window lies, how big it is,
# and that its class is the one the menu entry names (StartupWMClass), so docks group it there.
# Usage: window_on_x11.sh PLAYLIST_EXECUTABLE DESKTOP_ENTRY [SCREENSHOT.png]
set -euo pipefail
program=$1
entry=$2
shot=${3:-}
for tool in Xvfb xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
export XDG_RUNTIME_DIR="$work/run" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

"$program" >"$work/app.log" 2>&1 &
app=$!
title="->Exemplo de PlayList para placas Morvanta FXO"
# Measured once the window is shown (mapped and viewable), not when it is first made.
info=""
for _ in $(seq 100); do
  info=$(xwininfo -name "$title" 2>/dev/null) && grep -q "Map State: IsViewable" <<<"$info" && break
  info=""
  sleep 0.1
done
[ -n "$info" ] || { echo "the window was never shown"; cat "$work/app.log"; exit 1; }
value() { echo "$info" | sed -n "s/^ *$1: *//p"; }
x=$(value "Absolute upper-left X"); y=$(value "Absolute upper-left Y")
w=$(value "Width"); h=$(value "Height")
echo "window at $x,$y size ${w}x${h}"
if [ -n "$shot" ] && command -v import >/dev/null; then import -window root "$shot" || true; fi
wm_class=$(xprop -id "$(value "xwininfo: Window id" | cut -d' ' -f1)" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
expected_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$expected_class" ] && [ "$wm_class" = "$expected_class" ] ||
  { echo "window class '$wm_class', the menu entry says '$expected_class'"; exit 1; }
# Without a window manager there is no frame: the window is the client area itself.
[ "$x" = 237 ] && [ "$y" = 202 ] && [ "$w" = 722 ] && [ "$h" = 314 ] || { echo "unexpected geometry"; exit 1; }
kill -0 "$app" || { echo "the program died"; cat "$work/app.log"; exit 1; }
echo "1 passed, 0 failed"
