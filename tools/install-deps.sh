#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Installs the Debian packages of the lists named that are not there yet.
#   tools/install-deps.sh program   what building and running need (deps-program.txt)
#   tools/install-deps.sh           that and what the tests need (deps.txt)
# No service starts while it installs (a policy-rc.d that refuses them, unless one is there
# already), and the services of the tests' peers it installed (peer-services.txt) are disabled,
# so nothing keeps running and nothing starts at the next boot.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case "${1:-all}" in
  program) lists=("$here/deps-program.txt") ;;
  all) lists=("$here/deps-program.txt" "$here/deps.txt") ;;
  *) echo "uso: $0 [program]" >&2; exit 2 ;;
esac
mapfile -t wanted < <(grep -hvE '^\s*(#|$)' "${lists[@]}" | sort -u)
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
$sudo apt-get update -q
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  # invoke-rc.d and deb-systemd-invoke start nothing while it says 101.
  printf '#!/bin/sh\n# tools/install-deps.sh: no service starts while it installs.\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  trap '$sudo rm -f "$policy"' EXIT
fi
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"

while read -r package service _; do
  [[ " ${missing[*]} " == *" $package "* ]] || continue
  if [ -d /run/systemd/system ]; then
    $sudo systemctl disable --now --quiet "$service.service"
  else
    [ -x /etc/init.d/"$service" ] && $sudo /etc/init.d/"$service" stop >/dev/null 2>&1 || true
    $sudo update-rc.d "$service" disable >/dev/null 2>&1
    command -v systemctl >/dev/null && $sudo systemctl disable --quiet "$service.service" 2>/dev/null || true
  fi
  echo "install-deps: o serviço $service ($package) fica parado e desativado; os testes iniciam o seu"
done < <(grep -vE '^\s*(#|$)' "$here/peer-services.txt")
