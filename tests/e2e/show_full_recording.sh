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
cycle=$(cycle_frames)
expect_eq "$out" "Enregistrement full.avi : termine"$'\n'"$(frame_report "$cycle")" "report"
expect_eq "$(video_frames full.avi)" "$cycle" "video frames"
"$amour" --headless --jobs=1 /REC one.avi /FAST >/dev/null
cmp -s full.avi one.avi || fail "--jobs=1 records other bytes than the default jobs"
rm one.avi

# Frame, position of the cycle, what the picture must be. A scene's init
# pass shows black and its first drawing comes two passes later.
s1=$(position_start 1); s3=$(position_start 3); s8=$(position_start 8)
s10=$(position_start 10); s11=$(position_start 11); s13=$(position_start 13)
last=$(( $(cycle_positions) - 1 )); s_last=$(position_start $last)
l3=$(position_length 3); l8=$(position_length 8); l13=$(position_length 13)
checks=(
  0 0 black
  70 0 black
  $((s1 + 1)) 1 black
  $((s1 + 2)) 1 lit
  $((s3 + l3 / 2)) 3 lit
  $((s8 + l8 / 2)) 8 lit
  $((s10 + 1)) 10 black
  $((s10 + 2)) 10 lit
  $((s11 - 1)) 10 lit
  $s13 13 black
  $((s13 + l13 / 2)) 13 black
  $((s13 + l13)) 13 black
  $s_last $last black
  $((cycle - 1)) $last black
)
frames=()
for ((i = 0; i < ${#checks[@]}; i += 3)); do frames+=("${checks[i]}"); done

# One pass decodes every picture and all the sound; it must say nothing.
ffmpeg -v error -i full.avi \
  -map 0:v -vf "$(frame_selection "${frames[@]}")" -fps_mode passthrough -pix_fmt rgb24 -f rawvideo pictures.raw \
  -map 0:a -f s16le sound.pcm 2>err.txt || fail "ffmpeg cannot decode the file: $(cat err.txt)"
[ ! -s err.txt ] || fail "ffmpeg complained: $(cat err.txt)"
expect_eq "$(( $(stat -c %s sound.pcm) / 2 ))" $((cycle * 315)) "audio samples"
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
[ "$(sound_peak sound.pcm $(( (s13 + l13 / 2) * 315 )) 22050)" -gt 0 ] || fail "the interlude is silent"

# The music enters from near silence, not with a step.
first=$(samples_at sound.pcm $(( s1 * 315 )) $(( $(position_length 1) * 315 )) | awk '$1 != 0 && !seen { seen = 1; print $1 < 0 ? -$1 : $1 }')
[ -n "$first" ] && [ "$first" -lt 64 ] || fail "the music of scene 1 enters with a step of ${first:-?}"
# No offset under the dark music of the interlude.
dc=$(samples_at sound.pcm $(( s13 * 315 )) $(( (l13 + 1) * 315 )) | awk '{ s += $1; n++ } END { printf "%.1f", s / n }')
within "$dc" -20 20 || fail "scene 13 carries an offset of $dc"
# The burst of scene 12 (its tick 770) is louder than the heartbeats that lead
# to it, even through a small speaker (a 150 Hz high-pass): 3.0 dB measured.
s12=$(position_start 12)
ffmpeg -v error -f s16le -ar 22050 -ac 1 -i sound.pcm -af highpass=f=150 -f s16le highpassed.pcm
burst=$(( (s12 + 770) * 315 ))
louder=$(awk -v a="$(sound_rms highpassed.pcm $burst 8820)" -v b="$(sound_rms highpassed.pcm $(( burst - 44100 )) 44100)" \
  'BEGIN { printf "%.2f", 20 * log(a / b) / log(10) }')
within "$louder" 2 100 || fail "the burst is only $louder dB louder than the beats through a 150 Hz high-pass"
echo "ok"
