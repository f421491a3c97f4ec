#!/usr/bin/env bash
# CI: builds the Debian package without its test suite (the suite runs on its own), unpacks it and
# checks it: lintian, the file layout, the menu entry and AppStream metadata, one version
# everywhere, and the unpacked programs themselves, run from the unpacked tree.
#   tools/check-deb.sh
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD
tools/install-deps.sh

out="$here/out/deb"
log=$(mktemp)
work=$(mktemp -d)
trap 'rm -rf "$work" "$log"' EXIT
echo "package: building (log in the tail on failure)"
if ! DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" tools/build-deb.sh "$out" >"$log" 2>&1; then
  tail -n 80 "$log"
  echo "package: 0 passed, 1 failed"
  exit 1
fi
deb=$(tail -n 1 "$log")
version=$(dpkg-parsechangelog -S Version)
root="$work/root"
dpkg -x "$deb" "$root"
app_id=br.com.morvanta.playlist

passed=0
failed=0
# Each check is a function that returns its verdict (set -e does not hold inside an if).
check() {
  local name=$1
  shift
  if "$@" >"$work/check.log" 2>&1; then
    passed=$((passed + 1))
    echo "ok    $name"
  else
    failed=$((failed + 1))
    echo "FAIL  $name"
    sed 's/^/      /' "$work/check.log"
  fi
}

layout() {
  {
    grep -vE '^\s*(#|$)' tests/package/layout.txt
    cut -f1 "$root/usr/share/kantorix4/StockSigs/MANIFEST.txt" | sed 's|^|usr/share/kantorix4/StockSigs/|'
  } | sort >"$work/expected"
  (cd "$root" && find . -mindepth 1 \( -type l -printf '%P -> %l\n' \) -o \( ! -type d -printf '%P\n' \)) |
    sort >"$work/found"
  diff -u "$work/expected" "$work/found" || return 1
  # What the package runs is executable, and every link lands on a file of the package.
  for program in usr/bin/ktx-farend usr/bin/ktx-preview usr/lib/playlist/playlist; do
    [ -x "$root/$program" ] || { echo "$program is not executable"; return 1; }
  done
  [ "$(readlink -f "$root/usr/bin/playlist")" = "$(readlink -f "$root/usr/lib/playlist/playlist")" ] || return 1
  ! find "$root" -type l ! -exec test -e {} \; -print | grep .
}

one_version() {
  grep -Eq "^project\(playlist VERSION $version " CMakeLists.txt || { echo "CMakeLists.txt is not $version"; return 1; }
  grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
    { echo "the AppStream release is not $version"; return 1; }
  [ "$(basename "$deb")" = "playlist_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb" ]
}

# The tools find the packaged stock signals from where they lie, as /usr/bin would.
preview_speaks() {
  "$root/usr/bin/ktx-preview" cardinal 21 --wav "$work/vinte-e-um.wav" || return 1
  [ "$(soxi -s "$work/vinte-e-um.wav")" -gt 0 ]
}

man_pages() {
  for page in playlist ktx-farend ktx-preview; do
    local file="$root/usr/share/man/man1/$page.1.gz"
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" >"$work/$page.txt" 2>"$work/$page.err" || return 1
    [ ! -s "$work/$page.err" ] || { cat "$work/$page.err"; return 1; }
    grep -q "^NOME" "$work/$page.txt" && grep -q "^CÓDIGO DE SAÍDA" "$work/$page.txt" || return 1
  done
  # The tools' pages carry the usage texts the packaged tools print.
  grep -qF "$("$root/usr/bin/ktx-farend" ajuda | head -n 1)" "$work/ktx-farend.txt"
}

driven_session() {
  [ -f build/build.ninja ] || cmake --preset default >/dev/null || return 1
  cmake --build --preset default --target ktx_playlist_driver >/dev/null || return 1
  tests/package/drive_playlist.sh "$root/usr/bin/playlist" "$here/build/tests/package/libktx_playlist_driver.so" \
    "$root/usr/share/kantorix4/StockSigs"
}

check "lintian: no error, no warning" lintian --fail-on error,warning "$deb"
check "layout: the files the package should hold" layout
check "desktop-file-validate" desktop-file-validate "$root/usr/share/applications/$app_id.desktop"
check "appstreamcli validate" appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml"
check "one version: $version" one_version
check "manual pages format cleanly" man_pages
check "ktx-preview speaks from the packaged stock signals" preview_speaks
check "playlist starts from the unpacked tree and speaks" driven_session
echo "package: $passed passed, $failed failed"
[ "$failed" = 0 ]
