#!/usr/bin/env bash
# Turns a recording of the show into one contact sheet per scene: six frames
# taken at 10 %, 25 %, 40 %, 55 %, 70 % and 90 % of the scene (the landscape:
# within its first 44 %), tiled 3 x 2.
# Usage: scripts/contact-sheet.sh RECORDING.avi OUTDIR [position ...]
# SHEET_WIDTH sets the width of each frame on the sheet (default 320, 1:1);
# AMOUR the program whose scene table is read (default build/amour).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 RECORDING.avi OUTDIR [position ...]" >&2; exit 2; }
avi=$1; out=$2; shift 2
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }
mkdir -p "$out"
# The positions of one cycle: position, scene, first frame, ticks, name.
table=$("${AMOUR:-$(dirname "$0")/../build/amour}" --scenes | grep -v '^#')
scenes=("$@")
# By default every position that draws: not the pause, nor the interlude.
[ ${#scenes[@]} -gt 0 ] || mapfile -t scenes < <(awk -F'\t' '$5 != "pause" && $5 != "interlude" { print $1 }' <<<"$table")
for s in "${scenes[@]}"; do
  start=$(awk -F'\t' -v p="$s" '$1 == p { print $3 }' <<<"$table")
  d=$(awk -F'\t' -v p="$s" '$1 == p { print $4 }' <<<"$table")
  [ -n "$start" ] || { echo "no position $s in the scene table" >&2; exit 2; }
  sel=""
  pcts="10 25 40 55 70 90"
  # The landscape goes dark after 18.5 s of its 40: look at its first half.
  [ "$s" = 4 ] && pcts="5 12 20 28 36 44"
  for pct in $pcts; do
    n=$((start + d * pct / 100))
    sel="${sel:+$sel+}eq(n\\,$n)"
  done
  ffmpeg -v error -y -i "$avi" -vf "select='$sel',scale=${SHEET_WIDTH:-320}:-1:flags=neighbor,tile=3x2:padding=4" \
    -frames:v 1 -fps_mode passthrough "$out/scene$(printf %02d "$s").png"
  echo "$out/scene$(printf %02d "$s").png"
done
