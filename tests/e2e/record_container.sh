#!/usr/bin/env bash
# Recordings through the program itself: a time limit gives exactly that many
# frames, faded to black at the end; Esc (here SIGTERM) during an unlimited
# recording still leaves a complete file that agrees with the report.
source "$(dirname "$0")/lib.bash"
cd "$work"

out=$("$amour" --headless /REC limit.avi /FAST /TIME 3 /FADE 1); code=$?
expect_eq "$code" 0 "exit code of a limited recording"
expect_eq "$out" $'Enregistrement limit.avi : termine\n210 images, 3,00 s' "report of a limited recording"
if have ffprobe && have ffmpeg; then
  expect_eq "$(video_frames limit.avi)" 210 "video frames of a limited recording"
  expect_eq "$(ffprobe -v error -select_streams a:0 -show_entries stream=nb_frames -of csv=p=0 limit.avi)" \
    66150 "audio samples of a limited recording"
  # The last frame of the fade is black.
  ffmpeg -v error -i limit.avi -vf "select=eq(n\,209)" -frames:v 1 -f rawvideo -pix_fmt bgr0 last.raw
  expect_eq "$(stat -c %s last.raw)" 256000 "size of the last frame"
  expect_eq "$(tr -d '\000' <last.raw | wc -c)" 0 "non-black bytes in the last frame"
fi

"$amour" --headless /REC esc.avi >esc.txt &
pid=$!
sleep 2
kill -TERM $pid
wait $pid; code=$?
expect_eq "$code" 0 "exit code of a recording ended by Esc"
expect_eq "$(head -1 esc.txt)" "Enregistrement esc.avi : termine" "report of a recording ended by Esc"
frames=$(sed -n 2p esc.txt | cut -d' ' -f1)
[ "$frames" -gt 0 ] || fail "no frame recorded before Esc"
if have ffprobe && have ffmpeg; then
  expect_eq "$(video_frames esc.avi)" "$frames" "video frames after Esc"
  expect_eq "$(ffprobe -v error -select_streams a:0 -show_entries stream=nb_frames -of csv=p=0 esc.avi)" \
    $((frames * 315)) "audio samples after Esc"
  ffmpeg -v error -i esc.avi -f null - 2>err.txt || fail "ffmpeg cannot decode the file"
  [ ! -s err.txt ] || fail "ffmpeg complained: $(cat err.txt)"
fi
echo "ok"
