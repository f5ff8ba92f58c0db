# Shared helpers for the end-to-end scripts (sourced; not a test itself).
set -euo pipefail
amour=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() { [ "$1" = "$2" ] || fail "$3: expected '$2', got '$1'"; }
have() { command -v "$1" >/dev/null 2>&1; }
# Frame and audio-sample counts of an AVI, from ffprobe.
video_frames() {
  ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}
audio_samples() {
  echo $(( $(ffmpeg -v error -i "$1" -map 0:a -f s16le - | wc -c) / 2 ))
}
