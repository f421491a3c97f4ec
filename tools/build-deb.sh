#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds the Debian package: out/deb/playlist_<version>_<arch>.deb (or into the folder given).
#   tools/build-deb.sh [OUTDIR]
# It first installs what debian/control asks for to build (apt-get build-dep; sudo when not root),
# and git and dpkg-dev when missing.
# The tree (tracked and new files, as they are now) is built in a copy, OUTDIR/playlist-<version>/,
# so the work tree stays clean and the package lands in OUTDIR. DEB_BUILD_OPTIONS is passed on:
# "nocheck" builds no tests and runs none.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-out/deb}")
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo

# dpkg-dev builds; git lists the tree's files to copy.
tools=()
command -v dpkg-checkbuilddeps >/dev/null || tools+=(dpkg-dev)
command -v git >/dev/null || tools+=(git)
if [ ${#tools[@]} -gt 0 ]; then
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${tools[@]}"
fi
profiles=()
case " ${DEB_BUILD_OPTIONS:-} " in *" nocheck "*) profiles=(-Pnocheck) ;; esac
# With the tests, their peers (Kamailio) come through install-deps.sh, which leaves no service of
# theirs running; build-dep then finds them there.
[ ${#profiles[@]} -eq 0 ] && tools/install-deps.sh
if ! dpkg-checkbuilddeps "${profiles[@]}" 2>/dev/null; then
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get build-dep -y -q --no-install-recommends "${profiles[@]}" ./
fi

# At most 6 jobs: the machine is shared.
case " ${DEB_BUILD_OPTIONS:-} " in
  *" parallel="*) ;;
  *) jobs=$(nproc); [ "$jobs" -gt 6 ] && jobs=6
     export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$jobs" ;;
esac

version=$(dpkg-parsechangelog -S Version)
src="$out/playlist-$version"
rm -rf "$src"
mkdir -p "$src"
git ls-files -z --cached --others --exclude-standard |
  tar --null --files-from=- --ignore-failed-read -cf - | tar -xf - -C "$src"
(cd "$src" && dpkg-buildpackage -us -uc -b "${profiles[@]}")
rm -rf "$src"
echo "$out/playlist_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb"
