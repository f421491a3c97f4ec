#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# CI: builds the Debian package without its test suite (the suite runs on its own), unpacks it and
# checks it: lintian, the file layout, the menu entry and AppStream metadata, one version
# everywhere, the dependencies, the licence, where the manual pages lie, and the unpacked programs
# themselves, run from the unpacked tree.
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
if ! DEB_BUILD_OPTIONS="nocheck${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}" tools/build-deb.sh "$out" >"$log" 2>&1; then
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

# Formats a page as man does, with no warning; its text lands in $work/NAME.LANGUAGE.txt.
format_page() {
  local file=$1 text=$2
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" >"$text" 2>"$work/page.err" || return 1
  [ ! -s "$work/page.err" ] || { cat "$work/page.err"; return 1; }
}

# The Portuguese pages under pt_BR/man1, where man looks under a pt_BR locale, and the short
# English ones in man1 pointing to them.
man_pages() {
  local mandir="$root/usr/share/man"
  for page in playlist ktx-farend ktx-preview; do
    format_page "$mandir/pt_BR/man1/$page.1.gz" "$work/$page.pt_BR.txt" || return 1
    grep -q "^NOME" "$work/$page.pt_BR.txt" && grep -q "^CÓDIGO DE SAÍDA" "$work/$page.pt_BR.txt" ||
      { echo "$page: the Portuguese page lacks NOME or CÓDIGO DE SAÍDA"; return 1; }
    format_page "$mandir/man1/$page.1.gz" "$work/$page.en.txt" || return 1
    grep -q "^NAME" "$work/$page.en.txt" && grep -qF "/usr/share/man/pt_BR/man1/$page.1.gz" "$work/$page.en.txt" ||
      { echo "$page: the English page does not point to the Portuguese one"; return 1; }
  done
  # The pages carry the usage texts the packaged programs print.
  grep -qF "$("$root/usr/bin/ktx-farend" ajuda | head -n 1)" "$work/ktx-farend.pt_BR.txt" &&
    grep -qF "$("$root/usr/bin/ktx-preview" --help | head -n 1)" "$work/ktx-preview.pt_BR.txt" &&
    grep -qF "$("$root/usr/bin/playlist" --help | head -n 1)" "$work/playlist.pt_BR.txt" ||
    { echo "a page lacks its program's usage text"; return 1; }
}

# Qt's own texts in Portuguese come from Debian's translations.
depends_on_translations() {
  dpkg-deb -f "$deb" Depends | tr ',' '\n' | grep -qx ' *qt6-translations-l10n *'
}

# --version needs no display, and says the package's version (then the copyright).
version_without_display() {
  local program
  for program in playlist ktx-farend ktx-preview; do
    [ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/$program" --version | head -n 1)" = "$program $version" ] ||
      { echo "$program --version does not say $program $version"; return 1; }
  done
}

# The BSD 3-clause licence in the machine-readable copyright and in the AppStream metadata, whose
# screenshot the package holds.
licence() {
  local copyright="$root/usr/share/doc/playlist/copyright"
  local metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
  head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' &&
    grep -qx 'License: BSD-3-Clause' "$copyright" && grep -q 'Redistribution and use in source and binary forms' "$copyright" ||
    { echo "the copyright file does not give the BSD 3-clause licence"; return 1; }
  ! grep -qi 'proprietary' "$copyright" || { echo "the copyright file still says proprietary"; return 1; }
  grep -q '<project_license>BSD-3-Clause</project_license>' "$metainfo" ||
    { echo "the AppStream metadata has no project_license"; return 1; }
  local shot
  shot=$(grep -o '/usr/share/playlist/screenshots/[^ ,]*\.png' "$metainfo" | head -n 1)
  [ -n "$shot" ] && [ "$(head -c 4 "$root$shot" | tail -c 3)" = PNG ] ||
    { echo "the screenshot the AppStream metadata names is not in the package"; return 1; }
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
check "manual pages: Portuguese under pt_BR/man1, English in man1" man_pages
check "depends on Qt's translations" depends_on_translations
check "--version with no display" version_without_display
check "licence: BSD-3-Clause in copyright and AppStream" licence
check "ktx-preview speaks from the packaged stock signals" preview_speaks
check "playlist starts from the unpacked tree and speaks" driven_session
echo "package: $passed passed, $failed failed"
[ "$failed" = 0 ]
