#!/usr/bin/env bash
# Whatever --audio-out names, nothing waits and nothing is lost in silence:
# a FIFO that no program reads is refused at once, a FIFO or a pipe gets a
# streaming WAV (sizes 0xFFFFFFFF, never sought back), a regular file the
# patched one, locked as a recording is; the recording's own file is
# refused before the show. An output whose reader goes away (SIGPIPE
# ignored) makes the exit code 1 and the recording is still finished.
source "$(dirname "$0")/lib.bash"
have ffprobe || fail "ffprobe is needed"
cd "$work"
pid=
trap '[ -z "$pid" ] || kill -KILL $pid 2>/dev/null; rm -rf "$work"' EXIT
mkfifo fifo
mkdir folder
run() { timeout -k 5 60 "$amour" --headless "$@"; }
play_report='Trous de son (sous-alimentations) : 0'

# The size fields of a WAV (RIFF, data) and its length, in bytes.
wav_sizes() { echo "$(od -An -tu4 -j4 -N4 "$1" | tr -d ' ') $(od -An -tu4 -j40 -N4 "$1" | tr -d ' ') $(stat -c %s "$1")"; }
# A WAV of 2 s of sound (as --quit-after=2 plays) with sizes as `kind` says.
expect_wav() {  # file kind(streaming|patched) row
  local riff data length
  read -r riff data length <<<"$(wav_sizes "$1")"
  if [ "$2" = streaming ]; then
    expect_eq "$riff $data" "4294967295 4294967295" "$3: streaming sizes"
  else
    expect_eq "$riff $data" "$((length - 8)) $((length - 44))" "$3: patched sizes"
  fi
  within "$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1")" 1.9 2.1 ||
    fail "$3: the sound file does not hold 2 s"
}

# row: exit code, standard error, standard output, and the sound file as it is left.
code=0
run --quit-after=2 --audio-out fifo >out.txt 2>err.txt || code=$?
expect_eq "$code" 2 "FIFO with no reader: exit code"
expect_eq "$(cat err.txt)" "amour: --audio-out fifo: a FIFO that no program reads" "FIFO with no reader: message"
[ ! -s out.txt ] || fail "FIFO with no reader: the show ran"

# The shell holds the FIFO open until the reader has it, so that the reader
# is there before the program looks and sees its end only after the program.
exec 3<>fifo
cat <fifo >from_fifo.wav 3>&- &
reader=$!
for ((i = 0; i < 2000; i++)); do [ "$(readlink /proc/$reader/fd/0)" = "$work/fifo" ] && break; sleep 0.01; done
code=0
run --quit-after=2 --audio-out fifo >out.txt 2>err.txt 3>&- || code=$?
exec 3>&-
wait $reader
expect_eq "$code" 0 "FIFO with a reader: exit code"
expect_eq "$(cat out.txt)" "$play_report" "FIFO with a reader: report"
expect_wav from_fifo.wav streaming "FIFO with a reader"

code=0
run --quit-after=2 --audio-out /dev/stdout 2>err.txt | cat >piped.wav || code=$?
expect_eq "$code" 0 "standard output to a pipe: exit code"
expect_eq "$(cat err.txt)" "$play_report" "standard output to a pipe: the report goes to standard error"
expect_wav piped.wav streaming "standard output to a pipe"

code=0
run --quit-after=2 --audio-out /dev/stdout >to_file.wav 2>err.txt || code=$?
expect_eq "$code" 0 "standard output to a file: exit code"
expect_eq "$(cat err.txt)" "$play_report" "standard output to a file: the report goes to standard error"
expect_wav to_file.wav patched "standard output to a file"

code=0
run --quit-after=2 --audio-out /dev/full >out.txt 2>err.txt || code=$?
expect_eq "$code" 1 "/dev/full: exit code"
expect_eq "$(cat err.txt)" "amour: --audio-out /dev/full: write error: No space left on device" "/dev/full: message"

code=0
run --quit-after=2 --audio-out folder >out.txt 2>err.txt || code=$?
expect_eq "$code" 2 "a directory: exit code"
expect_eq "$(cat err.txt)" "amour: --audio-out folder: cannot create it: Is a directory" "a directory: message"

for name in same.avi ./same.avi "$work/same.avi"; do
  code=0
  run --audio-out "$name" /REC same.avi /FAST /TIME 1 >out.txt 2>err.txt || code=$?
  expect_eq "$code" 2 "the recording's own file ($name): exit code"
  expect_eq "$(cat err.txt)" "amour: --audio-out $name: the recording's own file" "the recording's own file ($name): message"
  [ ! -e same.avi ] || fail "the recording's own file ($name): a file was made"
done

# The reader goes after 100 bytes: the rest of the sound is lost, and said.
code=0
run --quit-after=2 --audio-out /dev/stdout 2>err.txt | head -c 100 >/dev/null || code=$?
expect_eq "$code" 1 "a pipe whose reader goes: exit code"
expect_eq "$(cat err.txt)" "$play_report"$'\n'"amour: --audio-out /dev/stdout: write error: Broken pipe" "a pipe whose reader goes: messages"

# A lost standard output ends nothing early: the recording is finished.
code=0
run /REC lost.avi /FAST /TIME 3 2>err.txt | true || code=$?
expect_eq "$code" 1 "report to a pipe already closed: exit code"
expect_eq "$(video_frames lost.avi)" 210 "report to a pipe already closed: frames in the recording"
code=0
BLASTER=nonsense run /REC lost.avi /FAST /TIME 3 2>&1 | head -n 1 >/dev/null || code=$?
expect_eq "$code" 1 "report and messages to a pipe closed after one line: exit code"
expect_eq "$(video_frames lost.avi)" 210 "report and messages to a pipe closed after one line: frames"
riff=$(od -An -tu4 -j4 -N4 lost.avi | tr -d ' ')
expect_eq "$riff" "$(($(stat -c %s lost.avi) - 8))" "report and messages to a pipe closed after one line: RIFF size"

# One lock for every output: a file being recorded, or written as sound by
# another program, is refused as --audio-out, and the first writer finishes.
for first in "/REC busy.out /FAST /TIME 3:00" "--quit-after=180 --audio-out busy.out"; do
  rm -f busy.out
  # shellcheck disable=SC2086
  timeout -s KILL 300 "$amour" --headless $first </dev/null >first.txt 2>first.err &
  pid=$!
  for ((i = 0; i < 2000; i++)); do [ -s busy.out ] && break; sleep 0.01; done
  [ -s busy.out ] || fail "$first: did not start"
  code=0
  run --quit-after=1 --audio-out busy.out >out.txt 2>err.txt || code=$?
  expect_eq "$code" 2 "--audio-out onto a file that $first writes: exit code"
  expect_eq "$(cat err.txt)" "amour: --audio-out busy.out: in use by another program writing it (locked)" \
    "--audio-out onto a file that $first writes: message"
  kill -0 $pid 2>/dev/null || fail "$first: ended before the second program was refused"
  kill -TERM $pid
  code=0
  wait $pid || code=$?
  pid=
  expect_eq "$code" 0 "$first: exit code"
done
riff=$(od -An -tu4 -j4 -N4 busy.out | tr -d ' ')
expect_eq "$riff" "$(($(stat -c %s busy.out) - 8))" "the first program's sound file: RIFF size"
echo "ok"
