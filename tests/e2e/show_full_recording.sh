#!/usr/bin/env bash
# One unlimited recording of the whole show: the report, the exit code, the
# frame and sample counts, a clean decode, scene boundaries on the frames
# the sequence's arithmetic gives, and the same bytes from the show's own
# thread (--jobs=1) as from the default encoder threads.
source "$(dirname "$0")/lib.bash"
have ffmpeg && have ffprobe || fail "ffmpeg and ffprobe are needed"
cd "$work"

code=0
out=$("$amour" --headless /REC full.avi /FAST) || code=$?
expect_eq "$code" 0 "exit code"
expect_eq "$out" $'Enregistrement full.avi : termine\n22220 images, 317,42 s' "report"
expect_eq "$(video_frames full.avi)" 22220 "video frames"
"$amour" --headless --jobs=1 /REC one.avi /FAST >/dev/null
cmp -s full.avi one.avi || fail "--jobs=1 records other bytes than the default jobs"
rm one.avi

# Frame, position of the cycle, what the picture must be. A scene's init
# pass shows black and its first drawing comes two passes later.
s1=$(position_start 1); s3=$(position_start 3); s8=$(position_start 8)
s10=$(position_start 10); s11=$(position_start 11); s13=$(position_start 13)
s15=$(position_start 15)
checks=(
  0 0 black
  70 0 black
  $((s1 + 1)) 1 black
  $((s1 + 2)) 1 lit
  $((s3 + 980 / 2)) 3 lit
  $((s8 + 2520 / 2)) 8 lit
  $((s10 + 1)) 10 black
  $((s10 + 2)) 10 lit
  $((s11 - 1)) 10 lit
  $s13 13 black
  $((s13 + 3500 / 2)) 13 black
  $((s13 + 3500)) 13 black
  $s15 15 black
  22219 15 black
)
frames=()
for ((i = 0; i < ${#checks[@]}; i += 3)); do frames+=("${checks[i]}"); done

# One pass decodes every picture and all the sound; it must say nothing.
ffmpeg -v error -i full.avi \
  -map 0:v -vf "$(frame_selection "${frames[@]}")" -fps_mode passthrough -pix_fmt rgb24 -f rawvideo pictures.raw \
  -map 0:a -f s16le sound.pcm 2>err.txt || fail "ffmpeg cannot decode the file: $(cat err.txt)"
[ ! -s err.txt ] || fail "ffmpeg complained: $(cat err.txt)"
expect_eq "$(( $(stat -c %s sound.pcm) / 2 ))" 6999300 "audio samples"
expect_eq "$(stat -c %s pictures.raw)" $(( ${#frames[@]} * picture_bytes )) "pictures selected"

for ((i = 0, k = 0; i < ${#checks[@]}; i += 3, k++)); do
  lit=$(picture_lit_bytes pictures.raw $k)
  case ${checks[i + 2]} in
    black) [ "$lit" -eq 0 ] || fail "frame ${checks[i]} (position ${checks[i + 1]}) should be black, has $lit lit bytes" ;;
    lit) [ "$lit" -gt 0 ] || fail "frame ${checks[i]} (position ${checks[i + 1]}) should show a picture, is black" ;;
  esac
done

# Nothing sounds before the first scene starts its sound; the interlude plays music.
expect_eq "$(sound_peak sound.pcm 0 $(( s1 * 315 )))" 0 "peak of the sound of scene 0"
[ "$(sound_peak sound.pcm $(( (s13 + 1750) * 315 )) 22050)" -gt 0 ] || fail "the interlude is silent"
echo "ok"
