#!/usr/bin/env bash
# The show's report and exit codes for a short recording, a file that cannot be
# created, and play mode ended by SIGTERM.
source "$(dirname "$0")/lib.bash"
cd "$work"

out=$("$amour" --headless /rec short.avi /FAST /TIME 0:02); code=$?
expect_eq "$code" 0 "exit code of a short recording"
expect_eq "$out" $'Enregistrement short.avi : termine\n140 images, 2,00 s' "report"
if have ffprobe; then
  expect_eq "$(video_frames short.avi)" 140 "video frames"
  expect_eq "$(audio_samples short.avi)" 44100 "audio samples"
  ffmpeg -v error -i short.avi -f null - 2>err.txt || fail "ffmpeg cannot decode the file"
  [ ! -s err.txt ] || fail "ffmpeg complained: $(cat err.txt)"
fi

set +e
out=$("$amour" --headless /REC missing/dir/x.avi); code=$?
set -e
expect_eq "$code" 1 "exit code when the file cannot be created"
expect_eq "$out" "Enregistrement missing/dir/x.avi : impossible de creer le fichier"$'\n0 images, 0,00 s' "failure report"

"$amour" --headless --clock=real >play.txt &
pid=$!
sleep 3
kill -TERM $pid
wait $pid; code=$?
expect_eq "$code" 0 "exit code of play mode ended by SIGTERM"
expect_eq "$(cat play.txt)" "Trous de son (sous-alimentations) : 0" "play-mode report"
echo "ok"
