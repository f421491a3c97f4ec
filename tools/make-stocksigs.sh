#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Makes the stock-signal set: one spoken phrase per manifest line, as the board plays it
# (8 kHz, mono, 16-bit signed WAV), said by espeak-ng's Brazilian Portuguese voice, every phrase
# at the same active speech level (ITU-T P.56).
#
# Usage: make-stocksigs.sh MANIFEST OUTDIR
#   MANIFEST  UTF-8 lines "stem<TAB>text" or "stem<TAB>text<TAB>carrier"; blank lines and lines
#             starting with '#' are skipped. A carrier is a sentence with the phrase in braces
#             ("mil {e} duzentos"): it is said whole and only the phrase kept, so that the phrase
#             sounds as it does inside a value (a conjunction unstressed, no sentence-final fall).
#   OUTDIR    receives <stem>.wav for every line and MANIFEST.txt ("stem.wav<TAB>text").
# KTX_PHRASE_VOICE, KTX_LEVEL and KTX_SOX name the programs to use (default: phrase-voice,
# ktx-level and sox on PATH); the build passes the first two, which it makes.
#
# The text never meets a shell: it goes to espeak-ng through a file.
set -euo pipefail

phrase_voice=${KTX_PHRASE_VOICE:-phrase-voice}
level=${KTX_LEVEL:-ktx-level}
sox=${KTX_SOX:-sox}

# A little slower and lower than espeak-ng's default reads more clearly through a 300-3400 Hz line.
readonly voice=pt-br
readonly rate_wpm=150
readonly pitch=45
# Telephone speech sits about -18 dBm0. Every phrase is brought to one level, so neighbours match;
# that level is 0.8 dB above -18 because P.56 reads a word alone higher than the same word inside
# running speech (its envelope starts from rest at each file, and the joins and pauses between
# words count as active), and it is the value the caller hears that must sit at -18.
readonly level_dbm0=-17.2
# A phrase said alone keeps soft consonants at its edges: trim stops at the first 10 ms above
# -46 dBFS, on each end in turn (reverse, trim, reverse). A phrase cut from its carrier keeps its
# edges as said, a stop's closure included.
readonly trim_ends=(silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse)
# Every cut falls mid-waveform: a 5 ms ramp at each end keeps joins from clicking.
readonly fade_ends=(fade h 0.005 reverse fade h 0.005 reverse)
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
command -v "$phrase_voice" >/dev/null 2>&1 || die "phrase-voice not found: $phrase_voice"
command -v "$level" >/dev/null 2>&1 || die "ktx-level not found: $level"
command -v "$sox" >/dev/null 2>&1 || die "sox not found: $sox"

stems=()
texts=()
carriers=()
declare -A first_line_of
line_no=0
while IFS= read -r line || [ -n "$line" ]; do
  line_no=$((line_no + 1))
  line=${line%$'\r'}
  [[ -z $line || $line == '#'* ]] && continue
  [[ $line == *$'\t'* ]] || die "$manifest:$line_no: no TAB between stem and text"
  stem=${line%%$'\t'*}
  text=${line#*$'\t'}
  carrier=
  if [[ $text == *$'\t'* ]]; then
    carrier=${text#*$'\t'}
    text=${text%%$'\t'*}
    [[ $carrier == *'{'*'}'* ]] || die "$manifest:$line_no: the carrier for '$stem' has no {phrase}"
  fi
  [[ $stem =~ $stem_pattern ]] || die "$manifest:$line_no: bad stem '$stem' (only letters, digits, '_' and '-')"
  [[ -n ${text//[[:space:]]/} ]] || die "$manifest:$line_no: no text for '$stem'"
  [[ -z ${first_line_of[$stem]:-} ]] || die "$manifest:$line_no: stem '$stem' already on line ${first_line_of[$stem]}"
  first_line_of[$stem]=$line_no
  stems+=("$stem")
  texts+=("$text")
  carriers+=("$carrier")
done <"$manifest"
[ ${#stems[@]} -gt 0 ] || die "the manifest lists no phrase: $manifest"

mkdir -p "$outdir"
# Inside OUTDIR so that the final moves are renames: a reader never sees half a file.
work=$(mktemp -d "$outdir/.stocksigs.XXXXXX")
trap 'rm -rf "$work"' EXIT

for i in "${!stems[@]}"; do
  stem=${stems[$i]}
  said=${carriers[$i]:-${texts[$i]}}
  edges=()
  [ -n "${carriers[$i]}" ] || edges=("${trim_ends[@]}")
  printf '%s\n' "$said" >"$work/$stem.txt"
  "$phrase_voice" "$voice" "$rate_wpm" "$pitch" "$work/$stem.txt" "$work/$stem.raw.wav" ||
    die "espeak-ng failed on '$stem'"
  # -D: no dither noise in the pauses; -R: the same input always gives the same file.
  "$sox" -q -D -R "$work/$stem.raw.wav" -b 16 -e signed-integer -c 1 -r 8000 -t wav "$work/$stem.8k.wav" \
    ${edges[@]+"${edges[@]}"} rate -v 8000 "${fade_ends[@]}" ||
    die "sox failed on '$stem'"
  samples=$("$sox" --i -s "$work/$stem.8k.wav") || die "sox cannot read back '$stem'"
  [ "$samples" -ge "$min_samples" ] || die "'$stem' came out silent ($samples samples)"
  gain_db=$("$level" --ganho-para "$level_dbm0" "$work/$stem.8k.wav") || die "'$stem' has no speech to measure"
  "$sox" -q -D -R "$work/$stem.8k.wav" -t wav "$work/$stem.wav" gain "$gain_db" || die "sox failed on '$stem'"
  "$level" --alvo "$level_dbm0" "$work/$stem.wav" >/dev/null ||
    die "'$stem' does not reach $level_dbm0 dBm0 without clipping"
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
