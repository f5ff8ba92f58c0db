#!/usr/bin/env bash
# Output that cannot be written is not lost in silence: a sound file that
# cannot be created stops the program before the show, one that fails to be
# written and a report that cannot be written make the exit code 1; a time
# too long to count in frames is cut to the longest that fits.
source "$(dirname "$0")/lib.bash"
cd "$work"
report=$'Enregistrement x.avi : termine\n70 images, 1,00 s'

code=0
"$amour" --headless --audio-out missing/dir/s.wav /REC x.avi /FAST /TIME 1 >out.txt 2>err.txt || code=$?
expect_eq "$code" 2 "exit code when --audio-out cannot be created"
# A file that cannot be created is no usage error: no word of --help.
expect_eq "$(cat err.txt)" "amour: --audio-out missing/dir/s.wav: cannot create it: No such file or directory" "stderr when --audio-out cannot be created"
[ ! -s out.txt ] || fail "the show ran: $(cat out.txt)"
[ ! -e x.avi ] || fail "the show recorded although --audio-out failed"

code=0
"$amour" --headless --audio-out /dev/full /REC x.avi /FAST /TIME 1 >out.txt 2>err.txt || code=$?
expect_eq "$code" 1 "exit code when --audio-out cannot be written"
expect_eq "$(cat err.txt)" "amour: --audio-out /dev/full: write error: No space left on device" "stderr when --audio-out cannot be written"
expect_eq "$(cat out.txt)" "$report" "report when --audio-out cannot be written"

# The report on a full device, or on a closed standard output; with stdout
# closed the recording must not receive the report either.
for how in full closed; do
  rm -f x.avi
  code=0
  if [ $how = full ]; then
    "$amour" --headless /REC x.avi /FAST /TIME 1 >/dev/full 2>err.txt || code=$?
  else
    "$amour" --headless /REC x.avi /FAST /TIME 1 >&- 2>err.txt || code=$?
  fi
  expect_eq "$code" 1 "exit code with standard output $how"
  grep -q "^amour: .*standard output" err.txt || fail "no word of the lost report ($how): $(cat err.txt)"
  grep -q "Enregistrement" x.avi && fail "the report went into the recording ($how)"
done
code=0
"$amour" --help >/dev/full 2>err.txt || code=$?
expect_eq "$code" 1 "exit code of --help on a full device"

# Times whose frames would wrap a 32-bit count: cut, said, and the recording
# runs on (a wrapped count would stop it after 24 frames).
for t in 61356676 99999999999; do
  rm -f x.avi
  code=0
  timeout --preserve-status -s TERM 2 "$amour" --headless /REC x.avi /FAST /TIME $t >out.txt 2>err.txt || code=$?
  expect_eq "$code" 0 "exit code of /TIME $t ended by SIGTERM"
  expect_eq "$(cat err.txt)" "amour: /TIME $t: too long to count in frames, cut to 61356675 s" "stderr of /TIME $t"
  frames=$(sed -n 's/^\([0-9]*\) images.*/\1/p' out.txt)
  [ "${frames:-0}" -gt 140 ] || fail "/TIME $t stopped after ${frames:-no} frames: $(cat out.txt)"
done
echo "ok"
