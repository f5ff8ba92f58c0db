#!/usr/bin/env bash
# Every signal that would end the program ends the show as Esc does: the
# report, exit 0 and, when recording, a complete file (its RIFF size the
# file's, every reported frame readable). A hangup ignored from the start
# (nohup) stays ignored.
source "$(dirname "$0")/lib.bash"
have ffprobe || fail "ffprobe is needed"
cd "$work"
pid=
trap '[ -z "$pid" ] || kill -KILL $pid 2>/dev/null; rm -rf "$work"' EXIT

# Starts the program in the background (pid); a recording on the real clock
# is paced, so it is still running when the signal comes.
start() {  # mode(rec|play) [command prefix...]
  local mode=$1
  shift
  rm -f show.avi
  if [ "$mode" = rec ]; then
    "$@" "$amour" --headless --clock=real /REC show.avi /TIME 1:00 </dev/null >out.txt 2>err.txt &
  else
    "$@" "$amour" --headless </dev/null >out.txt 2>err.txt &
  fi
  pid=$!
  # Under way: a recording has written its first frames.
  for ((i = 0; i < 3000; i++)); do
    [ "$mode" = play ] || [ "$(stat -c %s show.avi 2>/dev/null || echo 0)" -gt 100000 ] && break
    sleep 0.01
  done
  # And its signals in hand, however long a busy host takes to start it: the
  # last it catches (SIGXFSZ) and SIGPIPE, which it ignores after them.
  wait_for 60 signals_in_hand $pid || fail "the program never caught its signals"
}
signals_in_hand() {
  local caught ignored
  caught=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2>/dev/null) &&
    ignored=$(awk '/^SigIgn:/ { print $2 }' "/proc/$1/status" 2>/dev/null) &&
    (( (16#$caught >> 24) & 1 && (16#$ignored >> 12) & 1 ))
}
finish() {  # name: the exit code in `code`
  # A lost signal lets the show run on: it is ended after a minute.
  timeout 60 tail --pid=$pid -s 0.01 -f /dev/null || kill -KILL $pid
  code=0
  wait $pid || code=$?
  pid=
  [ "$code" -ne 137 ] || fail "$1: the signal was lost"
}
expect_complete_recording() {  # name
  head -n 1 out.txt | grep -qx 'Enregistrement show.avi : termine' || fail "$1: report: $(cat out.txt)"
  local frames riff
  frames=$(sed -n 2p out.txt | awk '{ print $1 }')
  [ "$frames" -lt 4200 ] || fail "$1: the signal was lost ($frames frames)"
  expect_eq "$(video_frames show.avi)" "$frames" "$1: frames in the file"
  riff=$(od -An -tu4 -j4 -N4 show.avi | tr -d ' ')
  expect_eq "$riff" "$(($(stat -c %s show.avi) - 8))" "$1: RIFF size"
}

for sig in HUP QUIT USR1 USR2 ALRM XCPU XFSZ INT TERM; do
  start rec
  kill -s $sig $pid
  finish "SIG$sig (rec)"
  expect_eq "$code" 0 "SIG$sig (rec): exit code"
  expect_complete_recording "SIG$sig (rec)"
done
for sig in HUP USR1 ALRM PIPE; do
  start play
  [ $sig = PIPE ] && kill -s PIPE $pid && sleep 0.2 && kill -s TERM $pid
  [ $sig = PIPE ] || kill -s $sig $pid
  finish "SIG$sig (play)"
  expect_eq "$code" 0 "SIG$sig (play): exit code"
  grep -qx 'Trous de son (sous-alimentations) : [0-9]*' out.txt || fail "SIG$sig (play): report: $(cat out.txt)"
done

# Under nohup a hangup is not an Esc: the recording goes on until SIGTERM.
start rec nohup
kill -s HUP $pid
sleep 0.5
kill -0 $pid 2>/dev/null || fail "SIGHUP under nohup ended the program"
kill -s TERM $pid
finish "SIGHUP under nohup"
expect_eq "$code" 0 "SIGHUP under nohup: exit code"
expect_complete_recording "SIGHUP under nohup"
echo "ok"
