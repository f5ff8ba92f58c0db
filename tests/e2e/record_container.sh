#!/usr/bin/env bash
# Recordings through the program itself: a time limit gives exactly that many
# frames, faded to black at the end; Esc (here SIGTERM or SIGINT) during an
# unlimited recording still leaves a complete file that agrees with the report.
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

# Signal, then the show options: a paced recording, and a fast one whose
# encoder threads have frames in hand when the signal comes.
for run in "TERM" "INT /FAST"; do
  signal=${run%% *}
  read -ra options <<<"${run#"$signal"}"
  "$amour" --headless /REC esc.avi "${options[@]}" >esc.txt &
  pid=$!
  sleep $([ "$signal" = TERM ] && echo 2 || echo 1)
  kill -$signal $pid
  code=0
  wait $pid || code=$?
  expect_eq "$code" 0 "exit code of a recording ended by SIG$signal"
  expect_eq "$(head -1 esc.txt)" "Enregistrement esc.avi : termine" "report of a recording ended by SIG$signal"
  frames=$(sed -n 2p esc.txt | cut -d' ' -f1)
  [ "$frames" -gt 0 ] || fail "no frame recorded before SIG$signal"
  if have ffprobe && have ffmpeg; then
    expect_eq "$(video_frames esc.avi)" "$frames" "video frames after SIG$signal"
    expect_eq "$(ffprobe -v error -select_streams a:0 -show_entries stream=nb_frames -of csv=p=0 esc.avi)" \
      $((frames * 315)) "audio samples after SIG$signal"
    ffmpeg -v error -i esc.avi -f null - 2>err.txt || fail "ffmpeg cannot decode the file after SIG$signal"
    [ ! -s err.txt ] || fail "ffmpeg complained after SIG$signal: $(cat err.txt)"
  fi
  rm -f esc.avi
done
echo "ok"
