#!/usr/bin/env bash
# Turns a recording of the show into one contact sheet per scene: six frames
# taken at 10 %, 25 %, 40 %, 55 %, 70 % and 90 % of the scene (the landscape:
# within its first 44 %), tiled 3 x 2.
# Usage: scripts/contact-sheet.sh RECORDING.avi OUTDIR [scene ...]
# SHEET_WIDTH sets the width of each frame on the sheet (default 320, 1:1).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 RECORDING.avi OUTDIR [scene ...]" >&2; exit 2; }
avi=$1; out=$2; shift 2
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }
mkdir -p "$out"
# Ticks of the sixteen positions of one cycle; each occupies D + 1 frames.
durations=(70 980 910 980 2800 1120 1120 1120 2520 980 3150 980 1260 3500 644 70)
scenes=("$@")
[ ${#scenes[@]} -gt 0 ] || scenes=(1 2 3 4 5 6 7 8 9 10 11 12 14)
for s in "${scenes[@]}"; do
  start=0
  for ((p = 0; p < s; p++)); do start=$((start + durations[p] + 1)); done
  d=${durations[s]}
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
