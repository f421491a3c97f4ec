#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Makes the stock-signal set: one spoken phrase per manifest line, as the board plays it
# (8 kHz, mono, 16-bit signed WAV), said by espeak-ng's Brazilian Portuguese voice.
#
# Usage: make-stocksigs.sh MANIFEST OUTDIR
#   MANIFEST  UTF-8 lines "stem<TAB>text"; blank lines and lines starting with '#' are skipped.
#   OUTDIR    receives <stem>.wav for every line and MANIFEST.txt ("stem.wav<TAB>text").
# KTX_ESPEAK_NG and KTX_SOX name the programs to use (default: espeak-ng and sox on PATH).
#
# The text never meets a shell: it goes to espeak-ng through a file (-f).
set -euo pipefail

espeak=${KTX_ESPEAK_NG:-espeak-ng}
sox=${KTX_SOX:-sox}

# A little slower and lower than espeak-ng's default reads more clearly through a 300-3400 Hz line.
readonly voice=pt-br
readonly rate_wpm=150
readonly pitch=45
readonly peak_dbfs=-3
# Modest trim: stop at the first 10 ms above -46 dBFS, so soft consonants at the edges survive;
# the cut falls mid-waveform, so a 5 ms ramp keeps it from clicking when phrases are joined.
# Done on each end in turn (reverse, trim, reverse).
readonly trim_start=(silence 1 0.01 0.5% fade h 0.005)
# Below this the voice said nothing worth hearing (50 ms).
readonly min_samples=400
readonly stem_pattern='^[A-Za-z0-9_-]+$'

die() {
  printf 'make-stocksigs: %s\n' "$*" >&2
  exit 1
}

[ $# -eq 2 ] || die "usage: make-stocksigs.sh MANIFEST OUTDIR"
manifest=$1
outdir=$2
[ -f "$manifest" ] && [ -r "$manifest" ] || die "cannot read the manifest: $manifest"
command -v "$espeak" >/dev/null 2>&1 || die "espeak-ng not found: $espeak"
command -v "$sox" >/dev/null 2>&1 || die "sox not found: $sox"

stems=()
texts=()
declare -A first_line_of
line_no=0
while IFS= read -r line || [ -n "$line" ]; do
  line_no=$((line_no + 1))
  line=${line%$'\r'}
  [[ -z $line || $line == '#'* ]] && continue
  [[ $line == *$'\t'* ]] || die "$manifest:$line_no: no TAB between stem and text"
  stem=${line%%$'\t'*}
  text=${line#*$'\t'}
  [[ $stem =~ $stem_pattern ]] || die "$manifest:$line_no: bad stem '$stem' (only letters, digits, '_' and '-')"
  [[ -n ${text//[[:space:]]/} ]] || die "$manifest:$line_no: no text for '$stem'"
  [[ -z ${first_line_of[$stem]:-} ]] || die "$manifest:$line_no: stem '$stem' already on line ${first_line_of[$stem]}"
  first_line_of[$stem]=$line_no
  stems+=("$stem")
  texts+=("$text")
done <"$manifest"
[ ${#stems[@]} -gt 0 ] || die "the manifest lists no phrase: $manifest"

mkdir -p "$outdir"
# Inside OUTDIR so that the final moves are renames: a reader never sees half a file.
work=$(mktemp -d "$outdir/.stocksigs.XXXXXX")
trap 'rm -rf "$work"' EXIT

for i in "${!stems[@]}"; do
  stem=${stems[$i]}
  printf '%s\n' "${texts[$i]}" >"$work/$stem.txt"
  "$espeak" -v "$voice" -s "$rate_wpm" -p "$pitch" -b 1 -f "$work/$stem.txt" -w "$work/$stem.raw.wav" ||
    die "espeak-ng failed on '$stem'"
  # -D: no dither noise in the pauses; -R: the same input always gives the same file.
  "$sox" -q -D -R "$work/$stem.raw.wav" -b 16 -e signed-integer -c 1 -r 8000 -t wav "$work/$stem.wav" \
    "${trim_start[@]}" reverse "${trim_start[@]}" reverse rate -v 8000 norm "$peak_dbfs" ||
    die "sox failed on '$stem'"
  samples=$("$sox" --i -s "$work/$stem.wav") || die "sox cannot read back '$stem.wav'"
  [ "$samples" -ge "$min_samples" ] || die "'$stem' came out silent ($samples samples)"
  printf '%s.wav\t%s\n' "$stem" "${texts[$i]}" >>"$work/MANIFEST.txt"
done

# Files this script made last time for phrases that are gone now.
if [ -f "$outdir/MANIFEST.txt" ]; then
  while IFS=$'\t' read -r old_file _; do
    old_stem=${old_file%.wav}
    [[ $old_file == *.wav && $old_stem =~ $stem_pattern && -z ${first_line_of[$old_stem]:-} ]] || continue
    rm -f -- "$outdir/$old_file"
  done <"$outdir/MANIFEST.txt"
fi

for stem in "${stems[@]}"; do
  mv -f -- "$work/$stem.wav" "$outdir/$stem.wav"
done
# Last, so that it is only there once every file it lists is.
mv -f -- "$work/MANIFEST.txt" "$outdir/MANIFEST.txt"
