#!/usr/bin/env bash
# A recording keeps its file to itself: a second recording into the same
# file fails at once with code 1 and says why, and the first one completes
# whole. A name given in another case than an existing file's is a new file.
source "$(dirname "$0")/lib.bash"
have ffprobe || fail "ffprobe is needed"
cd "$work"
pid=
trap '[ -z "$pid" ] || kill -KILL $pid 2>/dev/null; rm -rf "$work"' EXIT

timeout -s KILL 300 "$amour" --headless /REC show.avi /FAST /TIME 3:00 </dev/null >first.txt 2>first.err &
pid=$!
for ((i = 0; i < 2000; i++)); do [ -s show.avi ] && break; sleep 0.01; done
[ -s show.avi ] || fail "the first recording did not start"
code=0
timeout -s KILL 20 "$amour" --headless /REC show.avi /FAST </dev/null >second.txt 2>second.err || code=$?
expect_eq "$code" 1 "exit code of the second recording"
expect_eq "$(cat second.txt)" $'Enregistrement show.avi : impossible de creer le fichier\n0 images, 0,00 s' "second report"
expect_eq "$(cat second.err)" "amour: show.avi: in use by another recording" "second recording's reason"
kill -0 $pid 2>/dev/null || fail "the first recording ended before the second was refused"
code=0
wait $pid || code=$?
pid=
expect_eq "$code" 0 "exit code of the first recording"
expect_eq "$(cat first.txt)" $'Enregistrement show.avi : termine\n12600 images, 180,00 s' "first report"
expect_eq "$(video_frames show.avi)" 12600 "frames in the first recording"

# Another case is another name: show.avi stays as it is.
before=$(md5sum <show.avi)
"$amour" --headless /REC SHOW.AVI /FAST /TIME 0:01 >upper.txt
expect_eq "$(md5sum <show.avi)" "$before" "show.avi after recording SHOW.AVI"
expect_eq "$(video_frames SHOW.AVI)" 70 "frames in SHOW.AVI"
echo "ok"
