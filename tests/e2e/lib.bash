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

# ---- Pictures and sound of a recording --------------------------------------
# The show's shape as the program describes it (--scenes): one line a
# position of a cycle (position, scene, first frame, ticks, name, title), and
# after them "# N frames a cycle, R a second". Read once, on first use.
scene_table() {
  [ -s "$work/.scenes" ] || "$amour" --scenes >"$work/.scenes" || fail "amour --scenes failed"
  cat "$work/.scenes"
}
# First frame of position p of the first cycle, and its length in ticks
# (a position occupies its length + 1 frames of a recording).
position_start() { scene_table | awk -F'\t' -v p="$1" '$1 == p { print $3; found = 1 } END { exit !found }'; }
position_length() { scene_table | awk -F'\t' -v p="$1" '$1 == p { print $4; found = 1 } END { exit !found }'; }
# The positions of a cycle, the frames it lasts and the ticks of a second.
cycle_positions() { scene_table | grep -vc '^#'; }
cycle_frames() { scene_table | sed -n 's/^# \([0-9]*\) frames a cycle.*/\1/p'; }
ticks_per_second() { scene_table | sed -n 's/^# .* frames a cycle, \([0-9]*\) a second$/\1/p'; }
# The last line of a recording's report for n frames: "n images, s,cc s".
frame_report() {
  local n=$1 rate
  rate=$(ticks_per_second)
  printf '%d images, %d,%02d s' "$n" $((n / rate)) $(((n % rate) * 100 / rate))
}
picture_bytes=192000  # 320 x 200 x rgb24
# The select filter that keeps frames n1 n2 ... of a video stream. Decoded
# with -fps_mode passthrough -pix_fmt rgb24 -f rawvideo, they come out one
# after the other in ascending order.
frame_selection() {
  local sel="" n
  for n in "$@"; do sel="${sel:+$sel+}eq(n\\,$n)"; done
  echo "select='$sel'"
}
# The k-th picture (from 0) of such a file, as raw bytes on standard output.
picture_at() { dd if="$1" bs=$picture_bytes skip="$2" count=1 status=none; }
# Number of non-zero bytes of the k-th picture: 0 means a black picture.
picture_lit_bytes() { picture_at "$1" "$2" | tr -d '\0' | wc -c; }
# Sum of all colour bytes of the k-th picture.
picture_sum() { picture_at "$1" "$2" | od -An -v -tu1 | awk '{ for (i = 1; i <= NF; i++) s += $i } END { print s + 0 }'; }
# The sound of an AVI as raw signed 16-bit little-endian samples.
extract_sound() { ffmpeg -v error -y -i "$1" -map 0:a -f s16le "$2"; }
# Samples [first, first + count) of such a file, one decimal number a line.
samples_at() {
  dd if="$1" bs=2 skip="$2" count="$3" status=none | od -An -v -td2 -w2
}
# Root mean square of samples [first, first + count).
sound_rms() {
  samples_at "$@" | awk '{ s += $1 * $1; n++ } END { printf "%.3f\n", n ? sqrt(s / n) : 0 }'
}
# Largest magnitude among samples [first, first + count).
sound_peak() {
  samples_at "$@" | awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }'
}
# Whether a whole sound file holds nothing but zero samples.
sound_is_silent() { [ "$(tr -d '\0' <"$1" | head -c 1 | wc -c)" -eq 0 ]; }
# One checksum a line for each video packet of an AVI, in order. Equal
# packets from our deterministic encoder mean equal pictures.
video_packet_sums() {
  ffmpeg -v error -i "$1" -map 0:v -c copy -f framemd5 - | awk -F', *' '!/^#/ { print $NF }'
}
# a <= x <= b for decimal numbers.
within() { awk -v x="$1" -v a="$2" -v b="$3" 'BEGIN { exit !(x >= a && x <= b) }'; }
