#!/usr/bin/env bash
# Recordings through the program itself: a time limit gives exactly that many
# frames, faded to black at the end; Esc (here SIGTERM or SIGINT) during an
# unlimited recording still leaves a complete file that agrees with the report.
source "$(dirname "$0")/lib.bash"
cd "$work"

# Twenty seconds end inside scene 2, whose picture is lit there: with a
# one-second fade the last frame is black, without one it is not, and the
# frames before the fade are the same in both.
out=$("$amour" --headless /REC limit.avi /FAST /TIME 20 /FADE 1); code=$?
expect_eq "$code" 0 "exit code of a limited recording"
expect_eq "$out" "Enregistrement limit.avi : termine"$'\n'"$(frame_report 1400)" "report of a limited recording"
"$amour" --headless /REC unfaded.avi /FAST /TIME 20 /FADE 0 >/dev/null || fail "a recording without a fade failed"
if have ffprobe && have ffmpeg; then
  expect_eq "$(video_frames limit.avi)" 1400 "video frames of a limited recording"
  expect_eq "$(ffprobe -v error -select_streams a:0 -show_entries stream=nb_frames -of csv=p=0 limit.avi)" \
    $((1400 * 315)) "audio samples of a limited recording"
  for file in limit unfaded; do
    ffmpeg -v error -i $file.avi -vf "select=eq(n\,1399)" -frames:v 1 -f rawvideo -pix_fmt bgr0 $file.raw
    expect_eq "$(stat -c %s $file.raw)" 256000 "size of the last frame ($file)"
  done
  [ "$(tr -d '\000' <unfaded.raw | wc -c)" -gt 0 ] || fail "the last frame without a fade is black: nothing to fade"
  expect_eq "$(tr -d '\000' <limit.raw | wc -c)" 0 "non-black bytes in the last frame of the fade"
  cmp -s <(video_packet_sums limit.avi | head -1330) <(video_packet_sums unfaded.avi | head -1330) ||
    fail "the frames before the fade differ from those of a recording without one"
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
