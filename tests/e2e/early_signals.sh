#!/usr/bin/env bash
# SIGINT and SIGTERM soon after start end the program as Esc does: with its
# report, exit 0 and, when recording, a complete file. The delays count
# either from the moment the program's own code runs (its handler shows in
# /proc/PID/status: an Esc pressed in the first milliseconds, before the show
# listens to its keyboard, must not be lost) or from the launch
# itself: the program links no library that the dynamic loader would spend
# milliseconds on before the handler is in place.
source "$(dirname "$0")/lib.bash"
have ffprobe || fail "ffprobe is needed"
cd "$work"
pid=
trap '[ -z "$pid" ] || kill -KILL $pid 2>/dev/null; rm -rf "$work"' EXIT

catches_sigterm() {  # bit 15 of the caught-signals mask
  local mask
  mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2>/dev/null) && [ -n "$mask" ] && (( (16#$mask >> 14) & 1 ))
}

# Starts the program in the background (pid: its process id, the program
# itself) and, after `delay` seconds, sends it the signal; `early` says
# whether its handler was not yet in place just before.
signal_after_launch() {
  # With job control the shell leaves SIGINT to the program, not ignored,
  # as for a program run from a terminal.
  set -m
  "$amour" "${args[@]}" </dev/null >out.txt 2>err.txt &
  pid=$!
  set +m
  sleep "$delay"
  early=yes
  local key mask
  # Read without starting a process, so as not to delay the signal.
  while read -r key mask; do
    [ "$key" = SigCgt: ] && (( (16#$mask >> 14) & 1 )) && early=
  done <"/proc/$pid/status"
  kill -s "$sig" $pid
}
# Starts the program, waits until it catches SIGTERM, and, after `delay`
# seconds more, sends it the signal.
signal_after_handler() {
  rm -f child
  # The shell writes its process id and becomes the program.
  bash -c 'echo $$ >child; exec "$0" "$@"' "$amour" "${args[@]}" </dev/null >out.txt 2>err.txt &
  pid=$!
  for ((i = 0; i < 10000; i++)); do [ -s child ] && catches_sigterm "$(cat child)" && break; sleep 0.0002; done
  [ "$i" -lt 10000 ] || fail "$name: the program never caught SIGTERM"
  [ "$delay" = 0 ] || sleep "$delay"
  kill -s "$sig" $pid
}

# signal, delay in seconds, mode (rec or play), counted from (handler or launch)
runs=(TERM 0 rec handler INT 0 rec handler TERM 0.001 rec handler TERM 0.002 rec handler
      INT 0.005 rec handler TERM 0.020 rec handler INT 0.040 rec handler
      TERM 0 play handler INT 0.002 play handler TERM 0.020 play handler
      TERM 0.005 rec launch INT 0.005 rec launch TERM 0.020 rec launch INT 0.040 rec launch
      INT 0.005 play launch TERM 0.005 play launch INT 0.020 play launch TERM 0.040 play launch)
for ((k = 0; k < ${#runs[@]}; k += 4)); do
  sig=${runs[k]} delay=${runs[k + 1]} mode=${runs[k + 2]} from=${runs[k + 3]}
  name="SIG$sig $delay s after the $from ($mode)"
  args=(--headless)
  [ "$mode" = rec ] && args+=(/REC show.avi /FAST /TIME 1:00)
  # On a busy machine the program may not even have reached its own code
  # after a few milliseconds, and the signal then ends it as it ends any
  # program: such a run is tried again, up to nine times (the libraries the
  # program loads up front are checked by libraries_on_demand.sh).
  for ((attempt = 1; attempt <= 10; attempt++)); do
    rm -f show.avi
    early=
    "signal_after_$from"
    # A lost signal lets play run on: it is ended after a minute.
    timeout 60 tail --pid=$pid -s 0.01 -f /dev/null || kill -KILL $pid
    code=0
    wait $pid 2>wait.txt || code=$?
    pid=
    # On a busy host the shell may lose the run's exit status ("No record of
    # process", its job table raced by the change of job control): no
    # verdict, tried again.
    grep -q 'No record of process' wait.txt && continue
    [ -n "$early" ] && [ "$code" -gt 128 ] || break
  done
  expect_eq "$code" 0 "$name: exit code"
  if [ "$mode" = play ]; then
    grep -qx 'Trous de son (sous-alimentations) : [0-9]*' out.txt || fail "$name: report: $(cat out.txt)"
    continue
  fi
  head -n 1 out.txt | grep -qx 'Enregistrement show.avi : termine' || fail "$name: report: $(cat out.txt)"
  frames=$(sed -n 2p out.txt | awk '{ print $1 }')
  # A lost signal lets the recording run its whole minute.
  [ "$frames" -lt 4200 ] || fail "$name: the signal was lost ($frames frames)"
  # ffprobe counts no frame of a stream without frames as N/A.
  in_file=$(video_frames show.avi)
  expect_eq "${in_file/#N\/A/0}" "$frames" "$name: frames in the file"
done
echo "ok"
