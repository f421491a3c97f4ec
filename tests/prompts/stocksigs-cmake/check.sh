#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# check.sh CMAKE GENERATOR REPO_ROOT WORKDIR
set -euo pipefail
cmake=$1 generator=$2 repo=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)

fail() {
  printf 'stocksigs_cmake_function: %s\n' "$*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work/src"
cp "$here/CMakeLists.txt" "$here/fake_manifest.cpp" "$work/src/"
"$cmake" -S "$work/src" -B "$work/build" -G "$generator" -DKTX_REPO_ROOT="$repo" >/dev/null
"$cmake" --build "$work/build" >/dev/null

out=$work/build/share/StockSigs
for stem in tres mil; do
  [ -s "$out/$stem.wav" ] || fail "$stem.wav was not made"
done
[ "$(cat "$out/MANIFEST.txt")" = "$(printf 'tres.wav\ttrês\nmil.wav\tmil')" ] || fail "MANIFEST.txt is wrong"

# Nothing changed: nothing is spoken again. A rebuilt tool printing the same table: neither.
before=$(stat -c %Y.%y "$out/MANIFEST.txt")
sleep 1.1
"$cmake" --build "$work/build" >/dev/null
touch "$work/src/fake_manifest.cpp"
"$cmake" --build "$work/build" >/dev/null
[ "$(stat -c %Y.%y "$out/MANIFEST.txt")" = "$before" ] || fail "the phrases were spoken again with nothing changed"

# A changed table is spoken again.
sed -i 's/mil\\tmil/mil\\tmil reais/' "$work/src/fake_manifest.cpp"
"$cmake" --build "$work/build" >/dev/null
grep -q 'mil reais' "$out/MANIFEST.txt" || fail "a changed table was not spoken again"

"$cmake" --install "$work/build" --prefix "$work/installed" >/dev/null
for file in tres.wav mil.wav MANIFEST.txt; do
  [ -s "$work/installed/share/kantorix4/StockSigs/$file" ] || fail "$file was not installed"
done
echo "stocksigs_cmake_function: ok"
