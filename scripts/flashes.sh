#!/usr/bin/env bash
# The flashes in each second of a recording, by the flash analyser of the
# build tree (tools/flashes): scripts/flashes.sh BUILD_DIR FILE.avi [OPTIONS].
# Exit 0 when no second holds more than three (or --limit=N), 1 when one does.
set -euo pipefail
build=${1:?usage: flashes.sh BUILD_DIR FILE.avi [--limit=N]}
file=${2:?usage: flashes.sh BUILD_DIR FILE.avi [--limit=N]}
shift 2
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$file")
rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$file")
ffmpeg -v error -i "$file" -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt rgb24 - |
  "$build/tools/flashes/flashes" --size="$size" --fps=$((${rate%/*} / ${rate#*/})) "$@"
