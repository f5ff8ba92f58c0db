#!/usr/bin/env bash
# A time-limited recording loops the show and closes with a fade: /TIME 6:00
# /FADE 5 gives 25200 frames; the second cycle opens with scene 0 twice and
# then replays the first; the last 350 frames fade picture and sound to black.
source "$(dirname "$0")/lib.bash"
have ffmpeg && have ffprobe || fail "ffmpeg and ffprobe are needed"
cd "$work"

code=0
out=$("$amour" --headless /REC loop.avi /FAST /TIME 6:00 /FADE 5) || code=$?
expect_eq "$code" 0 "exit code"
expect_eq "$out" $'Enregistrement loop.avi : termine\n25200 images, 360,00 s' "report"
expect_eq "$(video_frames loop.avi)" 25200 "video frames"

cycle=$(cycle_frames)
limit=25200
fade=350
fade_start=$((limit - fade))
s1=$(position_start 1)

# Frames of the fade, each compared with the same frame of the first cycle.
# They lie in scene 3, which stays at full brightness until 24850 + 173.
faded=(24850 24900 24950 25000 25020 $((limit - 1)))
pictures=()
for n in "${faded[@]}"; do pictures+=($((n - cycle))); done
pictures+=("${faded[@]}")

ffmpeg -v error -i loop.avi \
  -map 0:v -f framemd5 pictures.md5 \
  -map 0:v -vf "$(frame_selection "${pictures[@]}")" \
  -fps_mode passthrough -pix_fmt rgb24 -f rawvideo fade.raw \
  -map 0:a -f s16le sound.pcm 2>err.txt || fail "ffmpeg cannot decode the file: $(cat err.txt)"
[ ! -s err.txt ] || fail "ffmpeg complained: $(cat err.txt)"
expect_eq "$(( $(stat -c %s sound.pcm) / 2 ))" $((limit * 315)) "audio samples"
awk -F', *' '!/^#/ { print $NF }' pictures.md5 >sums.txt
expect_eq "$(wc -l <sums.txt)" $limit "decoded pictures"

# The end of the first cycle and the start of the second: the pause at the
# last position and again at position 0, all black, then scene 1.
black=$(sed -n 1p sums.txt)
last_black=$((cycle + s1 + 1))
pause_from=$(position_start $(( $(cycle_positions) - 1 )))
sed -n "$((pause_from + 1)),$((last_black + 1))p" sums.txt | sort -u >seam.txt
expect_eq "$(cat seam.txt)" "$black" "pictures from frame $pause_from to $last_black (the pause twice)"
[ "$(sed -n "$((last_black + 2))p" sums.txt)" != "$black" ] || fail "scene 1 of the second cycle does not draw at frame $((last_black + 1))"

# Until the fade, the second cycle shows what the first showed.
sed -n "1,$((fade_start - cycle))p" sums.txt >first.txt
sed -n "$((cycle + 1)),${fade_start}p" sums.txt >second.txt
cmp -s first.txt second.txt || fail "the second cycle differs from the first before the fade (first at line $(cmp first.txt second.txt | awk '{ print $NF }'))"

# Picture fade: each frame's brightness is the first cycle's scaled by the
# recorder's factor (limit - 1 - n) * 256 / fade; palette truncation may
# darken a little more.
count=${#faded[@]}
for ((k = 0; k < count; k++)); do
  n=${faded[k]}
  ref=$(picture_sum fade.raw $k)
  got=$(picture_sum fade.raw $((k + count)))
  [ "$ref" -gt 0 ] || fail "reference frame $((n - cycle)) is black"
  want=$(awk -v f=$(( (limit - 1 - n) * 256 / fade )) 'BEGIN { print f / 256 }')
  ratio=$(awk -v a="$got" -v b="$ref" 'BEGIN { print a / b }')
  within "$ratio" "$(awk -v w="$want" 'BEGIN { print w - 0.03 }')" "$(awk -v w="$want" 'BEGIN { print w + 0.005 }')" ||
    fail "frame $n has brightness $ratio of the first cycle's, expected about $want"
done
expect_eq "$(picture_lit_bytes fade.raw $((2 * count - 1)))" 0 "lit bytes of the last frame"
expect_eq "$(sed -n "${limit}p" sums.txt)" "$black" "checksum of the black pictures (that of the last frame)"

# The first cycle ends in silence (the credits fade the music out), so the
# second cycle sounds exactly like the first until the fade.
to=$(( (fade_start - cycle) * 315 ))
cmp -s <(dd if=sound.pcm bs=2 count=$to status=none) <(dd if=sound.pcm bs=2 skip=$((cycle * 315)) count=$to status=none) ||
  fail "the sound of the second cycle differs from the first before the fade"

# Sound fade: over one frame, the level is the first cycle's times the
# gain (limit * 315 - s) / (fade * 315) at that point.
for n in 24850 24900 24950 25000 25050 25100 25150; do
  ref=$(sound_rms sound.pcm $(( (n - cycle) * 315 )) 315)
  got=$(sound_rms sound.pcm $((n * 315)) 315)
  within "$ref" 100 1e9 || fail "reference sound at frame $((n - cycle)) is too quiet to compare ($ref)"
  want=$(awk -v n=$n -v l=$limit -v f=$fade 'BEGIN { print (l - n - 0.5) / f }')
  ratio=$(awk -v a="$got" -v b="$ref" 'BEGIN { print a / b }')
  within "$ratio" "$(awk -v w="$want" 'BEGIN { print w - 0.005 }')" "$(awk -v w="$want" 'BEGIN { print w + 0.005 }')" ||
    fail "sound at frame $n is $ratio of the first cycle's, expected about $want"
done
peak_ref=$(sound_peak sound.pcm $(( (limit - 1 - cycle) * 315 )) 315)
peak=$(sound_peak sound.pcm $(( (limit - 1) * 315 )) 315)
[ "$peak_ref" -gt 1000 ] || fail "reference sound of the last frame is too quiet to compare ($peak_ref)"
[ "$peak" -le $(( peak_ref / 300 + 1 )) ] || fail "the last frame's sound is not near silence (peak $peak, unfaded $peak_ref)"
expect_eq "$(samples_at sound.pcm $((limit * 315 - 1)) 1 | tr -d ' ')" 0 "last sample"
echo "ok"
