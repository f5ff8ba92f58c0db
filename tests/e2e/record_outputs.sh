#!/usr/bin/env bash
# Outputs that a recording cannot use, each under a deadline: the exit code,
# the report on standard output, the reason on standard error and what is
# left in the output's place. A recording's header is completed at its end,
# so anything but a regular file of its own is refused at once. Then a
# recording under a small process limit, which encodes with the threads it
# can start.
source "$(dirname "$0")/lib.bash"
cd "$work"

refusal="not a regular file: a recording is patched at its end and needs one"
report_of() { printf 'Enregistrement %s : impossible de creer le fichier\n0 images, 0,00 s' "$1"; }
# record NAME [REDIRECTION...]: a one-second recording into NAME, its report
# in out.txt and its standard error in err.txt; sets code.
record() {
  local name=$1
  code=0
  timeout 20 "$amour" --headless /REC "$name" /FAST /TIME 1 >out.txt 2>err.txt </dev/null || code=$?
  [ "$code" != 124 ] || fail "/REC $name hangs"
}
expect_refused() {
  local name=$1 reason=$2
  expect_eq "$code" 1 "exit code of /REC $name"
  expect_eq "$(cat out.txt)" "$(report_of "$name")" "report of /REC $name"
  expect_eq "$(cat err.txt)" "amour: $name: $reason" "reason for /REC $name"
}

# A FIFO with no reader, then with one: refused without waiting, left a FIFO.
mkfifo fifo.avi
record fifo.avi
expect_refused fifo.avi "$refusal"
[ -p fifo.avi ] || fail "the FIFO was replaced"
timeout 20 cat fifo.avi >got.bin &
reader=$!
sleep 0.2
record fifo.avi
expect_refused fifo.avi "$refusal"
kill $reader 2>/dev/null || true
wait $reader 2>/dev/null || true
[ ! -s got.bin ] || fail "the FIFO's reader received $(stat -c %s got.bin) bytes"

# A device, a directory, a folder that is not there.
record /dev/full
expect_refused /dev/full "$refusal"
mkdir folder.avi
record folder.avi
expect_refused folder.avi "$refusal"
record /nonexistent/x.avi
expect_refused /nonexistent/x.avi "No such file or directory"

# Standard output as the recording: a pipe is refused like a FIFO, and a
# redirected file would take the report in the middle of the recording.
(
  c=0
  timeout 20 "$amour" --headless /REC /dev/stdout /FAST /TIME 1 2>err.txt </dev/null || c=$?
  echo $c >code.txt
) | cat >piped.txt
code=$(cat code.txt)
expect_eq "$code" 1 "exit code of /REC /dev/stdout into a pipe"
expect_eq "$(cat piped.txt)" "$(report_of /dev/stdout)" "report of /REC /dev/stdout into a pipe"
expect_eq "$(cat err.txt)" "amour: /dev/stdout: $refusal" "reason for /REC /dev/stdout into a pipe"
code=0
timeout 20 "$amour" --headless /REC /dev/stdout /FAST /TIME 1 >stdout.avi 2>err.txt </dev/null || code=$?
expect_eq "$code" 1 "exit code of /REC /dev/stdout into a file"
expect_eq "$(cat stdout.avi)" "$(report_of /dev/stdout)" "report of /REC /dev/stdout into a file"
expect_eq "$(cat err.txt)" "amour: /dev/stdout: the program's own output: a recording needs a file of its own" \
  "reason for /REC /dev/stdout into a file"

# A file that was there is written over and cut to the recording.
head -c 3000000 /dev/zero | tr '\0' 'x' >over.avi
record over.avi
expect_eq "$code" 0 "exit code of a recording over a longer file"
record fresh.avi
cmp -s over.avi fresh.avi || fail "a recording over a longer file is not the same as a new one"
if have ffprobe; then
  expect_eq "$(video_frames over.avi)" 70 "frames of a recording over a longer file"
fi

# A small process limit: the encoder threads that can start do the work.
# Root is not held by the limit, so root runs it as nobody.
limited() { bash -c "ulimit -u $1 && exec $(printf '%q ' "${@:2}")"; }
if [ "$(id -u)" = 0 ]; then
  if have setpriv; then
    chmod 777 "$work"
    limited() {
      setpriv --reuid=65534 --regid=65534 --clear-groups bash -c "ulimit -u $1 && exec $(printf '%q ' "${@:2}")"
    }
  else
    limited() { return 77; }
  fi
fi
"$amour" --headless --jobs=1 /REC one.avi /FAST /TIME 0:05 >/dev/null
# Three processes: timeout, the program and its machine's thread, so that no
# encoder thread can start at all.
for processes in 3 10; do
  code=0
  limited $processes timeout 120 "$amour" --headless --jobs=16 /REC "$work/limited.avi" /FAST /TIME 0:05 \
    >out.txt 2>err.txt </dev/null || code=$?
  [ "$code" != 77 ] || { echo "skipped: no way to limit the processes of root"; break; }
  expect_eq "$code" 0 "exit code under ulimit -u $processes"
  expect_eq "$(head -1 out.txt)" "Enregistrement $work/limited.avi : termine" "report under ulimit -u $processes"
  grep -q "encoder thread" err.txt || fail "no word of the threads that could not start (ulimit -u $processes)"
  cmp -s one.avi limited.avi || fail "the recording under ulimit -u $processes differs"
done

echo "ok"
