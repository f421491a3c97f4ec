#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# After the test set-up, no service of the tests' peers (tools/peer-services.txt) runs or starts at
# boot: the tests start their own kamailio and rtpengine by hand, with their own pid files, so a
# service's pid file that names a live process is the service.
# Usage: peer_services_stopped.sh PEER-SERVICES.txt
set -euo pipefail
passed=0
failed=0
while read -r package service pidfile; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || continue
  problems=()
  if [ -d /run/systemd/system ] && systemctl is-active --quiet "$service.service"; then
    problems+=("systemd runs $service.service")
  elif [ -r "$pidfile" ] && pid=$(tr -dc 0-9 <"$pidfile") && [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    problems+=("process $pid of $pidfile runs ($(tr '\0' ' ' </proc/"$pid"/cmdline))")
  fi
  if command -v systemctl >/dev/null && systemctl is-enabled --quiet "$service.service" 2>/dev/null; then
    problems+=("$service.service is enabled at boot")
  elif compgen -G "/etc/rc[2345].d/S[0-9][0-9]$service" >/dev/null; then
    problems+=("/etc/rc?.d start $service at boot")
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s: %s\n' "$package" "$(IFS=';'; echo "${problems[*]}")"
    echo "  sudo systemctl disable --now $service (or: sudo /etc/init.d/$service stop; sudo update-rc.d $service disable)"
  fi
done < <(grep -vE '^\s*(#|$)' "$1")
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
