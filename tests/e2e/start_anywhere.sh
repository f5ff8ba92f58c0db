#!/usr/bin/env bash
# --start=T and --start=scene:N: a recording that starts at show time T (or
# at a scene's first frame) holds, picture for picture and sample for sample,
# what the whole show's recording holds from frame T x 70 (the frame rate) on; a time that is
# not one, a scene the show does not have and a start past the end are
# refused with exit code 2.
source "$(dirname "$0")/lib.bash"
have ffmpeg && have ffprobe || fail "ffmpeg and ffprobe are needed"
cd "$work"

# One checksum a line for each decoded picture of an AVI, and its sound.
decode() {
  ffmpeg -v error -y -i "$1" -map 0:v -fps_mode passthrough -pix_fmt rgb24 -f framemd5 - \
    -map 0:a -f s16le "$2.pcm" | awk -F', *' '!/^#/ { print $NF }' >"$2.sums"
}

"$amour" --headless /REC whole.avi /FAST >/dev/null || fail "the whole recording failed"
decode whole.avi whole
cycle=$(wc -l <whole.sums)
last=$(($(cycle_frames) - 1))
rate=$(ticks_per_second)
frame_bytes=$((22050 / rate * 2))  # the sound of a frame, 16-bit mono
expect_eq "$cycle" $((last + 1)) "frames of the whole show"

# A time that lands on frame f: half a frame past its start, in seconds.
time_of() { awk -v f="$1" -v r="$rate" 'BEGIN { printf "%.5f", (f + 0.5) / r }'; }

# start (as given) | first frame it means | recording options
cases=(
  "0|0|/TIME 0:02 /FADE 0"
  "2:00|$((120 * rate))|/TIME 0:10 /FADE 0"
  "$(time_of "$(position_start 7)")|$(position_start 7)|/TIME 0:03 /FADE 0"
  "scene:12|$(position_start 12)|/TIME 0:02 /FADE 0"
  "scene:0|0|/TIME 0:01 /FADE 0"
  "$(time_of 13579)|13579|/TIME 0:02 /FADE 0"
  "3:45.5|$((225 * rate + rate / 2))|/TIME 0:02 /FADE 0"
  "$(time_of "$last")|$last|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r start first options <<<"$row"
  # shellcheck disable=SC2086  # the options are words
  "$amour" --headless /REC part.avi /FAST $options --start="$start" >out.txt 2>err.txt ||
    fail "--start=$start: exit code $? ($(cat err.txt))"
  decode part.avi part
  frames=$(wc -l <part.sums)
  [ "$frames" -gt 0 ] || fail "--start=$start: an empty recording"
  sed -n "$((first + 1)),$((first + frames))p" whole.sums >expected.sums
  cmp -s part.sums expected.sums ||
    fail "--start=$start: the pictures differ from the whole show's from frame $first (line $(cmp part.sums expected.sums | awk '{ print $NF }'))"
  bytes=$(stat -c %s part.pcm)
  expect_eq "$bytes" $((frames * frame_bytes)) "--start=$start: sound bytes"
  cmp -s part.pcm <(tail -c +$((first * frame_bytes + 1)) whole.pcm | head -c "$bytes") ||
    fail "--start=$start: the sound differs from the whole show's from frame $first"
done

# The last frame alone: the recording ends with the show.
expect_eq "$frames" 1 "frames recorded from the last frame"

past_end=$(time_of $((last + 1)))
for start in abc 1:5 1:60 -3 "" 2.x 1:00:00 99999999999 scene: scene:15 scene:x "$past_end" 6:00; do
  code=0
  "$amour" --headless /REC bad.avi /FAST --start="$start" >out.txt 2>err.txt || code=$?
  expect_eq "$code" 2 "exit code of --start='$start'"
  grep -q -- "--start" err.txt || fail "--start='$start': no usage message ($(cat err.txt))"
  [ ! -e bad.avi ] || fail "--start='$start' recorded anyway"
done
echo ok
