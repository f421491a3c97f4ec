#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Shows a program's window to a VNC viewer when there is no display: run inside xvfb-run (which
# gives the X server and its cookie), it serves that X display over VNC on this computer's
# loopback only, with a password made for this run, and prints how to connect.
#   xvfb-run -a tools/window-over-vnc.sh PROGRAM [ARGUMENTS...]
# Qt's own VNC platform (-platform vnc) is not used: Qt 6.4 listens on every address, with no
# password, so anyone on the network could drive the window and the board behind it.
set -euo pipefail
[ -n "${DISPLAY:-}" ] || { echo "window-over-vnc: sem DISPLAY (rode-o dentro de xvfb-run)" >&2; exit 2; }
work=$(mktemp -d)
vnc=""
cleanup() {
  # x11vnc keeps nothing, and may hang on TERM when the X server went first.
  [ -n "$vnc" ] && kill -KILL "$vnc" 2>/dev/null && wait "$vnc" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
password=$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')  # VNC takes 8 characters
printf '%s\n' "$password" >"$work/password"
# rm: x11vnc reads the password and deletes the file at once.
x11vnc -display "$DISPLAY" -localhost -autoport 5900 -passwdfile "rm:$work/password" -forever -shared \
  -nopw -quiet -noxdamage >"$work/vnc.out" 2>"$work/vnc.err" &
vnc=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^PORT=\([0-9]*\)$/\1/p' "$work/vnc.out")
  [ -n "$port" ] && break
  kill -0 "$vnc" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "window-over-vnc: o servidor VNC (x11vnc) não abriu:" >&2
  cat "$work/vnc.err" >&2
  exit 1
fi
cat >&2 <<TEXT
Sem tela gráfica: a janela abre num X virtual, visto por VNC só deste computador.
  Neste computador:   vncviewer localhost::$port   (senha: $password)
  De outro:           ssh -L $port:localhost:$port ESTE_COMPUTADOR
                      e lá: vncviewer localhost::$port
  (vncviewer vem no pacote tigervnc-viewer; serve qualquer visualizador VNC)
Feche a janela, ou Ctrl-C aqui, para terminar.
TEXT
code=0
"$@" || code=$?
exit "$code"
