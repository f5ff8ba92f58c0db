#!/usr/bin/env bash
# The show's report and exit codes for a short recording, a file that cannot be
# created, and play mode ended by SIGTERM; and the warnings on standard error
# for options it drops or reads doubtfully, which leave its own output and
# exit code as they were.
source "$(dirname "$0")/lib.bash"
cd "$work"

code=0
out=$("$amour" --headless /rec short.avi /FAST /TIME 0:02) || code=$?
expect_eq "$code" 0 "exit code of a short recording"
expect_eq "$out" $'Enregistrement short.avi : termine\n140 images, 2,00 s' "report"
if have ffprobe; then
  expect_eq "$(video_frames short.avi)" 140 "video frames"
  expect_eq "$(audio_samples short.avi)" 44100 "audio samples"
  ffmpeg -v error -i short.avi -f null - 2>err.txt || fail "ffmpeg cannot decode the file"
  [ ! -s err.txt ] || fail "ffmpeg complained: $(cat err.txt)"
fi

code=0
out=$("$amour" --headless /REC missing/dir/x.avi) || code=$?
expect_eq "$code" 1 "exit code when the file cannot be created"
expect_eq "$out" "Enregistrement missing/dir/x.avi : impossible de creer le fichier"$'\n0 images, 0,00 s' "failure report"

"$amour" --headless --clock=real >play.txt &
pid=$!
sleep 3
kill -TERM $pid
code=0
wait $pid || code=$?
expect_eq "$code" 0 "exit code of play mode ended by SIGTERM"
# On the real clock a loaded host may cost an underrun: the count is timing,
# only the report's form is checked here (the virtual clock's cases below
# check it is 0).
grep -qx "Trous de son (sous-alimentations) : [0-9]*" play.txt || fail "play-mode report: $(cat play.txt)"

# ---- warnings ------------------------------------------------------------------
# Each case: the show's arguments | the lines expected on stderr | the report
# on stdout (lines separated by \n) | the exit code | the file it records to.
# Play-mode cases are ended by SIGTERM after a second.
abs="$work/abs dir/path.avi"
mkdir -p "$work/abs dir"
played=$'Trous de son (sous-alimentations) : 0'
one_second() { echo "Enregistrement $1 : termine\n70 images, 1,00 s"; }
cases=(
  "/TIME 5s|amour: /TIME 5s: not a time (seconds or m:ss), ignored|$played|0|"
  "/TIME 00:00:05|amour: /TIME 00:00:05: not a time (seconds or m:ss), ignored|$played|0|"
  "foo|amour: foo: not an option, ignored (see amour --help)|$played|0|"
  "-x /RECC|amour: -x: not an option, ignored (see amour --help)\namour: /RECC: not an option, ignored (see amour --help)|$played|0|"
  "/REC t.avi /FAST /TIME 1 /FADE abc|amour: /FADE abc: not a time (seconds or m:ss), no fade|$(one_second t.avi)|0|t.avi"
  "/REC t.avi /FAST /TIME 1 /FADE|amour: /FADE without a time, ignored|$(one_second t.avi)|0|t.avi"
  "/REC /fast /TIME 1||$(one_second DEMO.AVI)|0|DEMO.AVI"
  "/FAST /TIME 1 /REC||$(one_second DEMO.AVI)|0|DEMO.AVI"
  "/REC rel/x.avi /FAST /TIME 1||$(one_second rel/x.avi)|0|rel/x.avi"
)
mkdir -p rel
for c in "${cases[@]}"; do
  IFS='|' read -r args want_err want_out want_code file <<<"$c"
  want_err=${want_err//\\n/$'\n'}
  want_out=${want_out//\\n/$'\n'}
  rm -f DEMO.AVI t.avi rel/x.avi
  code=0
  if [ -n "$file" ]; then
    # shellcheck disable=SC2086  # the arguments are words
    "$amour" --headless $args >out.txt 2>err.txt || code=$?
    [ -s "$file" ] || fail "$args: no recording in $file"
  else
    # shellcheck disable=SC2086
    timeout --preserve-status -s TERM 1 "$amour" --headless $args >out.txt 2>err.txt || code=$?
  fi
  expect_eq "$(cat err.txt)" "$want_err" "$args: standard error"
  expect_eq "$(cat out.txt)" "$want_out" "$args: standard output"
  expect_eq "$code" "$want_code" "$args: exit code"
done

# An absolute path after /REC is the file recorded to, not an option.
rm -f DEMO.AVI
code=0
out=$("$amour" --headless /REC "$abs" /FAST /TIME 1 2>err.txt) || code=$?
expect_eq "$code" 0 "exit code of a recording to an absolute path"
expect_eq "$out" "Enregistrement $abs : termine"$'\n70 images, 1,00 s' "report of a recording to an absolute path"
[ -s "$abs" ] || fail "nothing recorded to $abs"
[ ! -e DEMO.AVI ] || fail "a recording to $abs wrote DEMO.AVI"
[ ! -s err.txt ] || fail "warnings for an absolute path: $(cat err.txt)"
echo "ok"
